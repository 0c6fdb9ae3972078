# Cross build for 32-bit Windows with Debian's mingw-w64 compiler. Running its
# programs needs 32-bit Wine (wine32 from the i386 architecture); without it
# the build still gives the DLLs, whose exports CI checks.
#
#   cmake -S . -B build-win32 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake

set(CMAKE_SYSTEM_PROCESSOR i686)
set(MIDDLEWARE_MINGW_TRIPLE i686-w64-mingw32)
set(MIDDLEWARE_MINGW_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
