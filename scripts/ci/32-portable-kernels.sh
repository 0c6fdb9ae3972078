#!/usr/bin/env bash
# CI: the portable twins of the x86-64 crypto kernels, tested on x86-64. A
# build with MIDDLEWARE_PORTABLE_KERNELS=ON (build-portable/) runs the SEED
# rounds, Montgomery rows and MD5 code that every other target runs; first
# its crypto module is checked to hold the twins and none of the fast
# kernels, then the tests of the code they carry run on it: the crypto, the
# client's exchanges end to end, the journal and the exports. Only those
# programs are built, and the cases labelled timing are left out, as under
# emulation: their waits do not pass through the kernels.
set -eu
cd "$(dirname "$0")/../.."
scripts/deps.sh build test
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4   # the network cases mostly wait
build=build-portable
areas=(crypto client journal exports)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIDDLEWARE_PORTABLE_KERNELS=ON \
  -DMIDDLEWARE_BUILD_TESTS=ON -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TOOLS=ON \
  -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON >/dev/null
# The test programs of those areas, the journal's tool and fault shim, the
# header checks.
targets=(authlink-journal journal_storage_faults journal_fault_shim authlink_header_c
         inkcodec_header_c)
for area in "${areas[@]}"; do
  for source in tests/"$area"/test_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

symbols=$(nm -C "$build/libauthlink_crypto.a")
grep -q RunPortableSeedLanes <<< "$symbols" || { echo "FAIL: no portable SEED lanes" >&2; exit 1; }
for fast in RunX86SeedLanes MontgomeryMultiplyMulx CpuHasMulxAdx; do
  ! grep -q "$fast" <<< "$symbols" || { echo "FAIL: $fast is in the portable build" >&2; exit 1; }
done
echo "ok   the crypto module holds the portable twins only"

labels=$(IFS='|'; echo "${areas[*]}")
ctest --test-dir "$build" --output-on-failure --no-label-summary -j "$jobs" --timeout 300 \
  -L "^($labels)\$" -LE '^timing$'
