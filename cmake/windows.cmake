# Windows trees. A product tree (KOLVAR_TESTS off) builds Kolvar.exe; a test
# tree builds the tests that run under Wine (CTest starts them through the
# toolchain's cross-compiling emulator) against KOLVAR_PROGRAM, or against a
# Kolvar.exe of its own when that is empty.
enable_language(RC)

# Only system DLLs may be imported: the C++ runtime goes in statically.
set(KOLVAR_STATIC_LINK -static -static-libgcc -static-libstdc++)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The architecture as the tests and the release name it, and the first
# system version of that architecture, which the program's header asks for.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KOLVAR_ARCH x64)
  set(KOLVAR_SUBSYSTEM_VERSION 5.2)
else()
  set(KOLVAR_ARCH x86)
  set(KOLVAR_SUBSYSTEM_VERSION 5.0)
endif()

set(KOLVAR_PROGRAM "" CACHE FILEPATH
  "A Kolvar.exe built by a product tree, for the tests to start; empty builds one here")
set(KOLVAR_PROGRAM_X86 "" CACHE FILEPATH
  "A 32-bit Kolvar.exe whose file the executable tests also check (they only read it)")

add_library(kolvar_win32 STATIC removal/win32_file_system.cpp)
kolvar_own_target(kolvar_win32)
target_link_libraries(kolvar_win32 PUBLIC kolvar_removal)

# The stand-in for the desktop framework: units, application object, forms.
add_library(kolvar_framework STATIC
  framework/classes.cpp
  framework/forms.cpp
  framework/form_properties.cpp
  framework/graphics.cpp
  framework/units.cpp)
kolvar_own_target(kolvar_framework)
target_link_libraries(kolvar_framework PUBLIC kolvar_form_stream ole32 gdi32 user32)

include(cmake/form_compiler.cmake)

# kolvar_unicode_program(<target>): a program whose entry is wWinMain,
# statically linked.
function(kolvar_unicode_program target)
  target_compile_options(${target} PRIVATE -municode)
  target_link_options(${target} PRIVATE ${KOLVAR_STATIC_LINK} -municode)
endfunction()

if(NOT KOLVAR_PROGRAM)
  set(KOLVAR_FORM_STREAM ${CMAKE_BINARY_DIR}/TFORM1.bin)
  kolvar_compile_form(${PROJECT_SOURCE_DIR}/shell/main_form.form ${KOLVAR_FORM_STREAM})

  add_executable(Kolvar WIN32 shell/main.cpp shell/main_form.cpp shell/terminate_handler.cpp
    ${KOLVAR_FORM_STREAM})
  kolvar_own_target(Kolvar)
  target_link_libraries(Kolvar PRIVATE kolvar_framework kolvar_win32)
  kolvar_unicode_program(Kolvar)
  # GUI subsystem, so no console ever opens, for the first system version of
  # the architecture; stripped, unused sections dropped. Reproducible: no
  # link time in the header (and source paths written relative, below).
  set(KOLVAR_PROGRAM_LINK -s -Wl,--subsystem,windows:${KOLVAR_SUBSYSTEM_VERSION}
    -Wl,--gc-sections -Wl,--no-insert-timestamp)
  target_link_options(Kolvar PRIVATE ${KOLVAR_PROGRAM_LINK})
  foreach(part Kolvar kolvar_framework kolvar_form_stream kolvar_win32 kolvar_removal)
    target_compile_options(${part} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
  endforeach()
  include(cmake/resources.cmake)

  # The benchmark's programs: the floors Kolvar is compared with, the
  # desktop-like launcher that times them, and the kept-alive session. Built
  # with the program's own compiler and link flags, only when tools/bench.sh
  # asks for them.
  add_executable(empty_exit WIN32 EXCLUDE_FROM_ALL tools/bench/empty_exit.cpp)
  kolvar_own_target(empty_exit)
  target_compile_options(empty_exit PRIVATE -fno-exceptions -fno-asynchronous-unwind-tables)
  if(KOLVAR_ARCH STREQUAL x86)
    set(KOLVAR_EMPTY_ENTRY _EmptyExitEntry@0)
  else()
    set(KOLVAR_EMPTY_ENTRY EmptyExitEntry)
  endif()
  target_link_options(empty_exit PRIVATE -s -nostartfiles -nostdlib -Wl,-e,${KOLVAR_EMPTY_ENTRY}
    -Wl,--subsystem,windows:${KOLVAR_SUBSYSTEM_VERSION})
  target_link_libraries(empty_exit PRIVATE kernel32)
  set(KOLVAR_BENCH_PROGRAMS hidden_window_floor startup_floor desktop_launcher keep_session)
  foreach(program ${KOLVAR_BENCH_PROGRAMS})
    add_executable(${program} WIN32 EXCLUDE_FROM_ALL tools/bench/${program}.cpp)
    kolvar_own_target(${program})
    kolvar_unicode_program(${program})
    target_link_options(${program} PRIVATE ${KOLVAR_PROGRAM_LINK})
    target_link_libraries(${program} PRIVATE ole32)
  endforeach()
  add_custom_target(bench_programs DEPENDS empty_exit ${KOLVAR_BENCH_PROGRAMS})

  set(KOLVAR_PROGRAM_UNDER_TEST $<TARGET_FILE:Kolvar>)
else()
  set(KOLVAR_PROGRAM_UNDER_TEST ${KOLVAR_PROGRAM})
endif()

if(KOLVAR_TESTS)
  include(cmake/windows_tests.cmake)
endif()
