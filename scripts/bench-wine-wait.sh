#!/usr/bin/env bash
# CPU used under Wine while a refused connect retry runs its 6 s: the Windows
# wait must sleep until a message comes, not poll the queue. Runs the
# message-wait test of the refused retry and reads, over its run, the CPU time
# of the test's process and of the Wine server from /proc; the test prints its
# thread's own figure. The process's figure counts the server's too: the
# message queue lives there, and only this process uses that server. Given a
# results folder (as scripts/bench.sh passes it), also writes the figures
# there as wine_retry.json for the figures table.
# Usage: scripts/bench-wine-wait.sh [RESULTS_DIR]
set -eu
results=${1:-}
cd "$(dirname "$0")/.."
scripts/deps.sh build windows
wine_dir=/usr/lib/wine
if [ ! -f build-windows/CMakeCache.txt ]; then
  cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIDDLEWARE_BUILD_TOOLS=OFF -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_FUZZ=OFF \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake >/dev/null
fi
cmake --build build-windows --target test_win32_wait >/dev/null

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
server_pid=
cleanup() {
  "$wine_dir/wineserver" -k 2>/dev/null || true
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
"$wine_dir/wine64" wineboot --init >/dev/null 2>&1 || true
"$wine_dir/wineserver" -w
# A server of our own in the foreground, so that its CPU time can be read.
"$wine_dir/wineserver" -f -p &
server_pid=$!

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null; }   # utime + stime
now_ms() { date +%s%3N; }
# sample_at TEXT: the CPU ticks of the test and the server, and the time, as
# read last before TEXT was seen in the test's output (the test may end right
# after printing it, so a reading that finds it gone keeps the one before).
sample_at() {
  local test_ticks server_ticks at reading=""
  for (( ; ; )); do
    test_ticks=$(cpu_ticks "$test_pid") server_ticks=$(cpu_ticks "$server_pid") at=$(now_ms)
    [ -n "$test_ticks" ] && reading="$test_ticks $server_ticks $at"
    if grep -q "$1" "$scratch/out"; then break; fi
    [ -n "$test_ticks" ] || { echo "the test ended before: $1" >&2; return 1; }
    sleep 0.02
  done
  echo "$reading"
}

WINEPATH=$PWD/build-windows "$wine_dir/wine64" build-windows/tests/test_win32_wait.exe \
  --gtest_filter='*ConnectRetryServesWindowMessages' > "$scratch/out" 2>&1 &
test_pid=$!
read -r test_before server_before start < <(sample_at 'RUN .*ConnectRetryServesWindowMessages')
read -r test_after server_after end < <(sample_at 'CPU during the refused retry')
wait "$test_pid" || { tr -d '\r' < "$scratch/out"; exit 1; }

hz=$(getconf CLK_TCK)
elapsed=$((end - start))
share() { awk -v t="$1" -v hz="$hz" -v ms="$elapsed" 'BEGIN { printf "%.2f", 100 * t / hz / (ms / 1000) }'; }
process=$(share $((test_after - test_before)))
server=$(share $((server_after - server_before)))
both=$(share $((test_after - test_before + server_after - server_before)))
echo "refused 6 s connect retry under Wine, ${elapsed} ms (goal: <= 2% of a core)"
echo "  process and Wine server: ${both}% of a core (process ${process}%, server ${server}%)"
echo "  $(tr -d '\r' < "$scratch/out" | grep -o 'thread CPU during the refused retry.*')"
if [ -n "$results" ]; then
  mkdir -p "$results"
  printf '{"benchmarks": [{"name": "RefusedRetry", "run_type": "iteration", "real_time": %s, "time_unit": "ms", "cpu_percent": %s, "process_percent": %s, "server_percent": %s}]}\n' \
    "$elapsed" "$both" "$process" "$server" > "$results/wine_retry.json"
fi
