# The sample setup programs of the version resource tests, built at build time by the
# mingw resource compiler and linker (both cross toolchains are installed for every
# preset). The tests read them from TALVEK_SETUP_SAMPLES; under wine the Unix root is Z:.
if(TARGET talvek_updater_tests)
  set(samples ${CMAKE_CURRENT_BINARY_DIR}/setup_samples)
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/testdata/make_setup_samples)
  add_custom_command(OUTPUT ${samples}.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${samples} ${samples}.stamp
    COMMAND ${script} ${samples}
    COMMAND ${CMAKE_COMMAND} -E touch ${samples}.stamp
    DEPENDS ${script} ${CMAKE_CURRENT_SOURCE_DIR}/testdata/setup_sample.c
    COMMENT "Building the sample setup programs")
  add_custom_target(talvek_setup_samples DEPENDS ${samples}.stamp)
  add_dependencies(talvek_updater_tests talvek_setup_samples)
  target_compile_definitions(talvek_updater_tests PRIVATE
    TALVEK_SETUP_SAMPLES="${TALVEK_REPORT_PREFIX}${samples}")
endif()
