// Build tool: turns a form's text description into the binary form stream
// the program carries as a resource. A file that the text names, as in
// Icon.Data = file('../resources/form.ico'), is read relative to the text's
// folder. With a third argument it also writes a make dependency file that
// names the text and every file it read, so the form is compiled again when
// one of them changes.
//   form_compiler main_form.form TFORM1.bin [TFORM1.bin.d]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "form_stream/form_stream.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::vector<std::uint8_t>> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

bool WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A path as make reads it in a rule: blanks, '#' and '$' escaped.
std::string ForMake(const fs::path& path) {
  std::string out;
  for (char c : fs::absolute(path).lexically_normal().string()) {
    if (c == ' ' || c == '\t' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: form_compiler FORM_TEXT STREAM_OUT [DEPFILE_OUT]\n";
    return 2;
  }
  const fs::path text_path = argv[1];
  const std::optional<std::vector<std::uint8_t>> text = ReadBytes(text_path);
  if (!text) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }

  std::vector<fs::path> files_read;
  const kolvar::form_stream::FileReader read_file = [&](const std::string& name) {
    files_read.push_back(text_path.parent_path() / fs::u8path(name));
    return ReadBytes(files_read.back());
  };
  const kolvar::form_stream::ReadResult parsed =
      kolvar::form_stream::ParseFormText(std::string(text->begin(), text->end()), read_file);
  if (!parsed.form) {
    std::cerr << argv[1] << ": " << parsed.error << "\n";
    return 1;
  }

  const kolvar::form_stream::WriteResult written =
      kolvar::form_stream::WriteFormStream(*parsed.form);
  if (!written.stream) {
    std::cerr << argv[1] << ": " << written.error << "\n";
    return 1;
  }
  const std::vector<std::uint8_t>& stream = *written.stream;
  if (!WriteBytes(argv[2], std::string(stream.begin(), stream.end()))) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  if (argc == 4) {
    std::string rule = ForMake(argv[2]) + ": " + ForMake(text_path);
    for (const fs::path& input : files_read) rule += " " + ForMake(input);
    if (!WriteBytes(argv[3], rule + "\n")) {
      std::cerr << argv[3] << ": cannot write\n";
      return 1;
    }
  }
  return 0;
}
