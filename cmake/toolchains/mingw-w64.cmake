# Shared part of the Windows cross toolchain files for Debian's mingw-w64
# compilers (packages g++-mingw-w64-x86-64-posix, g++-mingw-w64-i686-posix).
# The including file sets CMAKE_SYSTEM_PROCESSOR and MIDDLEWARE_MINGW_TRIPLE.
#
# The "posix" flavour of the compiler is used because the test programs need
# std::thread; everything is linked statically (libgcc, libstdc++,
# winpthread), so the DLLs and test programs need no mingw runtime DLL next to
# them, under Wine or on a real Windows machine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${MIDDLEWARE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIDDLEWARE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MIDDLEWARE_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${MIDDLEWARE_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${MIDDLEWARE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C99 printf family of mingw-w64 (%zu, %lld) instead of the old system
# runtime's; it is linked in statically like the rest.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs (and GoogleTest's test discovery) run under Wine when it is
# there; the caller chooses WINEPREFIX and WINEDEBUG.
if(MIDDLEWARE_MINGW_WINE)
  find_program(MIDDLEWARE_MINGW_WINE_PATH NAMES ${MIDDLEWARE_MINGW_WINE}
               PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(MIDDLEWARE_MINGW_WINE_PATH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MIDDLEWARE_MINGW_WINE_PATH})
  endif()
endif()
