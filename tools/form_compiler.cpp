// Build tool: turns a form's text description into the binary form stream
// the program carries as a resource.
//   form_compiler main_form.form TFORM1.bin
#include <fstream>
#include <iostream>
#include <iterator>

#include "framework/form_stream.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: form_compiler FORM_TEXT STREAM_OUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const kolvar::form_stream::ReadResult parsed = kolvar::form_stream::ParseFormText(text);
  if (!parsed.form) {
    std::cerr << argv[1] << ": " << parsed.error << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> stream = kolvar::form_stream::WriteFormStream(*parsed.form);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  if (!out) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
