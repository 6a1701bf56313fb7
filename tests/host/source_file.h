// A file of the source tree, read where it lies (KOLVAR_SOURCE_DIR, set by
// tests/host/CMakeLists.txt), for the tests that hold shipped text to the code.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace kolvar::test {

// `path` is relative to the source tree's root; a file that does not open
// fails the test and reads as empty.
inline std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(KOLVAR_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kolvar::test
