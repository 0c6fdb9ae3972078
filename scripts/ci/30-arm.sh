#!/usr/bin/env bash
# CI: the 32-bit ARM target. Cross-builds the libraries, the tools and the
# test suite with Debian's arm-linux-gnueabihf compiler and runs every test
# (unit and end-to-end, loopback sockets included) under qemu-arm user
# emulation. GoogleTest for ARM is built first from Debian's googletest
# sources with the same cross compiler, inside the build folder.
set -eu
cd "$(dirname "$0")/../.."
top=$PWD
scripts/deps.sh build test arm
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4   # the network cases mostly wait

build=$top/build-arm
toolchain=$top/cmake/toolchains/arm-linux-gnueabihf.cmake
gtest=$build/googletest-install

scripts/ci/cross-googletest.sh "$toolchain" "$build/googletest" "$gtest"

echo "--- cross build for arm-linux-gnueabihf"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGTest_DIR="$gtest/lib/cmake/GTest" \
  -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TESTS=ON -DMIDDLEWARE_BUILD_TOOLS=ON \
  -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
for lib in libauthlink.so libinkcodec.so; do
  echo "$lib: $(readelf -h "$build/$lib" | sed -n "s/^ *Machine: *//p")"
done
# No compiler runtime (libgcc_s): 32-bit ARM has no division instruction to
# spare it, so a 64-bit (or even a 32-bit) division by a variable brings it.
scripts/ci/library-needs.sh "$build/libauthlink.so" "$build/libinkcodec.so"

echo "--- test suite under qemu-arm"
# The desk tools' own tests start them through the shell, which cannot run a
# foreign binary without binfmt_misc; they run in the native suite, as do
# the cases labelled timing (long real-time bounds: their code is the same
# here and emulation would only make them wait). A failure counts the first
# time; a test that hangs is stopped after 5 minutes.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 -LE '^timing$' \
  -E '^(InkcodecCli|InkcodecCliBitmaps|JournalTool)[.]'
