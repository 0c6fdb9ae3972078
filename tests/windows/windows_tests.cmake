# Test programs of the Windows cross build (mingw-w64), run under Wine.
#
# OpenSSL does not exist for this build, so a program of tests/<area>/ is
# built here only when neither it nor the support code it includes names
# OpenSSL, a POSIX-only header, an external program or the reference server;
# the configure step lists what it left out and why. The programs of
# tests/windows/ are Windows-only: the Winsock platform layer, the message
# wait, and the DLLs' exports end to end against a reference server that
# runs natively beside Wine, and the codec's output compared with what the
# Linux library made (scripts/ci/40-windows.sh starts the servers, makes the
# reference files and passes MIDDLEWARE_SIM_*_PORT, MIDDLEWARE_INK_DIR and the settings).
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

set(MIDDLEWARE_WINDOWS_UNPORTABLE
    "openssl/|<unistd[.]h>|<sys/[a-z]+[.]h>|<arpa/|<netinet/|<dlfcn[.]h>|<poll[.]h>|<fcntl[.]h>|<pthread[.]h>|popen|setenv|\"tools/")
# Programs that compile here but test the Linux layer itself.
set(MIDDLEWARE_WINDOWS_LINUX_ONLY "")

# The first unportable thing a source file names, itself or through the test
# helpers it includes (tests/.../*.h and the .cpp beside each), or "".
function(windows_unportable file reason)
  file(READ ${file} text)
  string(REGEX MATCHALL "#include \"tests/[A-Za-z0-9_/]+[.]h\"" helpers "${text}")
  foreach(helper ${helpers})
    string(REGEX REPLACE "#include \"(tests/[A-Za-z0-9_/]+)[.]h\"" "\\1" stem "${helper}")
    foreach(part ${PROJECT_SOURCE_DIR}/${stem}.h ${PROJECT_SOURCE_DIR}/${stem}.cpp)
      if(EXISTS ${part})
        file(READ ${part} helper_text)
        string(APPEND text "${helper_text}")
      endif()
    endforeach()
  endforeach()
  string(REGEX MATCH "${MIDDLEWARE_WINDOWS_UNPORTABLE}" found "${text}")
  set(${reason} "${found}" PARENT_SCOPE)
endfunction()

# Support code that builds here.
set(support_sources "")
file(GLOB candidates CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
# The interposed malloc (glibc's) goes only into the programs that name it.
list(REMOVE_ITEM candidates ${PROJECT_SOURCE_DIR}/tests/support/alloc_counter.cpp)
foreach(source ${candidates})
  windows_unportable(${source} reason)
  if(NOT reason)
    list(APPEND support_sources ${source})
  endif()
endforeach()
if(support_sources)
  add_library(test_support_windows STATIC ${support_sources})
  target_link_libraries(test_support_windows PUBLIC GTest::gtest)
else()
  add_library(test_support_windows INTERFACE)
endif()
target_include_directories(test_support_windows
  INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include ${MIDDLEWARE_GENERATED_INCLUDE_DIR})

function(add_windows_test source)
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN} test_support_windows
                        GTest::gtest_main GTest::gmock Threads::Threads middleware_warnings)
  target_compile_definitions(${name} PRIVATE
    MIDDLEWARE_BINARY_DIR="${PROJECT_BINARY_DIR}"
    MIDDLEWARE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  # WINEPATH: the DLLs lie in the top of the build folder.
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "WINEPATH=${PROJECT_BINARY_DIR}"
    LABELS "windows;${MIDDLEWARE_WINDOWS_AREA}")
endfunction()

set(skipped "")
set(built "")
foreach(entry
    "shared|shared_code;authlink_protocol"
    "crypto|authlink_crypto"
    "platform|authlink_platform"
    "client|authlink_client"
    "reversal|authlink_reversal"
    "journal|authlink_journal"
    "inkcodec|inkcodec_core"
    "exports|authlink;inkcodec")
  string(REPLACE "|" ";" parts "${entry}")
  list(POP_FRONT parts area)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${area}/test_*.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    windows_unportable(${source} reason)
    if(name IN_LIST MIDDLEWARE_WINDOWS_LINUX_ONLY)
      set(reason "tests the Linux layer")
    endif()
    if(reason)
      list(APPEND skipped "${area}/${name}: ${reason}")
    else()
      set(MIDDLEWARE_WINDOWS_AREA ${area})
      add_windows_test(${source} ${parts})
      list(APPEND built "${area}/${name}")
    endif()
  endforeach()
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

list(LENGTH built built_count)
message(STATUS "Windows tests from the areas: ${built_count} programs")
foreach(line ${skipped})
  message(STATUS "  not on Windows: ${line}")
endforeach()
