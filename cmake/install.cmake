# Installation and packages for integrators: the two shared libraries with
# their headers, the desk tools, a CMake package per library (imported targets
# authlink::authlink and inkcodec::inkcodec) and a pkg-config file per library.
# Included at the end of the top-level CMakeLists.txt, once every target exists.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MIDDLEWARE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake)
set(MIDDLEWARE_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# install_export_library(NAME HEADER DESCRIPTION)
function(install_export_library name header description)
  install(TARGETS ${name} EXPORT ${name}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/${header}
                ${MIDDLEWARE_GENERATED_INCLUDE_DIR}/${name}_version.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

  install(EXPORT ${name}Targets NAMESPACE ${name}::
          DESTINATION ${MIDDLEWARE_INSTALL_CMAKEDIR}/${name})
  set(MIDDLEWARE_PACKAGE ${name})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package-config.cmake.in
    ${PROJECT_BINARY_DIR}/package/${name}Config.cmake
    INSTALL_DESTINATION ${MIDDLEWARE_INSTALL_CMAKEDIR}/${name})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/${name}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/package/${name}Config.cmake
                ${PROJECT_BINARY_DIR}/package/${name}ConfigVersion.cmake
          DESTINATION ${MIDDLEWARE_INSTALL_CMAKEDIR}/${name})

  # The .pc file finds its prefix from where it lies, so a staged or moved
  # installation (cmake --install --prefix, DESTDIR) stays usable.
  if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
    set(MIDDLEWARE_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
    set(MIDDLEWARE_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
    set(MIDDLEWARE_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  else()
    string(REGEX REPLACE "[^/]+" ".." up ${MIDDLEWARE_INSTALL_PKGCONFIGDIR})
    set(MIDDLEWARE_PC_PREFIX "\${pcfiledir}/${up}")
    set(MIDDLEWARE_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(MIDDLEWARE_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  set(MIDDLEWARE_PC_NAME ${name})
  set(MIDDLEWARE_PC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package.pc.in
                 ${PROJECT_BINARY_DIR}/package/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${name}.pc
          DESTINATION ${MIDDLEWARE_INSTALL_PKGCONFIGDIR})
endfunction()

install_export_library(authlink authlink.h
  "Card-transaction approval client (TCP, RSA session key, SEED-sealed frames)")
install_export_library(inkcodec inkcodec.h
  "Signature codec: 128x64 BMP and DES-protected signature containers")

# The desk tools this build has (each tools/<name>/ makes the program <name>),
# each with its manual page docs/man/<name>.1. They find the libraries of the
# same installation through a relative run path.
file(GLOB tool_dirs LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tools/*)
foreach(dir ${tool_dirs})
  get_filename_component(tool ${dir} NAME)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES
      INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${tool}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
  endif()
endforeach()
