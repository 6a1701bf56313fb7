# kolvar_compile_form(<text> <stream>): a stored form for a resource script,
# compiled on the build machine by the form compiler (form_stream/form_compiler,
# whose target names the program it builds). Naming the target orders the
# build; naming the file re-runs the form when the compiler changes; the
# dependency file names the files the text reads.
function(kolvar_compile_form text stream)
  get_property(compiler TARGET form_compiler PROPERTY KOLVAR_PROGRAM_FILE)
  add_custom_command(OUTPUT ${stream}
    COMMAND ${compiler} ${text} ${stream} ${stream}.d
    DEPENDS form_compiler ${compiler} ${text}
    DEPFILE ${stream}.d
    COMMENT "Compiling form ${text}"
    VERBATIM)
endfunction()
