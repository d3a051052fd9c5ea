# Writes a C++ source holding the bytes of a file, reached through one function:
#   cmake -DINPUT=file -DOUTPUT=source.cpp -DFUNCTION=name -P embed_file.cmake
# defines `std::string_view talvek::name()`. talvek_embed_file() below adds the step to
# a target, rerun whenever the file changes.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${INPUT} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Sixteen bytes a line keeps the generated source readable for a compiler diagnostic.
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")
  file(WRITE ${OUTPUT}.tmp
    "// Generated from ${INPUT} by cmake/embed_file.cmake.\n"
    "#include <string_view>\n\n"
    "namespace talvek {\n"
    "namespace {\n"
    "constexpr char bytes[] = {\n    ${bytes}\n};\n"
    "}  // namespace\n\n"
    "std::string_view ${FUNCTION}() { return {bytes, sizeof bytes}; }\n\n"
    "}  // namespace talvek\n")
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
  return()
endif()

set(TALVEK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
function(talvek_embed_file target input function)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DFUNCTION=${function}
            -P ${TALVEK_EMBED_SCRIPT}
    DEPENDS ${input} ${TALVEK_EMBED_SCRIPT}
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE ${output})
endfunction()
