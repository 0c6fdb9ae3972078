# Cross build for 64-bit big-endian IBM Z with Debian's cross compiler
# (package g++-s390x-linux-gnu), run under qemu-s390x. Used to prove that the
# byte-defined formats do not depend on the machine's byte order.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MIDDLEWARE_CROSS_TRIPLE s390x-linux-gnu)
set(MIDDLEWARE_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
