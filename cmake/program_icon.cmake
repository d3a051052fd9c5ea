# Gives a Windows executable the program icon as its icon resource 1, which its windows
# and the native forms draw. Linux windows get the same picture at run time.
function(talvek_program_icon target)
  if(WIN32)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_icon.rc)
    file(CONFIGURE OUTPUT ${rc} CONTENT "1 ICON \"${PROJECT_SOURCE_DIR}/assets/talvek_icon.ico\"\n")
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/assets/talvek_icon.ico)
  endif()
endfunction()
