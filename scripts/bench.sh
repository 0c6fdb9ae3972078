#!/usr/bin/env bash
# Builds optimised and runs every benchmark program (ours beside OpenSSL's or
# the bare exchange, with ratios) three times, each run writing Google
# Benchmark JSON into build-bench/results/RUN/, then ends with one table of
# the speed figures (bench/figures.txt) over the three runs. Scripts named
# scripts/bench-*.sh run once per run too, with the run's results folder as
# their argument, so that a figure they measure can join the table.
# Usage: scripts/bench.sh [benchmark-filter-regex]
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIDDLEWARE_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench
results=build-bench/results
rm -rf "$results"
for run in 1 2 3; do
  mkdir -p "$results/$run"
  for b in build-bench/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "=== run $run: $(basename "$b") ==="
    "$b" ${1:+--benchmark_filter="$1"} --benchmark_out="$results/$run/$(basename "$b").json" \
      --benchmark_out_format=json
  done
  for s in scripts/bench-*.sh; do
    [ -e "$s" ] || continue
    echo "=== run $run: $(basename "$s") ==="
    bash "$s" "$results/$run" || echo "$(basename "$s") failed; its figures are not measured"
  done
done
echo
echo "=== speed figures, three runs (bench/figures.txt) ==="
python3 scripts/bench_table.py bench/figures.txt "$results"/1 "$results"/2 "$results"/3
