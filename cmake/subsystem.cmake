# The subsystem folders a folder's sources may use, from src/layering.txt: the line
# "<folder>: a b" for the library, "<folder> tests: c" for its tests. Sets out_var to the
# libraries (talvek_<folder>) of the folders named.
function(talvek_layer_libs folder kind out_var)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/layering.txt lines REGEX "^[a-z_]+( tests)?:")
  set(libs)
  set(found FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^${folder}${kind}:(.*)$")
      set(found TRUE)
      string(REGEX MATCHALL "[a-z_]+" folders "${CMAKE_MATCH_1}")
      foreach(used IN LISTS folders)
        list(APPEND libs talvek_${used})
      endforeach()
    endif()
  endforeach()
  if(NOT found AND kind STREQUAL "")
    message(FATAL_ERROR "src/layering.txt has no line for ${folder}")
  endif()
  set(${out_var} ${libs} PARENT_SCOPE)
endfunction()

# One static library per subsystem folder. Every *.cpp in the folder belongs to it,
# except tests (*_test.cpp, built into <name>_tests) and the other OS's files
# (*_win.cpp on Linux, *_linux.cpp on Windows) and the files named in EXCLUDE. It links
# the subsystems src/layering.txt names for the folder; LIBS and TEST_LIBS add libraries
# from outside src/.
function(talvek_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS;TEST_LIBS;EXCLUDE" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  talvek_layer_libs(${folder} "" layer_libs)
  talvek_layer_libs(${folder} " tests" layer_test_libs)
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources)
  set(tests)
  foreach(file IN LISTS all_sources)
    get_filename_component(stem ${file} NAME_WE)
    get_filename_component(leaf ${file} NAME)
    if(leaf IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    if(TALVEK_OS STREQUAL "linux" AND stem MATCHES "_win(_test)?$")
      continue()
    endif()
    if(TALVEK_OS STREQUAL "win" AND stem MATCHES "_linux(_test)?$")
      continue()
    endif()
    if(stem MATCHES "_test$")
      list(APPEND tests ${file})
    else()
      list(APPEND sources ${file})
    endif()
  endforeach()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${layer_libs} ${ARG_LIBS})

  if(TALVEK_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    # The tests are the largest part of the build. Their code is compiled with the
    # debugging level of optimization, eight files to a unit, which shares the parse of
    # their common headers (GoogleTest, JSON) and the code of the templates they use:
    # together about half the build's compile time. The code under test keeps the
    # build's settings in its library. (-O0 would be a little faster, but MinGW's
    # libstdc++ then clashes with the out-of-line copy of type_info's operator== that
    # -O0 emits.) At -Og GCC 12 warns of "maybe uninitialized" members inside
    # <stop_token> that are not.
    target_compile_options(${name}_tests PRIVATE -Og -Wno-maybe-uninitialized)
    set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_link_libraries(${name}_tests PRIVATE ${name} ${layer_test_libs} ${ARG_TEST_LIBS}
                          talvek_gtest_main)
    talvek_add_test(${name}_tests)
  endif()
endfunction()
