#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh
# Ends with the CTest summary, then the wall time of each step.
set -eu
cd "$(dirname "$0")/.."
. scripts/ci/step-times.sh
. scripts/suite-build.sh
trap 'step_times scripts/test.sh' EXIT
step deps scripts/deps.sh build test bench
step configure configure_suite_build
step build cmake --build build
step "library check" scripts/ci/library-needs.sh build/libauthlink.so build/libinkcodec.so
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4   # the slow network cases mostly wait
# The per-label times are left out: the step table follows the summary.
step ctest ctest --test-dir build --output-on-failure --no-label-summary -j "$jobs"
