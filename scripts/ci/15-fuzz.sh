#!/usr/bin/env bash
# CI: every fuzz target for a short bounded time (20 s each by default), as
# many at once as there are cores; any finding fails the run.
set -eu
cd "$(dirname "$0")/../.."
scripts/fuzz.sh "${MIDDLEWARE_CI_FUZZ_SECONDS:-20}"
