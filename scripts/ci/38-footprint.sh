#!/usr/bin/env bash
# CI: the footprint table (scripts/footprint.sh) for x86-64, ARM and s390x,
# failing when a figure passes its goal. The Release libraries are built in
# build-footprint/ (the libraries alone); the stack and allocation figures
# come from the suite's builds (build/, build-arm/), of which only the
# thread test and the footprint probe are brought up to date. build-arm/ is
# the ARM step's; build/ is configured here when the suite has not run yet.
set -eu
cd "$(dirname "$0")/../.."
scripts/deps.sh build test arm s390x
. scripts/suite-build.sh
[ -f build/build.ninja ] || configure_suite_build
scripts/footprint.sh --check
