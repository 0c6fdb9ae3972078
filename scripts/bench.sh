#!/usr/bin/env bash
# Builds optimised and runs every benchmark (ours beside OpenSSL's, with ratios).
# Usage: scripts/bench.sh [benchmark-filter-regex]
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIDDLEWARE_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench
for b in build-bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "=== $(basename "$b") ==="
  "$b" ${1:+--benchmark_filter="$1"}
done
