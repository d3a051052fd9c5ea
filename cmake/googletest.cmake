# GoogleTest is built from Debian's sources for every target, so the mingw builds
# use the same version as the native one.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

add_library(talvek_gtest_main INTERFACE)
target_link_libraries(talvek_gtest_main INTERFACE GTest::gmock GTest::gtest_main)

# One ctest entry per test executable: under wine every process start costs a
# wine start, so cases are counted from each executable's XML report instead.
set(TALVEK_TEST_REPORTS ${CMAKE_BINARY_DIR}/test-reports)
# Under wine the Unix root is drive Z:, and each test program runs through
# scripts/wine-test (see there).
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(TALVEK_REPORT_PREFIX "Z:")
  set(TALVEK_TEST_RUNNER ${PROJECT_SOURCE_DIR}/scripts/wine-test)
endif()
function(talvek_add_test target)
  add_test(NAME ${target}
    COMMAND ${TALVEK_TEST_RUNNER} $<TARGET_FILE:${target}>
            --gtest_output=xml:${TALVEK_REPORT_PREFIX}${TALVEK_TEST_REPORTS}/${target}.xml
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "TALVEK_SOURCE_DIR=${PROJECT_SOURCE_DIR};TALVEK_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
