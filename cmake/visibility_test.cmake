# Kolvar under Xvfb with Wine's X11 driver: no window of it may ever be
# mapped. Two helpers: a control that does show a window, and a launcher that
# starts a program minimised or maximised, as a shortcut would.
foreach(helper show_window_probe launch_with_show)
  add_executable(${helper} WIN32 tests/visibility/${helper}.cpp)
  target_include_directories(${helper} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${helper} PRIVATE -municode)
  target_link_options(${helper} PRIVATE ${KOLVAR_STATIC_LINK} -municode)
endforeach()

# Run by bash, not through the Wine emulator: the script starts its own X
# server and Wine prefix.
add_test(NAME no_window_mapped
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/visibility/no_window_mapped.sh ${CMAKE_BINARY_DIR})
set_tests_properties(no_window_mapped PROPERTIES
  TIMEOUT 180
  REQUIRED_FILES "$<TARGET_FILE:Kolvar>;$<TARGET_FILE:show_window_probe>;$<TARGET_FILE:launch_with_show>")
