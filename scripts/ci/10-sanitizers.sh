#!/usr/bin/env bash
# CI: the whole test suite a second time under AddressSanitizer and
# UndefinedBehaviorSanitizer, no recovery, in its own build folder; then the
# end-to-end client tests once under valgrind's memcheck, errors and definite
# leaks fatal (scripts/ci/memcheck.supp names the few reports that are not
# ours to fix). The memcheck run uses the ordinary build folder, configured exactly as
# scripts/test.sh does, so that the test command after it finds it built.
set -eu
cd "$(dirname "$0")/../.."
scripts/deps.sh build test bench
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4   # the network cases mostly wait

echo "--- test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Unhardened: _FORTIFY_SOURCE's checked calls would hide accesses from the sanitizers.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIDDLEWARE_BUILD_BENCH=OFF \
  -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON -DMIDDLEWARE_HARDENING=OFF \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san" >/dev/null
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 300

echo "--- end-to-end client tests under valgrind memcheck"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIDDLEWARE_BUILD_TESTS=ON \
  -DMIDDLEWARE_BUILD_BENCH=ON -DMIDDLEWARE_BUILD_TOOLS=ON -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build
cases=$(mktemp)
trap 'rm -f "$cases"' EXIT
for source in tests/client/test_*.cpp; do
  [ -e "$source" ] || continue
  binary=build/tests/$(basename "$source" .cpp)
  # One memcheck process per test case, so that the waiting cases overlap.
  "$binary" --gtest_list_tests | awk -v bin="$binary" '
    /^[^ ]/ { suite = $1; next }
    /^  /   { print bin, suite $1 }' >> "$cases"
done
[ -s "$cases" ] || { echo "no client tests yet"; exit 0; }
echo "$(wc -l < "$cases") cases"
# Each line: binary and test name; a failing case prints its valgrind log. A
# case that hangs fails after 5 minutes instead of holding up the run.
xargs -P "$jobs" -L 1 sh -c '
  log=$(mktemp)
  if timeout 300 valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
       --suppressions=scripts/ci/memcheck.supp "$0" --gtest_filter="$1" > "$log" 2>&1; then
    rm -f "$log"
  else
    echo "=== memcheck failed: $1"; cat "$log"; rm -f "$log"; exit 255
  fi' < "$cases"
echo "memcheck: clean"
