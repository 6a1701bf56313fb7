# The Windows tests, run under Wine. Each test's name ends in the
# architecture it runs as (x86, x64). Where this machine cannot run 32-bit
# programs, the Wine wrapper ends a 32-bit test with exit code 77 and says
# why, and CTest reports the test as skipped.

# Wine shows the Unix root as drive Z:; the tests normalise the slashes.
set(KOLVAR_EXE_ENV "KOLVAR_EXE=Z:${KOLVAR_PROGRAM_UNDER_TEST}")

# GoogleTest from its source (Debian ships it), built with this cross compiler.
set(KOLVAR_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source tree")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${KOLVAR_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(kolvar_win_test_support STATIC tests/win/temp_folder.cpp)
kolvar_own_target(kolvar_win_test_support)
target_link_libraries(kolvar_win_test_support PUBLIC kolvar_win32 GTest::gtest)

# kolvar_wine_test(<test> <program> [ENV var=value...]): runs <program>, a
# target or a file, under Wine.
function(kolvar_wine_test test program)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "ENV")
  if(TARGET ${program})
    add_test(NAME ${test} COMMAND ${program})  # CMake puts the emulator first
  else()
    add_test(NAME ${test} COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${program})
  endif()
  set_tests_properties(${test} PROPERTIES
    TIMEOUT 600
    SKIP_RETURN_CODE 77
    ENVIRONMENT "${KOLVAR_EXE_ENV};${ARG_ENV}")
endfunction()

# kolvar_win_test(<name> <sources>...): a GoogleTest program, run as <name>_<arch>.
function(kolvar_win_test name)
  add_executable(${name} ${ARGN})
  kolvar_own_target(${name})
  target_link_libraries(${name} PRIVATE kolvar_win_test_support GTest::gtest_main)
  target_link_options(${name} PRIVATE ${KOLVAR_STATIC_LINK})
  kolvar_wine_test(${name}_${KOLVAR_ARCH} ${name})
endfunction()

# The framework in-process, with form classes of the tests' own and the
# program's own stored main form. The resource script is written from this
# one list.
set(KOLVAR_TEST_FORMS_DIR ${CMAKE_BINARY_DIR}/test-forms)
set(KOLVAR_TEST_FORM_STREAMS)
set(KOLVAR_TEST_FORMS_RC "// Stored forms of the tests' form classes and of the main form.\n")
foreach(form probe_form failing_form scaled_form bad_property_form bad_method_form halting_form
        main_form)
  if(form STREQUAL main_form)
    set(text ${PROJECT_SOURCE_DIR}/shell/main_form.form)
    set(resource TFORM1)
  else()
    set(text ${PROJECT_SOURCE_DIR}/tests/win/forms/${form}.form)
    string(REPLACE "_" "" class ${form})
    string(TOUPPER "T${class}" resource)
  endif()
  set(stream ${KOLVAR_TEST_FORMS_DIR}/${resource}.bin)
  kolvar_compile_form(${text} ${stream})
  list(APPEND KOLVAR_TEST_FORM_STREAMS ${stream})
  string(APPEND KOLVAR_TEST_FORMS_RC "${resource} RCDATA \"${stream}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${KOLVAR_TEST_FORMS_DIR}/test_forms.rc CONTENT "${KOLVAR_TEST_FORMS_RC}")
set_source_files_properties(${KOLVAR_TEST_FORMS_DIR}/test_forms.rc PROPERTIES
  OBJECT_DEPENDS "${KOLVAR_TEST_FORM_STREAMS}")
# The program's entry runs here with a main form class of the test's own.
kolvar_win_test(framework_tests tests/win/framework_test.cpp shell/main.cpp
  ${KOLVAR_TEST_FORMS_DIR}/test_forms.rc ${KOLVAR_TEST_FORM_STREAMS})
target_link_libraries(framework_tests PRIVATE kolvar_framework)
# The same tests started from a folder whose path is longer than MAX_PATH: the
# application's Title, which it takes from the program's own path, is still
# the program's name.
string(REPEAT "folder_deeper_than_the_classic_path_limit/" 7 long_folder)
set(long_copy ${CMAKE_BINARY_DIR}/long-path/${long_folder}framework_tests.exe)
add_custom_command(TARGET framework_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:framework_tests> ${long_copy})
# (gtest starts a death test's child by the program's path, which it reads
# into a MAX_PATH buffer: those tests run from the build folder only.)
kolvar_wine_test(framework_tests_long_path_${KOLVAR_ARCH} ${long_copy}
  ENV "GTEST_FILTER=-*DeathTest.*")

# The program's main form class in-process, from the file Kolvar.exe is built from.
kolvar_win_test(main_form_tests tests/win/main_form_test.cpp shell/main_form.cpp
  ${KOLVAR_TEST_FORMS_DIR}/test_forms.rc ${KOLVAR_TEST_FORM_STREAMS})
target_link_libraries(main_form_tests PRIVATE kolvar_framework)

kolvar_win_test(win32_binding_tests tests/win/win32_file_system_test.cpp
  tests/win/unique_handle_test.cpp)
target_link_libraries(win32_binding_tests PRIVATE gdi32)
kolvar_win_test(end_to_end_tests tests/win/end_to_end_test.cpp)

# A DLL that leaves a file beside itself when a process loads it: planted
# under system DLLs' names, it shows where a program takes them from.
add_library(kolvar_marker SHARED tests/win/marker_dll.cpp)
kolvar_own_target(kolvar_marker)
set_target_properties(kolvar_marker PROPERTIES PREFIX "")
target_link_options(kolvar_marker PRIVATE ${KOLVAR_STATIC_LINK})
# The DLL search step in a process of its own, which lies beside the marker
# planted as msimg32.dll.
set(KOLVAR_PLANTED_DIR ${CMAKE_BINARY_DIR}/planted)
kolvar_win_test(dll_search_tests tests/win/dll_search_test.cpp)
set_target_properties(dll_search_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KOLVAR_PLANTED_DIR})
add_dependencies(dll_search_tests kolvar_marker)
add_custom_command(TARGET dll_search_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kolvar_marker> ${KOLVAR_PLANTED_DIR}/msimg32.dll)
# The program end to end plants the marker under every name it loads.
add_dependencies(end_to_end_tests kolvar_marker)
set_property(TEST end_to_end_tests_${KOLVAR_ARCH} APPEND PROPERTY ENVIRONMENT
  "KOLVAR_MARKER_DLL=Z:$<TARGET_FILE:kolvar_marker>" "GTEST_FILTER=-EndToEndWithoutWindows.*")
# The program where no window can be created: a Wine prefix of its own whose
# X11 driver finds no display. (The tests above run where windows can be
# made: Wine takes its graphics driver per prefix, so this cannot be a row
# of their table.)
kolvar_wine_test(end_to_end_tests_no_window_${KOLVAR_ARCH} end_to_end_tests ENV
  "KOLVAR_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-no-window" "KOLVAR_WINE_GRAPHICS=x11"
  "DISPLAY=" "KOLVAR_EXPECT_NO_WINDOW=1" "GTEST_FILTER=EndToEndWithoutWindows.*")

# The executable file as Windows reads it. Only the shipped programs (built
# by a product tree) are held to the table of allowed imports.
kolvar_win_test(executable_tests tests/win/executable_test.cpp)
target_link_libraries(executable_tests PRIVATE version kolvar_form_stream)
target_compile_definitions(executable_tests PRIVATE KOLVAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set(KOLVAR_SHIPPED $<BOOL:${KOLVAR_PROGRAM}>)
set_property(TEST executable_tests_${KOLVAR_ARCH} APPEND PROPERTY ENVIRONMENT
  "KOLVAR_EXPECT_ARCH=${KOLVAR_ARCH}" "KOLVAR_SHIPPED=${KOLVAR_SHIPPED}")
if(KOLVAR_PROGRAM_X86 AND NOT KOLVAR_ARCH STREQUAL x86)
  # Reading a file needs no 32-bit code: the 32-bit program is checked here.
  kolvar_wine_test(executable_tests_x86 executable_tests ENV
    "KOLVAR_EXE=Z:${KOLVAR_PROGRAM_X86}" "KOLVAR_EXPECT_ARCH=x86" "KOLVAR_SHIPPED=1")
endif()

if(NOT KOLVAR_PROGRAM)
  add_dependencies(end_to_end_tests Kolvar)
  add_dependencies(executable_tests Kolvar)
endif()

include(cmake/visibility_test.cmake)
