# Native build: the portable rules tested against the in-memory file system,
# under AddressSanitizer and UndefinedBehaviorSanitizer.
find_package(GTest REQUIRED)

set(KOLVAR_SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_compile_options(kolvar_removal PRIVATE ${KOLVAR_SANITIZERS})
target_link_options(kolvar_removal PUBLIC ${KOLVAR_SANITIZERS})
target_compile_options(kolvar_form_stream PRIVATE ${KOLVAR_SANITIZERS})
target_link_options(kolvar_form_stream PUBLIC ${KOLVAR_SANITIZERS})

add_library(kolvar_fake_fs STATIC tests/support/fake_file_system.cpp)
target_link_libraries(kolvar_fake_fs PUBLIC kolvar_removal)
target_compile_options(kolvar_fake_fs PRIVATE ${KOLVAR_SANITIZERS})

add_executable(host_tests
  tests/host/command_line_test.cpp
  tests/host/file_operations_test.cpp
  tests/host/removal_test.cpp
  tests/host/form_stream_test.cpp)
target_compile_options(host_tests PRIVATE ${KOLVAR_SANITIZERS})
target_link_libraries(host_tests PRIVATE kolvar_fake_fs kolvar_form_stream GTest::gtest_main)

include(GoogleTest)
gtest_discover_tests(host_tests)
