# Compiler and linker flags of every target in this project, in one place:
#  - middleware_warnings, an interface target that every target links
#    privately: the warnings, and -Werror only when
#    MIDDLEWARE_WARNINGS_AS_ERRORS is on (CI turns it on; an integrator's
#    newer compiler must not fail the build over a new warning);
#  - hardening of the optimised builds (MIDDLEWARE_HARDENING): stack
#    protector and _FORTIFY_SOURCE for the code, full RELRO and immediate
#    binding for ELF links (no lazy resolver runs inside our calls, so its
#    register save cannot leave secrets in dead stack), ASLR, DEP and 64-bit
#    ASLR for PE links. Applied to this folder and below, so an embedding
#    project's own targets are left alone;
#  - MIDDLEWARE_PORTABLE_KERNELS: the portable twins of the x86-64 crypto
#    kernels in their place (authlink/crypto/fast_paths.h), for every
#    target of the build, so that the tests see the code they link.

include(CheckLinkerFlag)

if(MIDDLEWARE_PORTABLE_KERNELS)
  add_compile_definitions(AUTHLINK_PORTABLE_KERNELS)
endif()

add_library(middleware_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(middleware_warnings INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${MIDDLEWARE_WARNINGS_AS_ERRORS}>:-Werror>)
elseif(MSVC)
  target_compile_options(middleware_warnings INTERFACE /W4
    $<$<BOOL:${MIDDLEWARE_WARNINGS_AS_ERRORS}>:/WX>)
endif()

# Sanitizers and fuzzers check the plain code: _FORTIFY_SOURCE's checked
# calls would hide reads and writes from them.
if(MIDDLEWARE_HARDENING AND MIDDLEWARE_BUILD_FUZZ)
  message(STATUS "middleware: hardening off in the fuzz build")
elseif(MIDDLEWARE_HARDENING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  # -U first: some compilers define _FORTIFY_SOURCE themselves.
  add_compile_options("$<${optimised}:-fstack-protector-strong>"
                      "$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
  # The stack protector's runtime (libssp on mingw) comes with the driver flag.
  add_link_options("$<${optimised}:-fstack-protector-strong>")
  if(WIN32)
    set(candidates -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  else()
    set(candidates -Wl,-z,relro -Wl,-z,now)
  endif()
  foreach(flag ${candidates})
    string(MAKE_C_IDENTIFIER "MIDDLEWARE_LINKER_HAS${flag}" known)
    check_linker_flag(CXX "${flag}" ${known})
    if(${known})
      add_link_options("$<${optimised}:${flag}>")
    endif()
  endforeach()
endif()

# The shared libraries link by the C driver (add_export_library) although
# their objects are C++: CMake would then add the C++ compiler's implicit
# libraries (libstdc++) to the link line. Not here: what the libraries need
# of the C++ library must fail their link instead.
if(NOT WIN32)
  set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
endif()
