# Kolvar under Xvfb with Wine's X11 driver: no window of it may ever be
# mapped. Three helpers: a control that does show a window, a launcher that
# starts a program minimised or maximised, as a shortcut would, and a probe
# that ends through Kolvar's own terminate handler.
foreach(helper show_window_probe launch_with_show terminate_probe)
  add_executable(${helper} WIN32 tests/visibility/${helper}.cpp)
  kolvar_own_target(${helper})
  kolvar_unicode_program(${helper})
endforeach()
# The very file Kolvar.exe is built from.
target_sources(terminate_probe PRIVATE shell/terminate_handler.cpp)

# Run by bash, not through the Wine emulator: the script starts its own X
# server and Wine prefix.
set(test no_window_mapped_${KOLVAR_ARCH})
add_test(NAME ${test}
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/visibility/no_window_mapped.sh
          ${CMAKE_BINARY_DIR} ${KOLVAR_PROGRAM_UNDER_TEST})
set_tests_properties(${test} PROPERTIES
  TIMEOUT 240
  SKIP_RETURN_CODE 77
  REQUIRED_FILES "${KOLVAR_PROGRAM_UNDER_TEST};$<TARGET_FILE:show_window_probe>;$<TARGET_FILE:launch_with_show>;$<TARGET_FILE:terminate_probe>")
