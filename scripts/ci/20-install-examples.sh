#!/usr/bin/env bash
# CI: the package as an integrator receives it.
#  1. A library-only build configures without OpenSSL, GoogleTest or Google
#     Benchmark: a C++17 compiler and CMake are enough.
#  2. A library+tools build is installed into a temporary prefix, and the
#     installed files are checked (SONAMEs, headers, tools, package files).
#  3. Both C examples are built against that prefix, never the build tree:
#     once with CMake (find_package) and once with pkg-config, with warnings
#     as errors, and a third time inside a project that adds this source tree
#     with add_subdirectory and links the same authlink::authlink and
#     inkcodec::inkcodec names, where a small program prints the version
#     macros, which must be the project's version. They are run: an approval
#     against authlink-sim on a free loopback port with a freshly generated
#     key pair, a refused connection with its Korean error text, and strokes
#     -> KEPA container -> BMP, which netpbm reads back.
#  4. Every installed tool has its manual page, which renders with man -l
#     without a warning, and the tool's --version says the project's version.
set -eu
cd "$(dirname "$0")/../.."
top=$PWD
scripts/deps.sh build examples
jobs=$(nproc)
version=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "--- library-only build"
cmake -S . -B "$work/libonly" -G Ninja -DMIDDLEWARE_BUILD_TESTS=OFF -DMIDDLEWARE_BUILD_BENCH=OFF \
  -DMIDDLEWARE_BUILD_TOOLS=OFF >/dev/null
if grep -E '^(OPENSSL_|OpenSSL_|GTest_|GTEST_|benchmark_)' "$work/libonly/CMakeCache.txt"; then
  fail "the library-only build looked for test or tool dependencies"
fi
cmake --build "$work/libonly" -j "$jobs" --target authlink inkcodec >/dev/null
echo "ok   libraries built with nothing but the compiler and CMake"

echo "--- library + tools build, installed into a temporary prefix"
build=$top/build-install
prefix=$work/prefix
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIDDLEWARE_BUILD_TESTS=OFF \
  -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in lib/libauthlink.so.1 lib/libinkcodec.so.1 lib/libauthlink.so lib/libinkcodec.so \
         include/authlink.h include/inkcodec.h include/authlink_version.h include/inkcodec_version.h \
         bin/authlink-sim bin/authlink-journal bin/authlink-trace bin/inkcodec-cli \
         lib/pkgconfig/authlink.pc lib/pkgconfig/inkcodec.pc \
         lib/cmake/authlink/authlinkConfig.cmake lib/cmake/inkcodec/inkcodecConfig.cmake; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for lib in authlink inkcodec; do
  soname=$(readelf -d "$prefix/lib/lib$lib.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so has SONAME '$soname'"
done
"$prefix/bin/authlink-sim" --help >/dev/null || fail "installed authlink-sim does not start"
"$prefix/bin/inkcodec-cli" --help >/dev/null || fail "installed inkcodec-cli does not start"
echo "ok   installed: $(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')"

echo "--- manual pages and --version of the installed tools"
for tool in "$prefix"/bin/*; do
  name=$(basename "$tool")
  page=$prefix/share/man/man1/$name.1
  [ -f "$page" ] || fail "$name is installed without its manual page (docs/man/$name.1)"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
  [ -z "$warnings" ] || fail "man -l $name.1: $warnings"
  "$tool" --version | grep -qF "$version" || fail "$name --version does not say $version"
  echo "ok   $name: man -l renders $name.1 cleanly; --version says $version"
done


echo "--- examples built against the installed package"
cflags=(-std=c99 -Wall -Wextra -Wpedantic -Werror)
for ex in approval signature_roundtrip; do
  cmake -S examples/$ex -B "$work/cmake-$ex" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_C_FLAGS=-Werror >/dev/null
  cmake --build "$work/cmake-$ex" >/dev/null
done
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
mkdir -p "$work/pc"
cc "${cflags[@]}" examples/approval/approval.c $(pkg-config --cflags --libs authlink) \
  -Wl,-rpath,"$(pkg-config --variable=libdir authlink)" -o "$work/pc/approval_example"
cc "${cflags[@]}" examples/signature_roundtrip/signature_roundtrip.c \
  $(pkg-config --cflags --libs inkcodec) -Wl,-rpath,"$(pkg-config --variable=libdir inkcodec)" \
  -o "$work/pc/signature_roundtrip_example"
approval=("$work/cmake-approval/approval_example" "$work/pc/approval_example")
signature=("$work/cmake-signature_roundtrip/signature_roundtrip_example"
           "$work/pc/signature_roundtrip_example")
for exe in "${approval[@]}" "${signature[@]}" "$prefix/bin/inkcodec-cli"; do
  ldd "$exe" | grep -E 'lib(authlink|inkcodec)\.so' | grep -q "$prefix/" \
    || fail "$exe does not load the installed library"
done
echo "ok   both examples built with CMake and with pkg-config; all load the installed libraries"

echo "--- the examples inside a project that adds the middleware with add_subdirectory"
# The tests, benchmarks and tools stay off there, and nothing but a compiler
# is looked for.
mkdir -p "$work/embed"
cat > "$work/embed/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(terminal_application LANGUAGES C CXX)
add_subdirectory("$top" middleware)
add_subdirectory("$top/examples/approval" approval)
add_subdirectory("$top/examples/signature_roundtrip" signature_roundtrip)
add_executable(versions versions.c)
target_link_libraries(versions PRIVATE authlink::authlink inkcodec::inkcodec)
EOF
cat > "$work/embed/versions.c" <<'EOF'
#include <stdio.h>
#include "authlink.h"
#include "inkcodec.h"
int main(void) {
  printf("%s %s %d.%d.%d\n", AUTHLINK_VERSION_TEXT, INKCODEC_VERSION_TEXT, AUTHLINK_VERSION_MAJOR,
         INKCODEC_VERSION_MINOR, AUTHLINK_VERSION_PATCH);
  return 0;
}
EOF
cmake -S "$work/embed" -B "$work/embed/build" -G Ninja -DCMAKE_C_FLAGS=-Werror > "$work/embed.log" ||
  { cat "$work/embed.log"; fail "the add_subdirectory consumer does not configure"; }
if grep -E '^(OPENSSL_|OpenSSL_|GTest_|GTEST_|benchmark_|PNG_)' "$work/embed/build/CMakeCache.txt"; then
  fail "the add_subdirectory consumer looked for test or tool dependencies"
fi
cmake --build "$work/embed/build" -j "$jobs" >/dev/null
[ ! -e "$work/embed/build/middleware/authlink-sim" ] || fail "the consumer built the tools"
versions=$("$work/embed/build/versions")
[ "$versions" = "$version $version $version" ] || fail "version macros say '$versions', the project $version"
approval+=("$work/embed/build/approval/approval_example")
signature+=("$work/embed/build/signature_roundtrip/signature_roundtrip_example")
echo "ok   built there with the same target names; the version macros say $version"

echo "--- settings and key pair, made for this run"
cd "$work"
openssl genrsa -out server-key.pem 1024 2>/dev/null
openssl rsa -in server-key.pem -pubout -out server-public.pem 2>/dev/null
printf 'server_public_key = server-public.pem\n' > authlink.conf
# 99 distinct working keys, each stored DES-ECB-wrapped under the master key.
master=$(openssl rand -hex 8 | tr a-f A-F)
while :; do
  openssl rand 792 > working.bin
  n=$(od -An -v -tx1 working.bin | tr -d ' \n' | fold -w16 | sort -u | wc -l)
  [ "$n" -eq 99 ] && break
done
openssl enc -des-ecb -nopad -K "$master" -provider legacy -provider default \
  -in working.bin -out wrapped.bin
{
  echo "sign_master_key = $master"
  od -An -v -tx1 wrapped.bin | tr -d ' \n' | tr a-f A-F | fold -w16 |
    awk '{ printf "sign_key_%02d = %s\n", NR, $0 }'
} > inkcodec.conf
rm -f working.bin wrapped.bin
export AUTHLINK_CONFIG=$work/authlink.conf INKCODEC_CONFIG=$work/inkcodec.conf

echo "--- approval against authlink-sim"
start_sim() {
  "$prefix/bin/authlink-sim" --key server-key.pem --port 0 "$@" > sim.log 2>&1 &
  sim_pid=$!
  port=
  # Until it says its port or ends; the bound only stops a hung start.
  for _ in $(seq 1200); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' sim.log)
    [ -n "$port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || fail "authlink-sim did not start: $(cat sim.log)"
    sleep 0.1
  done
  [ -n "$port" ] || fail "authlink-sim printed no port in 2 minutes"
}
stop_sim() { kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=; }
# expect_failure EXPECTED_TEXT: both builds exit 1 and show the text in UTF-8.
expect_failure() {
  for exe in "${approval[@]}"; do
    status=0; err=$("$exe" 127.0.0.1 "$port" 2>&1) || status=$?
    [ "$status" -eq 1 ] || fail "expected a failure, got status $status: $err"
    echo "$err" | grep -qF "$1" || fail "expected '$1', got: $err"
  done
  echo "ok   $err"
}

start_sim
echo "     authlink-sim on 127.0.0.1:$port"
for exe in "${approval[@]}"; do
  out=$("$exe" 127.0.0.1 "$port") || fail "approval failed: $out"
  echo "$out" | grep -q '^completed: ' || fail "unexpected approval output: $out"
  echo "$out" | sed 's/^/     /'
done
stop_sim
# Nothing listens there now: the refusal comes back as a local error reply.
expect_failure "transaction failed: 연결 실패 : 10061"
# A reply frame announcing more than 2048 bytes is refused as a receive error.
start_sim --fault length:999999
expect_failure "transaction failed: Winsock 수신 오류 : 10040"
stop_sim

echo "--- strokes -> KEPA container -> BMP"
for i in "${!signature[@]}"; do
  "${signature[$i]}" "sig$i.bmp" | sed 's/^/     /'
  cmp sig0.bmp "sig$i.bmp" || fail "the builds made different bitmaps"
done
bmptopnm sig0.bmp 2>/dev/null | pamfile | grep -q 'PBM raw, 128 by 64' \
  || fail "not a 128x64 monochrome bitmap: $(bmptopnm sig0.bmp | pamfile)"
ink=$(bmptopnm sig0.bmp 2>/dev/null | pnmtoplainpnm | tail -n +3 | tr -cd 1 | wc -c)
[ "$ink" -eq 320 ] || fail "the sample signature has $ink ink pixels, not 320"
echo "ok   sig0.bmp: 128x64, $ink ink pixels, as drawn"
status=0; INKCODEC_CONFIG=$work/missing.conf "${signature[0]}" none.bmp 2>/dev/null || status=$?
[ "$status" -eq 1 ] && [ ! -e none.bmp ] || fail "missing settings gave status $status"
echo "ok   missing settings: exit status 1, no file written"
