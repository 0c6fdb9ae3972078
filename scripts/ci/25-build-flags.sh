#!/usr/bin/env bash
# CI: the build as an integrator configures it.
#  1. A configure with nothing but the toolchain file (every option at its
#     default) works for the ARM and both Windows toolchains; each part left
#     out says why in one line, and the libraries build.
#  2. Hardened binaries: the optimised libraries and tools are linked with
#     full RELRO and immediate binding and call the stack protector and
#     _FORTIFY_SOURCE's checked functions (readelf), and the Windows DLLs
#     carry ASLR, DEP and, on x86-64, 64-bit ASLR (objdump). The same checks
#     on a build with MIDDLEWARE_HARDENING=OFF must fail, so that they are
#     known to see the difference.
set -eu
cd "$(dirname "$0")/../.."
top=$PWD
scripts/deps.sh build test arm windows
jobs=$(nproc)
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$top/build-flags
mkdir -p "$out"

echo "--- default configure for each cross toolchain"
for toolchain in arm-linux-gnueabihf mingw-w64-x86_64 mingw-w64-i686; do
  build=$out/default-$toolchain
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$toolchain.cmake" \
    > "$build.log" 2>&1 || { cat "$build.log"; fail "$toolchain: configure with the defaults failed"; }
  cmake --build "$build" -j "$jobs" --target authlink inkcodec > "$build.build.log" 2>&1 ||
    { cat "$build.build.log"; fail "$toolchain: the libraries did not build"; }
  echo "ok   $toolchain: configured with the defaults, libraries built"
  sed -n 's/^-- middleware: /     /p' "$build.log"
done

# elf_hardened FILE: RELRO, immediate binding, stack protector, fortified calls.
elf_hardened() {
  local file=$1 problems=""
  readelf -lW "$file" | grep -q GNU_RELRO || problems+=" no-RELRO"
  readelf -dW "$file" | grep -qE 'BIND_NOW|FLAGS_1.*NOW' || problems+=" lazy-binding"
  readelf --dyn-syms -W "$file" | grep -q '__stack_chk_fail' || problems+=" no-stack-protector"
  readelf --dyn-syms -W "$file" | grep -qE '__[a-z]+_chk@' || problems+=" not-fortified"
  echo "${problems:- hardened}"
}

# pe_hardened DLL OBJDUMP [64]: ASLR, DEP, 64-bit ASLR, stack protector.
pe_hardened() {
  local dll=$1 objdump=$2 wide=${3:-} headers problems=""
  headers=$("$objdump" -p "$dll")
  echo "$headers" | grep -q DYNAMIC_BASE || problems+=" no-ASLR"
  echo "$headers" | grep -q NX_COMPAT || problems+=" no-DEP"
  [ -z "$wide" ] || echo "$headers" | grep -q HIGH_ENTROPY_VA || problems+=" no-64-bit-ASLR"
  "$objdump" -t "$dll" | grep -qE ' _?__stack_chk_fail$' || problems+=" no-stack-protector"
  echo "${problems:- hardened}"
}

echo "--- hardened and unhardened builds"
for mode in ON OFF; do
  build=$out/linux-$mode
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIDDLEWARE_HARDENING=$mode \
    -DMIDDLEWARE_BUILD_TESTS=OFF -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TOOLS=ON \
    -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  for file in libauthlink.so libinkcodec.so authlink-sim inkcodec-cli; do
    [ -e "$build/$file" ] || fail "$mode: $file not built"
    result=$(elf_hardened "$build/$file")
    echo "     hardening $mode  $file:$result"
    if [ "$mode" = ON ] && [ "$result" != " hardened" ]; then fail "$file is not hardened:$result"; fi
    if [ "$mode" = OFF ] && [ "$result" = " hardened" ]; then fail "the checks do not see the difference on $file"; fi
  done
done
arm=$out/default-arm-linux-gnueabihf
for file in libauthlink.so libinkcodec.so; do
  result=$(elf_hardened "$arm/$file")
  echo "     ARM default  $file:$result"
  [ "$result" = " hardened" ] || fail "ARM $file is not hardened:$result"
done
for arch in x86_64 i686; do
  build=$out/default-mingw-w64-$arch wide=
  [ "$arch" = x86_64 ] && wide=64
  for dll in authlink.dll inkcodec.dll; do
    result=$(pe_hardened "$build/$dll" "$arch-w64-mingw32-objdump" $wide)
    echo "     Windows $arch  $dll:$result"
    [ "$result" = " hardened" ] || fail "$arch $dll is not hardened:$result"
  done
done
echo "ok   hardened where asked, and the checks tell an unhardened build apart"
