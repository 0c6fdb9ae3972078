# Helpers that turn source folders into library modules.

# Flags for our own library code: warnings as errors, no exceptions or RTTI,
# nothing visible outside the shared library unless it is marked for export.
function(set_library_code_flags target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror -fno-exceptions -fno-rtti)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# add_code_module(NAME "DIR[;DIR...]" [DEPENDENCY...])
# A static module from the *.cpp files directly inside the folders. A folder
# without sources yet gives an interface module, so the tree builds while a
# subsystem is still empty.
function(add_code_module name dirs)
  set(sources "")
  foreach(dir ${dirs})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    # Compiled once: the objects go both into the static module that tests
    # link and, directly, into the shared library.
    add_library(${name}_objects OBJECT ${sources})
    target_include_directories(${name}_objects PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
    target_link_libraries(${name}_objects PUBLIC ${ARGN})
    set_library_code_flags(${name}_objects)
    add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects>)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARGN})
    set_property(GLOBAL APPEND PROPERTY MIDDLEWARE_STATIC_MODULES ${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# add_export_library(NAME MAPFILE MODULE...)
# The shared library holds every object of its modules; the linker version
# script leaves only the exported entry points in the dynamic symbol table.
function(add_export_library name mapfile)
  set(stub ${CMAKE_BINARY_DIR}/generated/${name}_library.cpp)
  file(WRITE ${stub} "// Generated: the library's code lives in its modules.\n")
  add_library(${name} SHARED ${stub})
  get_property(static_modules GLOBAL PROPERTY MIDDLEWARE_STATIC_MODULES)
  foreach(module ${ARGN})
    if(module IN_LIST static_modules)
      target_sources(${name} PRIVATE $<TARGET_OBJECTS:${module}_objects>)
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
  set_library_code_flags(${name})
  if(WIN32)
    # Windows: the module-definition file beside the version script lists the
    # exports by their undecorated names; the compiler's runtime goes into the
    # DLL, which then needs nothing but system DLLs. Beside the GNU import
    # library (libNAME.dll.a) dlltool makes NAME.lib for other linkers.
    string(REGEX REPLACE "[.]map$" ".def" deffile ${mapfile})
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/${deffile})
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
    set_target_properties(${name} PROPERTIES
      PREFIX "" VERSION ${PROJECT_VERSION}
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
      LINK_DEPENDS ${CMAKE_SOURCE_DIR}/${deffile})
    if(CMAKE_DLLTOOL)
      add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_SOURCE_DIR}/${deffile}
                -D ${name}.dll -l ${CMAKE_BINARY_DIR}/${name}.lib
        VERBATIM)
      include(GNUInstallDirs)
      install(FILES ${CMAKE_BINARY_DIR}/${name}.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endif()
    return()
  endif()
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/${mapfile}
    -Wl,--no-undefined -Wl,--exclude-libs,ALL)
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/${mapfile})
endfunction()
