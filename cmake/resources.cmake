# The program's resources: manifest, main icon, version block and the stored
# main form, from a script CMake fills in with the project version and paths.
set(KOLVAR_RC ${CMAKE_BINARY_DIR}/kolvar.rc)
configure_file(${PROJECT_SOURCE_DIR}/resources/kolvar.rc.in ${KOLVAR_RC} @ONLY)
# windres reports no dependencies, so name the files it pulls in.
set_source_files_properties(${KOLVAR_RC} PROPERTIES OBJECT_DEPENDS
  "${PROJECT_SOURCE_DIR}/resources/kolvar.manifest;${PROJECT_SOURCE_DIR}/resources/kolvar.ico;${KOLVAR_FORM_STREAM}")
target_sources(Kolvar PRIVATE ${KOLVAR_RC})
