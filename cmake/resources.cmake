# The executable's resources: manifest, main icon and version block, built
# from a script CMake fills in with the project version and source paths.
enable_language(RC)

set(KOLVAR_RC ${CMAKE_BINARY_DIR}/kolvar.rc)
configure_file(${PROJECT_SOURCE_DIR}/resources/kolvar.rc.in ${KOLVAR_RC} @ONLY)
# windres reports no dependencies, so name the files it pulls in.
set_source_files_properties(${KOLVAR_RC} PROPERTIES OBJECT_DEPENDS
  "${PROJECT_SOURCE_DIR}/resources/kolvar.manifest;${PROJECT_SOURCE_DIR}/resources/kolvar.ico")
target_sources(Kolvar PRIVATE ${KOLVAR_RC})

kolvar_win_test(executable_tests tests/win/executable_test.cpp)
add_dependencies(executable_tests Kolvar)
target_link_libraries(executable_tests PRIVATE version kolvar_form_stream)
target_compile_definitions(executable_tests PRIVATE
  KOLVAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
