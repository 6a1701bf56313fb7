# Windows build: the program itself, the Win32 binding, and the tests that
# run under Wine (CTest starts them through the cross-compiling emulator).

enable_language(RC)

# Only system DLLs may be imported: the C++ and thread runtimes go in statically.
set(KOLVAR_STATIC_LINK -static -static-libgcc -static-libstdc++)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_library(kolvar_win32 STATIC removal/win32_file_system.cpp)
target_link_libraries(kolvar_win32 PUBLIC kolvar_removal)

# The stand-in for the desktop framework: units, application object, forms.
add_library(kolvar_framework STATIC
  framework/classes.cpp
  framework/forms.cpp
  framework/form_reader.cpp
  framework/graphics.cpp
  framework/units.cpp)
target_link_libraries(kolvar_framework PUBLIC kolvar_form_stream ole32)

# The form compiler runs on the build machine, so it is built with the host's
# own compiler, apart from the cross build.
find_program(KOLVAR_HOST_CXX NAMES g++ c++ REQUIRED)
set(KOLVAR_FORM_COMPILER ${CMAKE_BINARY_DIR}/host-tools/form_compiler)
set(KOLVAR_FORM_COMPILER_SOURCES
  ${PROJECT_SOURCE_DIR}/tools/form_compiler.cpp
  ${PROJECT_SOURCE_DIR}/framework/form_stream.cpp
  ${PROJECT_SOURCE_DIR}/framework/form_text.cpp)
add_custom_command(OUTPUT ${KOLVAR_FORM_COMPILER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
  COMMAND ${KOLVAR_HOST_CXX} -std=c++17 -O2 -I${PROJECT_SOURCE_DIR}
          ${KOLVAR_FORM_COMPILER_SOURCES} -o ${KOLVAR_FORM_COMPILER}
  DEPENDS ${KOLVAR_FORM_COMPILER_SOURCES} ${PROJECT_SOURCE_DIR}/framework/form_stream.h
  COMMENT "Building the form compiler for the build machine")

# kolvar_compile_form(<text> <stream>): a stored form for a resource script.
function(kolvar_compile_form text stream)
  add_custom_command(OUTPUT ${stream}
    COMMAND ${KOLVAR_FORM_COMPILER} ${text} ${stream}
    DEPENDS ${KOLVAR_FORM_COMPILER} ${text}
    COMMENT "Compiling form ${text}")
endfunction()

set(KOLVAR_FORM_STREAM ${CMAKE_BINARY_DIR}/TFORM1.bin)
kolvar_compile_form(${PROJECT_SOURCE_DIR}/shell/main_form.form ${KOLVAR_FORM_STREAM})

add_executable(Kolvar WIN32 shell/main.cpp shell/main_form.cpp shell/terminate_handler.cpp
  ${KOLVAR_FORM_STREAM})
target_link_libraries(Kolvar PRIVATE kolvar_framework kolvar_win32)
target_compile_options(Kolvar PRIVATE -municode)
# GUI subsystem, version 5.0, so no console ever opens and old systems load it.
target_link_options(Kolvar PRIVATE ${KOLVAR_STATIC_LINK} -municode -s
  -Wl,--subsystem,windows:5.0 -Wl,--gc-sections)

# GoogleTest from the source Debian ships, built with this cross compiler.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(kolvar_win_test_support STATIC tests/win/temp_folder.cpp)
target_link_libraries(kolvar_win_test_support PUBLIC kolvar_win32 GTest::gtest)

function(kolvar_win_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE kolvar_win_test_support GTest::gtest_main)
  target_link_options(${name} PRIVATE ${KOLVAR_STATIC_LINK})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# The framework in-process, with form classes of the tests' own.
set(KOLVAR_TEST_FORMS_DIR ${CMAKE_BINARY_DIR}/test-forms)
set(KOLVAR_TEST_FORM_STREAMS)
foreach(form probe_form failing_form scaled_form bad_property_form bad_method_form)
  string(REPLACE "_" "" class ${form})
  string(TOUPPER "T${class}" resource)
  kolvar_compile_form(${PROJECT_SOURCE_DIR}/tests/win/forms/${form}.form
                      ${KOLVAR_TEST_FORMS_DIR}/${resource}.bin)
  list(APPEND KOLVAR_TEST_FORM_STREAMS ${KOLVAR_TEST_FORMS_DIR}/${resource}.bin)
endforeach()
set(FORMS_DIR ${KOLVAR_TEST_FORMS_DIR})
configure_file(tests/win/forms/test_forms.rc.in ${KOLVAR_TEST_FORMS_DIR}/test_forms.rc @ONLY)
set_source_files_properties(${KOLVAR_TEST_FORMS_DIR}/test_forms.rc PROPERTIES
  OBJECT_DEPENDS "${KOLVAR_TEST_FORM_STREAMS}")
kolvar_win_test(framework_tests tests/win/framework_test.cpp
  ${KOLVAR_TEST_FORMS_DIR}/test_forms.rc ${KOLVAR_TEST_FORM_STREAMS})
target_link_libraries(framework_tests PRIVATE kolvar_framework)

kolvar_win_test(win32_binding_tests tests/win/win32_file_system_test.cpp)
kolvar_win_test(end_to_end_tests tests/win/end_to_end_test.cpp)
add_dependencies(end_to_end_tests Kolvar)

# The executable's resources (manifest, version block, icons) and their tests.
include(cmake/resources.cmake OPTIONAL)
if(KOLVAR_RC)
  set_property(SOURCE ${KOLVAR_RC} APPEND PROPERTY OBJECT_DEPENDS ${KOLVAR_FORM_STREAM})
endif()
# Under Xvfb with Wine's X11 driver: no window of the program is ever mapped.
include(cmake/visibility_test.cmake OPTIONAL)
