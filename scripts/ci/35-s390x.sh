#!/usr/bin/env bash
# CI: the test suite on a big-endian machine, 64-bit s390x under qemu-s390x,
# to prove that the byte-defined formats never depend on the byte order.
# OpenSSL for s390x (the tests' oracle) cannot always be installed beside the
# build machine's own as a multiarch package (the two versions must be equal),
# so its Debian packages are unpacked into the build folder instead.
set -eu
cd "$(dirname "$0")/../.."
top=$PWD
scripts/deps.sh build test s390x
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4

build=$top/build-s390x
toolchain=$top/cmake/toolchains/s390x-linux-gnu.cmake
gtest=$build/googletest-install
ssl=$build/s390x-packages
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

if [ ! -f "$ssl/usr/lib/s390x-linux-gnu/libcrypto.so" ]; then
  echo "--- OpenSSL for s390x"
  if ! dpkg --print-foreign-architectures | grep -qx s390x; then
    "${sudo[@]}" dpkg --add-architecture s390x
    "${sudo[@]}" apt-get update -qq
  fi
  mkdir -p "$build/debs"
  (cd "$build/debs" && apt-get download -qq libssl3:s390x libssl-dev:s390x)
  dpkg-deb -x "$build"/debs/libssl3_*.deb "$ssl"
  dpkg-deb -x "$build"/debs/libssl-dev_*.deb "$ssl"
fi
usr=$ssl/usr
libs=$usr/lib/s390x-linux-gnu

scripts/ci/cross-googletest.sh "$toolchain" "$build/googletest" "$gtest"

echo "--- cross build for s390x-linux-gnu"
# The unpacked OpenSSL headers must win over the build machine's own in /usr/include.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGTest_DIR="$gtest/lib/cmake/GTest" \
  -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TOOLS=OFF -DMIDDLEWARE_BUILD_TESTS=ON \
  -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON \
  -DOPENSSL_INCLUDE_DIR="$usr/include" -DOPENSSL_CRYPTO_LIBRARY="$libs/libcrypto.so" \
  -DOPENSSL_SSL_LIBRARY="$libs/libssl.so" \
  -DCMAKE_CXX_FLAGS="-isystem $usr/include/s390x-linux-gnu -isystem $usr/include" >/dev/null
cmake --build "$build" -j "$(nproc)"
scripts/ci/library-needs.sh "$build/libauthlink.so" "$build/libinkcodec.so"

echo "--- test suite under qemu-s390x"
# Where the emulated OpenSSL finds its legacy provider (SEED, DES).
export QEMU_SET_ENV=OPENSSL_MODULES=$libs/ossl-modules
# As on ARM: the cases labelled timing run in the native suite only, a
# failure counts the first time, and a test that hangs is stopped after 5
# minutes.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 -LE '^timing$'
