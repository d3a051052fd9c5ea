# The Python suites (package tools, sample engine, sample interface) run under Debian's
# Python 3.11, the interpreter the package ships, on Linux builds.
if(TALVEK_TESTS AND NOT WIN32)
  find_program(TALVEK_PYTHON NAMES python3.11 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  foreach(suite tools/tests engine-sample/tests interface-sample/tests)
    string(REPLACE "/" "_" name ${suite})
    add_test(NAME ${name}
      COMMAND ${TALVEK_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/run-python-tests
              ${PROJECT_SOURCE_DIR}/${suite} ${TALVEK_TEST_REPORTS}/${name}.xml
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    # The suites find the programs of this build (such as talvek-sign) here.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT TALVEK_BUILD_DIR=${CMAKE_BINARY_DIR})
  endforeach()
endif()
