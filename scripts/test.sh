#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build test bench
# Options set explicitly: the demonstration configures the same folder without
# tests. Warnings are errors here, as in every CI build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIDDLEWARE_BUILD_TESTS=ON \
  -DMIDDLEWARE_BUILD_BENCH=ON -DMIDDLEWARE_BUILD_TOOLS=ON -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build
scripts/ci/library-needs.sh build/libauthlink.so build/libinkcodec.so
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4   # the slow network cases mostly wait
ctest --test-dir build --output-on-failure -j "$jobs"
