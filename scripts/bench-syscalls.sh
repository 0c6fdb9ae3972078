#!/usr/bin/env bash
# System calls of one transaction on the client's thread, counted with strace:
# RequestApproval against the reference server beside the bare exchange of
# the same bytes (the two cases of bench_approval, in one run each), by call.
# The first transaction of each (settings and key read from disk) is left out.
# Usage: scripts/bench-syscalls.sh [BENCHMARK FILTER_A LABEL_A FILTER_B LABEL_B]
#   BENCHMARK's two cases instead, e.g. the trace off and on:
#   scripts/bench-syscalls.sh bench_trace '^BM_Transaction/trace:1/' on \
#                                         '^BM_Transaction/trace:0/' off
# A benchmark counted here reads the thread's rusage just before each
# transaction and its CPU clock just after (see bench_approval).
set -eu
cd "$(dirname "$0")/.."
program=${1:-bench_approval}
filter_a=${2:-'^BM_RequestApproval/'} label_a=${3:-ours}
filter_b=${4:-'^BM_BareExchange/'} label_b=${5:-bare}
scripts/deps.sh build bench syscalls
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIDDLEWARE_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target "$program" >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# trace NAME FILTER: one benchmark under strace, a file per thread; prints the
# main thread's file. Each transaction is what lies between a
# getrusage(RUSAGE_THREAD) and the next CLOCK_THREAD_CPUTIME_ID read.
trace() {
  strace -f -ff -o "$scratch/$1" "build-bench/bench/$program" \
    --benchmark_filter="$2" --benchmark_min_time=0.2 >/dev/null 2>&1
  grep -l '^execve(' "$scratch/$1".* | head -n 1
}

# per_transaction FILE: "call mean-count" lines, and "transactions N".
per_transaction() {
  awk '
    /^getrusage\(RUSAGE_THREAD/ { inside = 1; calls = 0; delete seen; next }
    /^clock_gettime\(CLOCK_THREAD_CPUTIME_ID/ {
      if (inside && calls > 0 && ++n > 1) for (c in seen) total[c] += seen[c]
      inside = 0; next
    }
    inside && match($0, /^[a-z_0-9]+\(/) { seen[substr($0, 1, RLENGTH - 1)]++; calls++ }
    END {
      for (c in total) printf "%s %.2f\n", c, total[c] / (n - 1)
      printf "transactions %d\n", n - 1
    }' "$1"
}

per_transaction "$(trace ours "$filter_a")" > "$scratch/ours.txt"
per_transaction "$(trace bare "$filter_b")" > "$scratch/bare.txt"

# join OURS BARE: one row per call, then the totals.
join_counts() {
  awk '
    FNR == 1 { side++ }
    $1 == "transactions" { next }
    { count[$1, side] = $2; names[$1] = 1 }
    END { for (c in names) printf "%-14s %7.2f %7.2f\n", c, count[c, 1] + 0, count[c, 2] + 0 }
  ' "$1" "$2" | sort
}
runs() { awk '$1 == "transactions" { print $2 }' "$1"; }
total() { awk '$1 != "transactions" { sum += $2 } END { printf "%.2f", sum }' "$1"; }

echo "system calls per transaction, client thread" \
     "($(runs "$scratch/ours.txt") and $(runs "$scratch/bare.txt") transactions)"
printf '%-14s %7s %7s\n' call "$label_a" "$label_b"
join_counts "$scratch/ours.txt" "$scratch/bare.txt"
goal=""
[ "$program" = bench_approval ] && goal="   (goal: ours <= 15)"
printf '%-14s %7s %7s%s\n' total "$(total "$scratch/ours.txt")" "$(total "$scratch/bare.txt")" "$goal"
