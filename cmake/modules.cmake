# Helpers that turn source folders into library modules.

# Where the generated public headers (authlink_version.h, inkcodec_version.h) lie.
set(MIDDLEWARE_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated/include)

# Flags for our own library code: no exceptions, RTTI or guarded statics (so
# nothing of the C++ run-time is needed), nothing visible outside the shared
# library unless it is marked for export.
function(set_library_code_flags target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics)
  target_link_libraries(${target} PRIVATE middleware_warnings)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# add_code_module(NAME "DIR[;DIR...]" [DEPENDENCY...])
# A static module from the *.cpp files directly inside the folders; a folder
# of headers alone gives an interface module.
function(add_code_module name dirs)
  set(sources "")
  foreach(dir ${dirs})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(include_dirs ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include
      ${MIDDLEWARE_GENERATED_INCLUDE_DIR})
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_dirs})
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  # Compiled once: the objects go both into the static module that tests
  # link and, directly, into the shared library.
  add_library(${name}_objects OBJECT ${sources})
  target_include_directories(${name}_objects PUBLIC ${include_dirs})
  target_link_libraries(${name}_objects PUBLIC ${ARGN})
  set_library_code_flags(${name}_objects)
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name} PUBLIC ${include_dirs})
  target_link_libraries(${name} PUBLIC ${ARGN})
  set_property(GLOBAL APPEND PROPERTY MIDDLEWARE_STATIC_MODULES ${name})
endfunction()

# add_export_library(NAME MAPFILE MODULE...)
# The shared library holds every object of its modules; the linker version
# script leaves only the exported entry points in the dynamic symbol table.
# NAME::NAME is an alias, so that a project that adds this one with
# add_subdirectory links the same name as after find_package.
function(add_export_library name mapfile)
  add_library(${name} SHARED)
  add_library(${name}::${name} ALIAS ${name})
  get_property(static_modules GLOBAL PROPERTY MIDDLEWARE_STATIC_MODULES)
  foreach(module ${ARGN})
    if(module IN_LIST static_modules)
      target_sources(${name} PRIVATE $<TARGET_OBJECTS:${module}_objects>)
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${MIDDLEWARE_GENERATED_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:include>)
  set_library_code_flags(${name})
  if(WIN32)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
    # Windows: the module-definition file beside the version script lists the
    # exports by their undecorated names; the compiler's runtime goes into the
    # DLL, which then needs nothing but system DLLs. Beside the GNU import
    # library (libNAME.dll.a) dlltool makes NAME.lib for other linkers.
    string(REGEX REPLACE "[.]map$" ".def" deffile ${mapfile})
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/${deffile})
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
    set_target_properties(${name} PROPERTIES
      PREFIX "" VERSION ${PROJECT_VERSION}
      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
      ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/${deffile})
    if(CMAKE_DLLTOOL)
      add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_DLLTOOL} -d ${PROJECT_SOURCE_DIR}/${deffile}
                -D ${name}.dll -l ${PROJECT_BINARY_DIR}/${name}.lib
        VERBATIM)
      include(GNUInstallDirs)
      install(FILES ${PROJECT_BINARY_DIR}/${name}.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endif()
    return()
  endif()
  # Linked by the C driver: the C++ library is not on the link line, so a
  # reference to it fails the link (--no-undefined) instead of adding it to
  # NEEDED. The compiler's runtime helpers (a 64-bit division on a 32-bit
  # target, say) are linked in, hidden by --exclude-libs, so the library
  # never needs libgcc_s beside the C library.
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/${mapfile}
    -Wl,--no-undefined -Wl,--exclude-libs,ALL -static-libgcc)
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/${mapfile})
endfunction()

# add_version_header(NAME): NAME_version.h with NAME_VERSION_MAJOR, _MINOR,
# _PATCH and _TEXT from the project version, included by the public header
# and installed beside it.
function(add_version_header name)
  string(TOUPPER ${name} MIDDLEWARE_VERSION_PREFIX)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
                 ${MIDDLEWARE_GENERATED_INCLUDE_DIR}/${name}_version.h @ONLY)
endfunction()

# skip_part_without(PART VARIABLE "WHAT" [VARIABLE "WHAT"...]): when any
# VARIABLE (a package's _FOUND) is false, says in one line which PART is left
# out for lack of which WHAT, and sets MIDDLEWARE_SKIP in the caller.
function(skip_part_without part)
  set(missing "")
  while(ARGN)
    list(POP_FRONT ARGN variable what)
    if(NOT ${variable})
      list(APPEND missing "${what}")
    endif()
  endwhile()
  if(missing)
    list(JOIN missing ", " missing)
    message(STATUS "middleware: ${part} skipped: this target has no ${missing}")
    set(MIDDLEWARE_SKIP TRUE PARENT_SCOPE)
  else()
    set(MIDDLEWARE_SKIP FALSE PARENT_SCOPE)
  endif()
endfunction()
