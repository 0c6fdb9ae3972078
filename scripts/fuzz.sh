#!/usr/bin/env bash
# Builds the libFuzzer targets and runs, measures or minimises them.
#
# Usage: scripts/fuzz.sh [seconds] [target...]
#          Builds with clang, AddressSanitizer and UndefinedBehaviorSanitizer
#          into build-fuzz and runs each target for a bounded time (default
#          60 s), several at once, from its committed seeds in
#          fuzz/corpus/<target>/. Fails when any target reports a finding; the
#          input that triggered it is kept under build-fuzz/runs/<target>/.
#        scripts/fuzz.sh --coverage [target...]
#          Builds with clang's source-based coverage into build-fuzz-coverage,
#          merges each target's seeds with the corpus its last run grew
#          (build-fuzz/runs/<target>/corpus), replays the merged corpus once
#          and prints the line and branch coverage of the code under test (the
#          COVERS of fuzz/CMakeLists.txt); the HTML report is
#          build-fuzz-coverage/html/index.html.
#        scripts/fuzz.sh --minimise [target...]
#          The same merge, written back over fuzz/corpus/<target>/: the
#          smallest set of inputs that keeps every feature; seeds that stay
#          keep their names.
#   target  names such as fuzz_base64_decode (default: every built target)
# Environment: MIDDLEWARE_FUZZ_JOBS targets at once (default: the number of cores).
set -eu
cd "$(dirname "$0")/.."
top=$PWD
mode=run
case ${1:-} in
  --coverage) mode=coverage; shift ;;
  --minimise) mode=minimise; shift ;;
esac
seconds=60
if [ "$mode" = run ]; then
  seconds=${1:-60}
  [ $# -gt 0 ] && shift
fi
scripts/deps.sh build fuzz

fuzz_build=$top/build-fuzz
cov_build=$top/build-fuzz-coverage
if [ "$mode" = run ]; then build=$fuzz_build; coverage=OFF; else build=$cov_build; coverage=ON; fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMIDDLEWARE_BUILD_FUZZ=ON \
  -DMIDDLEWARE_FUZZ_COVERAGE=$coverage \
  -DMIDDLEWARE_BUILD_TESTS=OFF -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target fuzz_targets

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$build/fuzz/targets.txt"
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets built" >&2; exit 1; }

# Runs "$1 target" for every target, MIDDLEWARE_FUZZ_JOBS at once; false when
# any of them failed.
for_each_target() {
  local step=$1 jobs=${MIDDLEWARE_FUZZ_JOBS:-$(nproc)} running=0 failed=0 name
  for name in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    "$step" "$name" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  [ "$failed" -eq 0 ]
}

# ---- run --------------------------------------------------------------------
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

if [ "$mode" = run ]; then
  mkdir -p "$build/runs"
  failed=0
  for_each_target run_one || failed=1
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
  exit 0
fi

# ---- merge (coverage and minimise) -------------------------------------------
# The seeds and what the last run found, merged by libFuzzer into the
# smallest set that keeps every edge (hit counts aside, so that the set stays
# small; every line and branch reached stays reached):
# build-fuzz-coverage/runs/<target>/corpus.
merge_one() {
  local name=$1 dir=$build/runs/$1 binary=$build/fuzz/$1
  [ -x "$binary" ] || { echo "$name: not built" > "$dir.failure"; return 1; }
  rm -rf "$dir" "$dir.failure"
  mkdir -p "$dir/corpus" "$dir/tmp"
  local inputs=()
  [ -d "$top/fuzz/corpus/$name" ] && inputs+=("$top/fuzz/corpus/$name")
  [ -d "$fuzz_build/runs/$name/corpus" ] && inputs+=("$fuzz_build/runs/$name/corpus")
  [ ${#inputs[@]} -gt 0 ] || return 0
  TMPDIR=$dir/tmp LLVM_PROFILE_FILE=$dir/tmp/merge-%p.profraw \
    "$binary" -merge=1 -use_counters=0 -timeout=25 -rss_limit_mb=2048 "$dir/corpus" "${inputs[@]}" \
      > "$dir/merge.log" 2>&1 || { echo "$name: merge failed, see $dir/merge.log" > "$dir.failure"; return 1; }
  rm -f "$dir"/tmp/merge-*.profraw
}

# ---- coverage ---------------------------------------------------------------
# Sums the coverage of one scope (file, file:Function,... or file:-Function,...
# for all but those) from the per-function report; prints "lines
# missed_lines branches missed_branches", or "missing what" when the file or a
# named function is not there.
scope_figures() {
  local binary=$1 profile=$2 scope=$3 file functions=""
  file=${scope%%:*}
  [ "$file" != "$scope" ] && functions=${scope#*:}
  [ -f "$top/$file" ] || { echo "missing $file"; return; }
  llvm-cov report -show-functions -Xdemangler=c++filt -instr-profile="$profile" "$binary" \
      "$top/$file" 2>/dev/null |
    awk -v functions="$functions" -v file="$file" '
      BEGIN {
        except = substr(functions, 1, 1) == "-"
        n = split(except ? substr(functions, 2) : functions, wanted, ",")
        for (i = 1; i <= n; ++i) seen[wanted[i]] = 0
      }
      NF >= 10 && $(NF - 8) ~ /^[0-9]+$/ && $1 != "TOTAL" {
        name = $1
        for (i = 2; i <= NF - 9; ++i) name = name " " $i
        named = 0
        for (i = 1; i <= n; ++i) if (name ~ ("(^|:)" wanted[i] "([(]|$)")) { named = 1; seen[wanted[i]] = 1 }
        if (n > 0 && named == except) next
        lines += $(NF - 5); lmiss += $(NF - 4); branches += $(NF - 2); bmiss += $(NF - 1)
      }
      END {
        for (f in seen) if (!seen[f]) { print "missing " file ":" f; exit }
        print lines + 0, lmiss + 0, branches + 0, bmiss + 0
      }'
}

percent() { awk -v n="$1" -v miss="$2" 'BEGIN { if (n == 0) print "-"; else printf "%.1f%%", 100 * (n - miss) / n }'; }

cover_one() {
  local name=$1 dir=$build/runs/$1 binary=$build/fuzz/$1
  merge_one "$name" || return 1
  # Every input once; a crash here is a finding of the corpus itself.
  if ! TMPDIR=$dir/tmp LLVM_PROFILE_FILE=$dir/replay.profraw \
      "$binary" -runs=0 -timeout=25 -rss_limit_mb=2048 "$dir/corpus" > "$dir/replay.log" 2>&1; then
    echo "$name: replay failed, see $dir/replay.log" > "$dir.failure"
    return 1
  fi
  llvm-profdata merge -sparse "$dir/replay.profraw" -o "$dir/profdata"
  local scope figures lines=0 lmiss=0 branches=0 bmiss=0 files=()
  : > "$dir/scopes"
  while read -r scope; do
    [ -n "$scope" ] || continue
    figures=$(scope_figures "$binary" "$dir/profdata" "$scope")
    case $figures in missing*) echo "$name: $figures" > "$dir.failure"; return 1 ;; esac
    read -r l lm b bm <<< "$figures"
    printf '  %7s of %4d  %7s of %4d  %s\n' "$(percent "$l" "$lm")" "$l" \
      "$(percent "$b" "$bm")" "$b" "$scope" >> "$dir/scopes"
    lines=$((lines + l)); lmiss=$((lmiss + lm)); branches=$((branches + b)); bmiss=$((bmiss + bm))
    files+=("$top/${scope%%:*}")
  done < "$build/fuzz/$name.covers"
  echo "$lines $lmiss $branches $bmiss" > "$dir/figures"
  llvm-cov show -format=html -show-branches=count -Xdemangler=c++filt \
    -instr-profile="$dir/profdata" -output-dir="$build/html/$name" "$binary" \
    "${files[@]}" > /dev/null 2>&1 || true
}

if [ "$mode" = coverage ]; then
  command -v llvm-cov > /dev/null || { echo "fuzz.sh: llvm-cov missing" >&2; exit 1; }
  mkdir -p "$build/runs" "$build/html"
  rm -f "$build"/runs/*.failure
  failed=0
  for_each_target cover_one || failed=1
  echo "Lines and branches of the code under test (goal: 90% of lines, 80% of branches)"
  index=$build/html/index.html
  {
    echo '<!doctype html><meta charset="utf-8"><title>Fuzz coverage</title>'
    echo '<table border="1" cellpadding="4"><tr><th>target</th><th>lines</th><th>branches</th></tr>'
  } > "$index"
  below=0
  for name in "${targets[@]}"; do
    if [ -f "$build/runs/$name.failure" ]; then
      cat "$build/runs/$name.failure" >&2
      continue
    fi
    read -r l lm b bm < "$build/runs/$name/figures"
    mark=""
    if awk -v l="$l" -v lm="$lm" -v b="$b" -v bm="$bm" \
        'BEGIN { exit !((l > 0 && (l - lm) < 0.9 * l) || (b > 0 && (b - bm) < 0.8 * b)) }'; then
      mark="  below the goal"
      below=$((below + 1))
    fi
    printf '%-30s lines %7s of %4d  branches %7s of %4d%s\n' "$name" "$(percent "$l" "$lm")" "$l" \
      "$(percent "$b" "$bm")" "$b" "$mark"
    cat "$build/runs/$name/scopes"
    printf '<tr><td><a href="%s/index.html">%s</a></td><td>%s</td><td>%s</td></tr>\n' \
      "$name" "$name" "$(percent "$l" "$lm")" "$(percent "$b" "$bm")" >> "$index"
  done
  echo '</table>' >> "$index"
  echo "HTML report: $index; $below target(s) below the goal"
  [ "$failed" -eq 0 ] || { echo "fuzz.sh: coverage run failed" >&2; exit 1; }
  exit 0
fi

# ---- minimise ---------------------------------------------------------------
# The merged corpus replaces the seeds; a kept input that was a seed keeps
# its name (libFuzzer names what it writes by content).
minimise_one() {
  local name=$1 dir=$build/runs/$1 seeds=$top/fuzz/corpus/$1
  merge_one "$name" || return 1
  declare -A named=()
  local f sum
  if [ -d "$seeds" ]; then
    for f in "$seeds"/*; do
      [ -f "$f" ] || continue
      sum=$(sha1sum < "$f" | cut -d' ' -f1)
      named[$sum]=$(basename "$f")
    done
  fi
  rm -rf "$seeds.new"
  mkdir -p "$seeds.new"
  for f in "$dir"/corpus/*; do
    [ -f "$f" ] || continue
    sum=$(basename "$f")
    cp "$f" "$seeds.new/${named[$sum]:-$sum}"
  done
  rm -rf "$seeds"
  mv "$seeds.new" "$seeds"
}

mkdir -p "$build/runs"
rm -f "$build"/runs/*.failure
failed=0
for_each_target minimise_one || failed=1
for name in "${targets[@]}"; do
  if [ -f "$build/runs/$name.failure" ]; then cat "$build/runs/$name.failure" >&2; continue; fi
  printf '%-32s %4d seeds %6d bytes\n' "$name" "$(find "fuzz/corpus/$name" -type f | wc -l)" \
    "$(cat fuzz/corpus/"$name"/* 2>/dev/null | wc -c)"
done
[ "$failed" -eq 0 ] || { echo "fuzz.sh: minimising failed" >&2; exit 1; }
