#!/usr/bin/env bash
# What each library costs a terminal, per target: one table per library and
# target with the stripped size (Release), the run-time libraries it needs,
# the stack bound of each call (proven by the thread test, which runs each
# call on a stack of its bound plus a guard page), the allocations per call
# and the resident memory after load and after one call.
# Usage: scripts/footprint.sh [--check]
#   --check  fails when a figure passes its goal (CI).
# The Release libraries are built in build-footprint/TARGET (the libraries
# alone). The stack and allocation figures come from the test builds that
# scripts/test.sh (build/) and scripts/ci/30-arm.sh (build-arm/) make, when
# they are there; only the few programs needed are brought up to date.
# FOOTPRINT_TARGETS picks the targets (default: x86-64 arm s390x).
set -eu
cd "$(dirname "$0")/.."
top=$PWD
check=0
[ "${1:-}" = --check ] && check=1
targets=${FOOTPRINT_TARGETS:-x86-64 arm s390x}
jobs=$(nproc)
failures=()
mkdir -p "$top/build-footprint"

# The goals: stripped Release sizes (bytes) per library and target; every
# call allocates nothing; only the C library and the dynamic loader.
goal_size() {
  case "$1:$2" in
    arm:authlink) echo $((100 * 1024)) ;;
    arm:inkcodec) echo $((56 * 1024)) ;;
    *) echo "" ;;
  esac
}

toolchain_of() {
  case $1 in
    arm) echo "$top/cmake/toolchains/arm-linux-gnueabihf.cmake" ;;
    s390x) echo "$top/cmake/toolchains/s390x-linux-gnu.cmake" ;;
    *) echo "" ;;
  esac
}

prefix_of() {
  case $1 in
    arm) echo arm-linux-gnueabihf- ;;
    s390x) echo s390x-linux-gnu- ;;
    *) echo "" ;;
  esac
}

# The test build folder of a target, and how its programs run.
tests_of() {
  case $1 in
    x86-64) echo build ;;
    arm) echo build-arm ;;
    *) echo "" ;;
  esac
}

run_on() {
  local target=$1
  shift
  case $target in
    arm) qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib "$@" ;;
    *) "$@" ;;
  esac
}

fail() {
  failures+=("$1")
  echo "  ** over its goal: $1"
}

# stack_rows TARGET: "used bound call" for each call the thread test measured.
stack_rows() {
  local target=$1 tests program
  tests=$(tests_of "$target")
  program=$tests/tests/test_call_stack
  [ -n "$tests" ] && [ -f "$tests/build.ninja" ] || return 0
  cmake --build "$tests" -j "$jobs" --target test_call_stack >/dev/null 2>&1 || return 0
  run_on "$target" "$program" 2>/dev/null | sed -n 's/^stack used: \([0-9]*\) of \([0-9]*\) bytes: \(.*\)/\1 \2 \3/p'
}

# probe_values TARGET: the footprint probe's "name value" lines.
probe_values() {
  local target=$1 tests
  tests=$(tests_of "$target")
  [ -n "$tests" ] && [ -f "$tests/build.ninja" ] || return 0
  cmake --build "$tests" -j "$jobs" --target footprint_probe authlink >/dev/null 2>&1 || return 0
  run_on "$target" "$tests/tests/footprint_probe" "$tests/libauthlink.so" 2>/dev/null || true
}

value_of() { echo "$1" | awk -v k="$2" '$1 == k { print $2 }'; }

for target in $targets; do
  build=$top/build-footprint/$target
  toolchain=$(toolchain_of "$target")
  prefix=$(prefix_of "$target")
  if [ -n "$toolchain" ] && ! command -v "${prefix}g++" >/dev/null; then
    echo "--- $target: no cross compiler (scripts/deps.sh $target), left out"
    continue
  fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} -DMIDDLEWARE_BUILD_TESTS=OFF \
    -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TOOLS=OFF >"$build.log" 2>&1 ||
    { cat "$build.log"; exit 1; }
  cmake --build "$build" -j "$jobs" --target authlink inkcodec >>"$build.log" 2>&1 ||
    { cat "$build.log"; exit 1; }
  probe=$(probe_values "$target")
  stacks=$(stack_rows "$target")
  for library in authlink inkcodec; do
    "${prefix}strip" -o "$build/lib$library.stripped" "$build/lib$library.so"
    size=$(stat -c %s "$build/lib$library.stripped")
    needs=$(scripts/ci/library-needs.sh "$build/lib$library.so" 2>/dev/null | sed 's/^[^:]*: //') ||
      fail "$library on $target needs more than the C library: $needs"
    goal=$(goal_size "$target" "$library")
    echo
    echo "### lib$library, $target"
    echo
    echo "| figure | value | goal |"
    echo "|---|---|---|"
    echo "| stripped size (Release) | $size B | ${goal:+<= $goal B} |"
    [ -n "$goal" ] && [ "$size" -gt "$goal" ] && fail "lib$library on $target: $size B"
    echo "| run-time libraries | $needs | libc, libm, loader |"
    if [ "$library" = authlink ] && [ -n "$stacks" ]; then
      # The check holds each call to the bound its test proves; beside it
      # the aim (12 KB warm, 16 KB on the worst path).
      while read -r used bound name; do
        aim=16384
        case $name in *warm*) aim=12288 ;; esac
        over=""
        [ "$used" -le "$aim" ] || over=" (over the aim)"
        echo "| stack, $name | $used B used of a $bound B bound$over | <= $aim B |"
        [ "$used" -le "$bound" ] || fail "$name on $target: $used B of $bound B"
      done <<<"$stacks"
    fi
    if [ "$library" = authlink ] && [ -n "$probe" ]; then
      if [ "$(value_of "$probe" allocations_counted)" = 1 ]; then
        for call in first reread warm; do
          n=$(value_of "$probe" "${call}_allocations")
          echo "| allocations, $call call | $n | 0 |"
          [ "$n" = 0 ] || fail "$call call on $target allocates ($n)"
        done
      fi
      if [ "$target" = x86-64 ]; then
        echo "| RSS added by loading | $(value_of "$probe" rss_load_kb) KB | |"
        echo "| RSS added after one call | $(value_of "$probe" rss_call_kb) KB | |"
        echo "| CPU: first, re-reading, warm call | $(value_of "$probe" first_cpu_us) / $(value_of "$probe" reread_cpu_us) / $(value_of "$probe" warm_cpu_us) us | |"
      fi
    fi
  done
done

if [ "$check" = 1 ] && [ "${#failures[@]}" -gt 0 ]; then
  echo
  echo "FAIL: ${#failures[@]} figure(s) over their goals:" >&2
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
