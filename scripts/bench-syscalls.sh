#!/usr/bin/env bash
# System calls of one transaction on the client's thread, counted with strace:
# RequestApproval against the reference server beside the bare exchange of
# the same bytes (the two cases of bench_approval, in one run each), by call.
# The first transaction of each (settings and key read from disk) is left out.
# Usage: scripts/bench-syscalls.sh
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build bench syscalls
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIDDLEWARE_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target bench_approval >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# trace NAME FILTER: one benchmark under strace, a file per thread; prints the
# main thread's file. bench_approval reads the thread's rusage just before a
# transaction and its CPU clock just after, so each transaction is what lies
# between a getrusage(RUSAGE_THREAD) and the next CLOCK_THREAD_CPUTIME_ID read.
trace() {
  strace -f -ff -o "$scratch/$1" build-bench/bench/bench_approval \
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

per_transaction "$(trace ours '^BM_RequestApproval/')" > "$scratch/ours.txt"
per_transaction "$(trace bare '^BM_BareExchange/')" > "$scratch/bare.txt"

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
printf '%-14s %7s %7s\n' call ours bare
join_counts "$scratch/ours.txt" "$scratch/bare.txt"
printf '%-14s %7s %7s   (goal: ours <= 15)\n' total "$(total "$scratch/ours.txt")" \
       "$(total "$scratch/bare.txt")"
