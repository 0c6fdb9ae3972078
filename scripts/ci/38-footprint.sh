#!/usr/bin/env bash
# CI: the footprint table (scripts/footprint.sh) for x86-64, ARM and s390x,
# failing when a figure passes its goal. The Release libraries are built in
# build-footprint/ (the libraries alone); the stack and allocation figures
# reuse the suite's builds of the earlier steps (build/, build-arm/), of
# which only the thread test and the footprint probe are brought up to date.
set -eu
cd "$(dirname "$0")/../.."
scripts/deps.sh build test arm s390x
scripts/footprint.sh --check
