#!/usr/bin/env bash
# CI: the overlapping-call tests under GCC's ThreadSanitizer, in their own
# build folder: request calls from threads of one process and from two
# processes sharing one reversal journal, each thread's own outcome record,
# overlapping loads of the cached server key, trace lines appended from
# threads and processes, and the codec's five exports from 16 threads. GCC's,
# because clang's sanitizer link of the shared library fails on
# -Wl,--no-undefined; only the statically linked test programs are built
# here.
set -eu
cd "$(dirname "$0")/../.."
scripts/deps.sh build test
san="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-thread-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TOOLS=OFF -DMIDDLEWARE_HARDENING=OFF \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" >/dev/null
programs=(test_overlapping_calls test_thread_outcomes test_server_key_cache test_trace_log
          test_codec_overlapping_calls)
cmake --build build-thread-sanitize --target "${programs[@]}"
status=0
for program in "${programs[@]}"; do
  echo "--- $program under ThreadSanitizer"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "build-thread-sanitize/tests/$program" --gtest_filter='*Overlapping*' || status=1
done
exit $status
