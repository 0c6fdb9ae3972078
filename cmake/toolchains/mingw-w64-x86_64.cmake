# Cross build for 64-bit Windows with Debian's mingw-w64 compiler; the
# programs run on the build machine under wine64 (package wine64).
#
#   cmake -S . -B build-win64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MIDDLEWARE_MINGW_TRIPLE x86_64-w64-mingw32)
set(MIDDLEWARE_MINGW_WINE wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
