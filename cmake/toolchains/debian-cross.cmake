# Shared part of the Debian cross toolchain files: the including file sets
# CMAKE_SYSTEM_PROCESSOR, MIDDLEWARE_CROSS_TRIPLE (the GNU triple, which is also the
# Debian multiarch name) and MIDDLEWARE_CROSS_QEMU (the user-mode emulator).

set(CMAKE_C_COMPILER ${MIDDLEWARE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MIDDLEWARE_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${MIDDLEWARE_CROSS_TRIPLE})

# The cross compiler's own libraries sit in /usr/<triple>; multiarch packages
# (libssl-dev:armhf and the like) in /usr/lib/<triple> under the normal root.
set(CMAKE_FIND_ROOT_PATH /usr/${MIDDLEWARE_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (which FindOpenSSL asks first) must answer for the target too.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MIDDLEWARE_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Run target programs (tests, GoogleTest discovery) under emulation. -L points
# the emulator at the cross compiler's dynamic loader, and the C library must
# come from the same place: a multiarch libc6 (which libssl3:armhf brings) is
# another build, and mixing the two crashes in the loader's private interface.
# A build of the libraries alone runs nothing and needs no emulator.
find_program(MIDDLEWARE_CROSS_QEMU_PATH ${MIDDLEWARE_CROSS_QEMU})
if(MIDDLEWARE_CROSS_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIDDLEWARE_CROSS_QEMU_PATH} -L /usr/${MIDDLEWARE_CROSS_TRIPLE}
      -E LD_LIBRARY_PATH=/usr/${MIDDLEWARE_CROSS_TRIPLE}/lib)
endif()
