# Test programs of the Windows cross build (mingw-w64), run under Wine.
#
# OpenSSL does not exist for this build: of the programs of tests/<area>/
# only those listed in MIDDLEWARE_PORTABLE_TESTS (tests/CMakeLists.txt) are
# built here, with none of the support code of tests/support/ (all of it
# needs OpenSSL or POSIX). The programs of tests/windows/ are Windows-only:
# the Winsock platform layer, the message wait, and the DLLs' exports end to
# end against a reference server that runs natively beside Wine, and the
# codec's output compared with what the Linux library made
# (scripts/ci/40-windows.sh starts the servers, makes the reference files
# and passes MIDDLEWARE_SIM_*_PORT, MIDDLEWARE_INK_DIR and the settings).
#
# Each program is one CTest test (test case discovery would have to parse
# Wine's CRLF output); ctest --output-on-failure shows GoogleTest's report.

set(MIDDLEWARE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources, built here with the cross compiler")
if(NOT EXISTS ${MIDDLEWARE_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(STATUS "middleware: tests skipped: no GoogleTest sources in ${MIDDLEWARE_GTEST_SOURCE_DIR}"
                 " (package googletest, or MIDDLEWARE_GTEST_SOURCE_DIR)")
  return()
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${MIDDLEWARE_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
find_package(Threads REQUIRED)

function(add_windows_test source)
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main GTest::gmock Threads::Threads
                        middleware_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include
                             ${MIDDLEWARE_GENERATED_INCLUDE_DIR})
  target_compile_definitions(${name} PRIVATE
    MIDDLEWARE_BINARY_DIR="${PROJECT_BINARY_DIR}"
    MIDDLEWARE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  # WINEPATH: the DLLs lie in the top of the build folder.
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "WINEPATH=${PROJECT_BINARY_DIR}"
    LABELS "windows;${MIDDLEWARE_WINDOWS_AREA}")
endfunction()

# The modules each area's programs link, as natively.
set(modules_shared shared_code authlink_protocol)
set(modules_crypto authlink_crypto)
set(modules_platform authlink_platform)
set(modules_client authlink_client)
set(modules_reversal authlink_reversal)
set(modules_journal authlink_journal)
set(modules_inkcodec inkcodec_core)
set(modules_exports authlink inkcodec)
foreach(program ${MIDDLEWARE_PORTABLE_TESTS})
  string(REGEX REPLACE "/.*" "" MIDDLEWARE_WINDOWS_AREA "${program}")
  add_windows_test(${PROJECT_SOURCE_DIR}/tests/${program}.cpp ${modules_${MIDDLEWARE_WINDOWS_AREA}})
endforeach()

set(MIDDLEWARE_WINDOWS_AREA windows)
add_windows_test(${CMAKE_CURRENT_LIST_DIR}/test_win32_platform.cpp
                 authlink_client authlink_platform ws2_32 user32)
add_windows_test(${CMAKE_CURRENT_LIST_DIR}/test_win32_wait.cpp
                 authlink_client authlink_platform ws2_32 user32)
# Its waits are timed and it measures the process's CPU: alone, nothing
# else's load shows in them.
set_tests_properties(test_win32_wait PROPERTIES RUN_SERIAL TRUE)
add_windows_test(${CMAKE_CURRENT_LIST_DIR}/test_windows_exports.cpp
                 authlink inkcodec ws2_32 user32)
add_windows_test(${CMAKE_CURRENT_LIST_DIR}/test_windows_inkcodec.cpp inkcodec)

list(LENGTH MIDDLEWARE_PORTABLE_TESTS portable_count)
message(STATUS "Windows tests from the areas: ${portable_count} programs")
