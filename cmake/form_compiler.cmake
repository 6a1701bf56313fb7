# The form compiler turns a form's text into the stream a program carries as
# a resource. It runs on the build machine, so the host's own compiler builds
# it, once per tree, as a target of its own that every stored form depends on.
find_program(KOLVAR_HOST_CXX NAMES g++ c++ REQUIRED)
set(KOLVAR_FORM_COMPILER ${CMAKE_BINARY_DIR}/host-tools/form_compiler)
set(KOLVAR_FORM_COMPILER_SOURCES
  ${PROJECT_SOURCE_DIR}/tools/form_compiler.cpp ${KOLVAR_FORM_STREAM_SOURCES})
add_custom_command(OUTPUT ${KOLVAR_FORM_COMPILER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
  COMMAND ${KOLVAR_HOST_CXX} -std=c++17 -O2 -Wall -Wextra -I${PROJECT_SOURCE_DIR}
          ${KOLVAR_FORM_COMPILER_SOURCES} -o ${KOLVAR_FORM_COMPILER}
  DEPENDS ${KOLVAR_FORM_COMPILER_SOURCES} ${PROJECT_SOURCE_DIR}/framework/form_stream.h
          ${PROJECT_SOURCE_DIR}/framework/utf8.h
  COMMENT "Building the form compiler for the build machine"
  VERBATIM)
add_custom_target(form_compiler DEPENDS ${KOLVAR_FORM_COMPILER})

# kolvar_compile_form(<text> <stream>): a stored form for a resource script.
# Naming the target orders the build; naming the file re-runs the form when
# the compiler changes; the dependency file names the files the text reads.
function(kolvar_compile_form text stream)
  add_custom_command(OUTPUT ${stream}
    COMMAND ${KOLVAR_FORM_COMPILER} ${text} ${stream} ${stream}.d
    DEPENDS form_compiler ${KOLVAR_FORM_COMPILER} ${text}
    DEPFILE ${stream}.d
    COMMENT "Compiling form ${text}"
    VERBATIM)
endfunction()
