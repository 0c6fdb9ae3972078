#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz and runs each one for a bounded
# time, several at once, starting from its committed seeds in
# fuzz/corpus/<target>/. Fails when any target reports a finding; the input
# that triggered it is kept under build-fuzz/runs/<target>/.
#
# Usage: scripts/fuzz.sh [seconds] [target...]
#   seconds  run time of each target (default 60)
#   target   names such as fuzz_base64_decode (default: every built target)
# Environment: MIDDLEWARE_FUZZ_JOBS targets at once (default: the number of cores).
set -eu
cd "$(dirname "$0")/.."
top=$PWD
seconds=${1:-60}
[ $# -gt 0 ] && shift
scripts/deps.sh build fuzz

build=$top/build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMIDDLEWARE_BUILD_FUZZ=ON \
  -DMIDDLEWARE_BUILD_TESTS=OFF -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target fuzz_targets

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for t in "$build"/fuzz/fuzz_*; do
    [ -x "$t" ] && targets+=("$(basename "$t")")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets built" >&2; exit 1; }

# A unit that runs 25 s counts as a hang; every receive in the targets is
# bounded far below that, so only a real hang (or a badly overloaded
# machine) reaches it.
# One target: a fresh working corpus (new inputs go there, never into the
# committed seeds), artifacts and the log in its own folder.
run_one() {
  local name=$1 dir=$build/runs/$1
  local binary=$build/fuzz/$name seeds=$top/fuzz/corpus/$name
  [ -x "$binary" ] || { echo "$name: not built" > "$dir.summary"; return 1; }
  rm -rf "$dir" "$dir.summary"
  mkdir -p "$dir/corpus" "$dir/tmp"
  local extra=()
  [ -f "$top/fuzz/$name.dict" ] && extra+=("-dict=$top/fuzz/$name.dict")
  [ -f "$top/fuzz/$name.options" ] && read -r -a opts < "$top/fuzz/$name.options" && extra+=("${opts[@]}")
  [ -d "$seeds" ] && extra+=("$seeds")
  local status=0
  TMPDIR=$dir/tmp \
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" "${extra[@]}" \
      > "$dir/log" 2>&1 || status=$?
  local runs findings
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  findings=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
             -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  [ "$status" -ne 0 ] && [ "$findings" -eq 0 ] && findings=1
  printf '%-32s executions %10s  findings %s\n' "$name" "${runs:-?}" "$findings" > "$dir.summary"
  [ "$findings" -eq 0 ]
}

jobs=${MIDDLEWARE_FUZZ_JOBS:-$(nproc)}
mkdir -p "$build/runs"
failed=0
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

for name in "${targets[@]}"; do
  cat "$build/runs/$name.summary"
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz.sh: findings; inputs and logs under build-fuzz/runs/<target>/" >&2
  for name in "${targets[@]}"; do
    for f in "$build/runs/$name"/crash-* "$build/runs/$name"/leak-* "$build/runs/$name"/timeout-*; do
      [ -e "$f" ] || continue
      echo "--- $name: $(basename "$f")" >&2
      grep -m 12 -E 'ERROR|SUMMARY|fuzz check failed|#[0-9] ' "$build/runs/$name/log" >&2 || true
      break
    done
  done
  exit 1
fi
