# What the embedded engine tests run: the probe that calls runEmbeddedEngine in a child
# process, stand-ins for the runtime libraries and, on Linux, the real runtime folder.
# Everything lands below the test programs' own folder, where the tests look for it.
set(test_runtime_folder ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/engine-test-runtime)

add_executable(engine_runtime_probe ${CMAKE_CURRENT_LIST_DIR}/engine_runtime_probe.cpp)
target_link_libraries(engine_runtime_probe PRIVATE talvek_engine)
if(WIN32)
  target_link_options(engine_runtime_probe PRIVATE -municode)
endif()
add_dependencies(talvek_engine_tests engine_runtime_probe)

# One shared library named file_name in folder, built from source and SOURCES with the
# compile definitions DEFINES.
function(talvek_test_runtime_library target source folder file_name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINES" ${ARGN})
  add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/${source} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE talvek_json)
  target_compile_definitions(${target} PRIVATE TEST_LIBRARY_NAME="${file_name}" ${ARG_DEFINES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${file_name} SUFFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${test_runtime_folder}/${folder}
    LIBRARY_OUTPUT_DIRECTORY ${test_runtime_folder}/${folder}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target})
  add_dependencies(talvek_engine_tests ${target})
endfunction()

if(WIN32)
  set(runtime_name python315.dll)
else()
  set(runtime_name libpython3.11.so.1.0)
endif()
set(runtime_streams ${CMAKE_CURRENT_LIST_DIR}/test_streams_${TALVEK_OS}.cpp)
talvek_test_runtime_library(test_python_runtime test_python_runtime.cpp complete ${runtime_name}
  SOURCES ${runtime_streams})
talvek_test_runtime_library(test_python_runtime_partial test_python_runtime.cpp partial
  ${runtime_name} SOURCES ${runtime_streams} DEFINES TEST_RUNTIME_WITHOUT_FINALIZE)

if(WIN32)
  foreach(library libcrypto-3 libffi-8 libssl-3 sqlite3 zlib1)
    talvek_test_runtime_library(test_engine_library_${library} test_engine_library.cpp complete
      ${library}.dll)
  endforeach()
else()
  set(real_runtime ${test_runtime_folder}/python311)
  set(test_engine ${CMAKE_CURRENT_SOURCE_DIR}/testdata/runtime_engine)
  add_custom_command(
    OUTPUT ${real_runtime}/stamp
    COMMAND ${TALVEK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/make_test_runtime.py ${real_runtime}
            ${test_engine} ${PROJECT_SOURCE_DIR}/tools
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_test_runtime.py ${test_engine}/commercial_entry.py
            ${PROJECT_SOURCE_DIR}/tools/install_root/runtime.py
            ${PROJECT_SOURCE_DIR}/tools/install_root/package_parts.py
            ${PROJECT_SOURCE_DIR}/tools/install_root/archives.py
            ${PROJECT_SOURCE_DIR}/tools/install_root/files.py
    COMMENT "Preparing the Python 3.11 runtime of the embedded engine tests")
  add_custom_target(engine_test_python_runtime DEPENDS ${real_runtime}/stamp)
  add_dependencies(talvek_engine_tests engine_test_python_runtime)
endif()
