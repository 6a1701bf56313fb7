// A built Kolvar.exe's resources, read back through the same APIs Explorer,
// the loader and Event Viewer use: the manifest, the main icon, the stored
// main form and the message table; and the icon files in the source tree
// they come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "form_stream/form_stream.h"
#include "removal/event_log_policy.h"
#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "tests/win/pe_image.h"
#include "win32/unique_handle.h"

namespace kolvar::test {
namespace {

// A file of the source tree, which the build copies into data\ beside the
// tests (under the same relative name), so the check runs wherever they do.
std::wstring SourcePath(const std::wstring& relative) {
  return BesideThisProgram(L"data\\" + relative);
}

// The RT_* macros follow UNICODE, which this build does not define.
const wchar_t* const kIconType = MAKEINTRESOURCEW(3);
const wchar_t* const kGroupIconType = MAKEINTRESOURCEW(14);
const wchar_t* const kManifestType = MAKEINTRESOURCEW(24);
const wchar_t* const kRawDataType = MAKEINTRESOURCEW(10);  // RT_RCDATA, the stored form

win32::ScopedModule LoadKolvarAsData() {
  win32::ScopedModule module(::LoadLibraryExW(
      KolvarPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) {
    throw std::runtime_error("LoadLibraryExW failed: " + std::to_string(::GetLastError()));
  }
  return module;
}

Bytes Resource(HMODULE module, const wchar_t* name, const wchar_t* type) {
  HRSRC found = ::FindResourceW(module, name, type);
  if (!found) throw std::runtime_error("resource missing");
  HGLOBAL loaded = ::LoadResource(module, found);
  const auto* data = static_cast<const unsigned char*>(::LockResource(loaded));
  if (!data) throw std::runtime_error("resource not loaded");
  return Bytes(data, data + ::SizeofResource(module, found));
}

BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
  reinterpret_cast<std::vector<std::wstring>*>(names)->push_back(
      IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
  return TRUE;
}

// Names as "#id" for numbered resources.
std::vector<std::wstring> ResourceNames(HMODULE module, const wchar_t* type) {
  std::vector<std::wstring> names;
  ::EnumResourceNamesW(module, type, AddName, reinterpret_cast<LONG_PTR>(&names));
  return names;
}

// Element names in document order, namespace prefixes dropped.
std::vector<std::string> ElementNames(const std::string& xml) {
  std::vector<std::string> names;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    if (at + 1 >= xml.size() || std::strchr("?!/", xml[at + 1])) continue;
    const size_t end = xml.find_first_of(" \t\r\n/>", at + 1);
    std::string name = xml.substr(at + 1, end - at - 1);
    names.push_back(name.substr(name.find(':') + 1));
  }
  return names;
}

TEST(ExecutableResources, ManifestAsksForCommonControls6AndNoElevation) {
  const auto module = LoadKolvarAsData();
  EXPECT_EQ(ResourceNames(module.get(), kManifestType), std::vector<std::wstring>{L"#1"});

  const Bytes data = Resource(module.get(), MAKEINTRESOURCEW(1), kManifestType);
  std::string xml(data.begin(), data.end());
  for (char& c : xml) {
    if (c == '\'') c = '"';
  }

  for (const char* attribute :
       {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
        "level=\"asInvoker\"", "uiAccess=\"false\""}) {
    EXPECT_NE(xml.find(attribute), std::string::npos) << attribute;
  }
  // The dependency and the execution level, and nothing else.
  const std::vector<std::string> expected = {
      "assembly",  "dependency", "dependentAssembly",   "assemblyIdentity",
      "trustInfo", "security",   "requestedPrivileges", "requestedExecutionLevel"};
  EXPECT_EQ(ElementNames(xml), expected);
  EXPECT_EQ(Lower(xml).find("compatibility"), std::string::npos);
  EXPECT_EQ(Lower(xml).find("dpiaware"), std::string::npos);  // and dpiAwareness
}

TEST(ExecutableResources, StoredMainFormHoldsItsPropertiesInOrder) {
  const auto module = LoadKolvarAsData();
  const Bytes stream = Resource(module.get(), L"TFORM1", kRawDataType);
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), "TPF0");
  const form_stream::ReadResult read = form_stream::ReadFormStream(stream.data(), stream.size());
  ASSERT_TRUE(read.form) << read.error;
  EXPECT_EQ(read.form->class_name, "TForm1");
  EXPECT_EQ(read.form->object_name, "Form1");
  EXPECT_TRUE(read.form->children.empty());

  const Bytes icon = ReadFileBytes(SourcePath(L"resources/form.ico"));
  ASSERT_EQ(icon.size(), 2462u);
  using form_stream::Ident;
  const std::vector<form_stream::Property> expected = {
      {"Left", 0},
      {"Top", 0},
      {"Caption", u"Kolvar 1.1"},
      {"ClientHeight", 25},
      {"ClientWidth", 187},
      {"Color", Ident{"clBtnFace"}},
      {"Font.Charset", Ident{"DEFAULT_CHARSET"}},
      {"Font.Color", Ident{"clWindowText"}},
      {"Font.Height", -11},
      {"Font.Name", u"Tahoma"},
      {"Font.Style", form_stream::Set{}},
      {"Icon.Data", form_stream::Binary{std::vector<std::uint8_t>(icon.begin(), icon.end())}},
      {"OldCreateOrder", false},
      {"OnCreate", Ident{"FormCreate"}},
      {"PixelsPerInch", 96},
      {"TextHeight", 13},
  };
  ASSERT_EQ(read.form->properties.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(read.form->properties[i].name, expected[i].name) << "property " << i;
    EXPECT_TRUE(read.form->properties[i] == expected[i]) << expected[i].name;
  }
}

constexpr size_t kMainIconSize = 48;
constexpr size_t kMainIconImageBytes =
    sizeof(BITMAPINFOHEADER) + kMainIconSize * kMainIconSize * 4 + kMainIconSize * 8;

TEST(ExecutableResources, MainIconIsTheOne48PixelImageFromTheSourceTree) {
  const auto module = LoadKolvarAsData();
  // Group icon directory: three WORDs, then 14-byte entries ending in the RT_ICON id.
  const Bytes group = Resource(module.get(), L"MAINICON", kGroupIconType);
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(Read<WORD>(group, 0), 0);
  EXPECT_EQ(Read<WORD>(group, 2), 1);
  EXPECT_EQ(Read<WORD>(group, 4), 1);
  EXPECT_EQ(group[6], kMainIconSize);
  EXPECT_EQ(group[7], kMainIconSize);
  EXPECT_EQ(Read<WORD>(group, 10), 1);   // planes
  EXPECT_EQ(Read<WORD>(group, 12), 32);  // bits per pixel
  EXPECT_EQ(Read<DWORD>(group, 14), kMainIconImageBytes);

  const Bytes image = Resource(module.get(), MAKEINTRESOURCEW(Read<WORD>(group, 18)), kIconType);
  ASSERT_EQ(image.size(), kMainIconImageBytes);
  const auto header = Read<BITMAPINFOHEADER>(image, 0);
  EXPECT_EQ(header.biWidth, 48);
  EXPECT_EQ(header.biHeight, 96);
  EXPECT_EQ(header.biBitCount, 32);

  const Bytes file = ReadFileBytes(SourcePath(L"resources/kolvar.ico"));
  EXPECT_TRUE(file.size() == 22 + image.size() &&
              std::equal(image.begin(), image.end(), file.begin() + 22))
      << "the embedded icon is not resources/kolvar.ico";
}

// Event Viewer shows an event's text from the message its ID names in the
// source's message file, here the program: every decision's message is the
// event's one string, the trace line, as it is.
TEST(ExecutableResources, MessageTableShowsEveryDecisionsEventAsItsTraceLine) {
  const auto module = LoadKolvarAsData();
  const wchar_t* const line = L"Kolvar: removed; command line: k.exe a.txt";
  const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(line)};
  for (int outcome = 0; outcome <= static_cast<int>(Outcome::kNotRemoved); ++outcome) {
    const DWORD id = EventId(static_cast<Outcome>(outcome));
    wchar_t text[256] = {};
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module.get(),
                         id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 256,
                         reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    EXPECT_EQ(std::wstring(text, length), std::wstring(line) + L"\r\n")
        << "event ID " << id << ": error " << ::GetLastError();
  }
}

TEST(IconFiles, EachHoldsOne32BitImageOfItsSize) {
  const struct {
    const wchar_t* file;
    size_t pixels;  // width and height
    size_t bytes;   // whole file
  } cases[] = {
      {L"resources/kolvar.ico", 48, 6 + 16 + 40 + 48 * 48 * 4 + 48 * 8},
      {L"resources/form.ico", 24, 2462},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.file));
    const Bytes icon = ReadFileBytes(SourcePath(c.file));
    ASSERT_EQ(icon.size(), c.bytes);
    EXPECT_EQ(Read<WORD>(icon, 0), 0);
    EXPECT_EQ(Read<WORD>(icon, 2), 1);  // icon, not cursor
    EXPECT_EQ(Read<WORD>(icon, 4), 1);  // one image
    EXPECT_EQ(icon[6], c.pixels);
    EXPECT_EQ(icon[7], c.pixels);
    EXPECT_EQ(Read<WORD>(icon, 12), 32);
    EXPECT_EQ(Read<DWORD>(icon, 14), c.bytes - 22);
    EXPECT_EQ(Read<DWORD>(icon, 18), 22u);
    const auto header = Read<BITMAPINFOHEADER>(icon, 22);
    EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(header.biWidth, static_cast<LONG>(c.pixels));
    EXPECT_EQ(header.biHeight, static_cast<LONG>(2 * c.pixels));  // colour plus mask
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  }
}

}  // namespace
}  // namespace kolvar::test
