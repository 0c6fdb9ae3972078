# Cross build for 32-bit ARM (hard-float EABI) with Debian's cross compiler
# (package g++-arm-linux-gnueabihf). Target libraries, OpenSSL for the tests
# included, come from Debian's armhf multiarch packages (libssl-dev:armhf).
# Programs built here run on the build machine under qemu-arm user emulation,
# which is how CTest and GoogleTest's test discovery start them.
#
#   cmake -S . -B build-arm -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MIDDLEWARE_CROSS_TRIPLE arm-linux-gnueabihf)
set(MIDDLEWARE_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
