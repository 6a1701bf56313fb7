# Windows build: the program itself, the Win32 binding, and the tests that
# run under Wine (CTest starts them through the cross-compiling emulator).

# Only system DLLs may be imported: the C++ and thread runtimes go in statically.
set(KOLVAR_STATIC_LINK -static -static-libgcc -static-libstdc++)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_library(kolvar_win32 STATIC removal/win32_file_system.cpp)
target_link_libraries(kolvar_win32 PUBLIC kolvar_removal)

add_executable(Kolvar WIN32 shell/main.cpp)
target_link_libraries(Kolvar PRIVATE kolvar_win32)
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

kolvar_win_test(win32_binding_tests tests/win/win32_file_system_test.cpp)
kolvar_win_test(end_to_end_tests tests/win/end_to_end_test.cpp)
add_dependencies(end_to_end_tests Kolvar)

# The executable's resources (manifest, version block, icons) and their tests.
include(cmake/resources.cmake OPTIONAL)
# Under Xvfb with Wine's X11 driver: no window of the program is ever mapped.
include(cmake/visibility_test.cmake OPTIONAL)
