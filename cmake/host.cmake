# Native trees: the portable rules tested against the in-memory file system
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets.
if(KOLVAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "libFuzzer needs clang: configure with the fuzz preset")
  endif()
  # Coverage for the fuzzers in every library they link.
  target_compile_options(kolvar_sanitizers INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g -O1)
  target_link_options(kolvar_sanitizers INTERFACE -fsanitize=address,undefined)
  add_subdirectory(tests/fuzz)
else()
  set(KOLVAR_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_compile_options(kolvar_sanitizers INTERFACE ${KOLVAR_SANITIZE})
  target_link_options(kolvar_sanitizers INTERFACE ${KOLVAR_SANITIZE})
endif()

if(KOLVAR_TESTS)
  find_package(GTest REQUIRED)

  add_library(kolvar_fake_fs STATIC tests/support/fake_file_system.cpp)
  kolvar_own_target(kolvar_fake_fs)
  target_link_libraries(kolvar_fake_fs PUBLIC kolvar_removal)

  add_executable(host_tests
    tests/host/command_line_test.cpp
    tests/host/file_operations_test.cpp
    tests/host/removal_test.cpp
    tests/host/form_stream_test.cpp
    tests/host/utf8_test.cpp)
  kolvar_own_target(host_tests)
  target_link_libraries(host_tests PRIVATE kolvar_fake_fs kolvar_form_stream GTest::gtest_main)

  include(GoogleTest)
  gtest_discover_tests(host_tests)
endif()
