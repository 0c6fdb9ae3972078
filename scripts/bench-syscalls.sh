#!/usr/bin/env bash
# System calls of one transaction on the client's thread, counted with strace:
# RequestApproval against the reference server beside the bare exchange that
# replays its bytes to the same server (the two cases of bench_approval), and
# the same call with ConnectRetry on (bench_connect) and with the trace off
# and on (bench_trace, whose settings give the key as numbers: one file stamp
# less), by call. The first transaction of each (settings and key read from
# disk) is left out. Given a results folder (as scripts/bench.sh passes it),
# also writes the totals there as syscalls.json for the figures table.
# Usage: scripts/bench-syscalls.sh [RESULTS_DIR]
set -eu
results=${1:-}
cd "$(dirname "$0")/.."
scripts/deps.sh build bench syscalls
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIDDLEWARE_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target bench_approval bench_connect bench_trace >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# trace NAME PROGRAM FILTER: one benchmark under strace, a file per thread;
# prints the main thread's file. The programs read the thread's rusage just
# before a transaction and its CPU clock just after, so each transaction is
# what lies between a getrusage(RUSAGE_THREAD) and the next
# CLOCK_THREAD_CPUTIME_ID read that opened a socket (what lies between two
# transactions is left out).
trace() {
  strace -f -ff -o "$scratch/$1" "build-bench/bench/$2" \
    --benchmark_filter="$3" --benchmark_min_time=0.2 >/dev/null 2>&1
  grep -l '^execve(' "$scratch/$1".* | head -n 1
}

# per_transaction FILE: "call mean-count" lines, and "transactions N".
per_transaction() {
  awk '
    /^getrusage\(RUSAGE_THREAD/ { inside = 1; calls = 0; delete seen; next }
    /^clock_gettime\(CLOCK_THREAD_CPUTIME_ID/ {
      if (inside && seen["socket"] > 0 && ++n > 1) for (c in seen) total[c] += seen[c]
      inside = 0; next
    }
    inside && match($0, /^[a-z_0-9]+\(/) { seen[substr($0, 1, RLENGTH - 1)]++; calls++ }
    END {
      for (c in total) printf "%s %.2f\n", c, total[c] / (n - 1)
      printf "transactions %d\n", n - 1
    }' "$1"
}

per_transaction "$(trace ours bench_approval '^BM_RequestApproval/')" > "$scratch/ours.txt"
per_transaction "$(trace bare bench_approval '^BM_BareExchange/')" > "$scratch/bare.txt"
per_transaction "$(trace retry bench_connect 'ConnectRetry:1')" > "$scratch/retry.txt"
per_transaction "$(trace untraced bench_trace '^BM_Transaction/trace:0/')" > "$scratch/untraced.txt"
per_transaction "$(trace traced bench_trace '^BM_Transaction/trace:1/')" > "$scratch/traced.txt"

# join FILE...: one row per call, a column per file.
join_counts() {
  awk '
    FNR == 1 { side++ }
    $1 == "transactions" { next }
    { count[$1, side] = $2; names[$1] = 1 }
    END {
      for (c in names) {
        printf "%-14s", c
        for (i = 1; i <= side; i++) printf " %9.2f", count[c, i] + 0
        printf "\n"
      }
    }' "$@" | sort
}
runs() { awk '$1 == "transactions" { print $2 }' "$1"; }
total() { awk '$1 != "transactions" { sum += $2 } END { printf "%.2f", sum }' "$1"; }

ours=$scratch/ours.txt retry=$scratch/retry.txt bare=$scratch/bare.txt
untraced=$scratch/untraced.txt traced=$scratch/traced.txt
echo "system calls per transaction, client thread ($(runs "$ours"), $(runs "$retry")," \
     "$(runs "$untraced"), $(runs "$traced") and $(runs "$bare") transactions; ours:" \
     "ConnectRetry off as in bench_approval; trace on: goal one stat and one write more)"
printf '%-14s %9s %9s %9s %9s %9s\n' call ours "retry on" "trace off" "trace on" bare
join_counts "$ours" "$retry" "$untraced" "$traced" "$bare"
printf '%-14s %9s %9s %9s %9s %9s   (goal: ours <= 15)\n' total "$(total "$ours")" \
       "$(total "$retry")" "$(total "$untraced")" "$(total "$traced")" "$(total "$bare")"
if [ -n "$results" ]; then
  mkdir -p "$results"
  entry() { printf '{"name": "%s", "run_type": "iteration", "real_time": 0, "time_unit": "ns", "calls": %s}' "$1" "$2"; }
  printf '{"benchmarks": [%s, %s, %s, %s, %s]}\n' "$(entry RequestApproval "$(total "$ours")")" \
    "$(entry RequestApprovalConnectRetry "$(total "$retry")")" \
    "$(entry RequestApprovalUntraced "$(total "$untraced")")" \
    "$(entry RequestApprovalTraced "$(total "$traced")")" \
    "$(entry BareExchange "$(total "$bare")")" > "$results/syscalls.json"
fi
