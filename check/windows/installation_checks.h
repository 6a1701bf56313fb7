// qualify's installation checks (IQ): which Kolvar.exe is under test, and
// that it is the release's, signed where signed, fit for this Windows, its
// event source registered and the policy read.
#pragma once

#include <string>
#include <vector>

#include "check/qualification.h"

namespace kolvar::check {

// The release KolvarCheck belongs to, as the build gives it: "1.0.0.0".
extern const char kReleaseVersion[];

// Where the MSI registers the event source, under HKLM.
extern const wchar_t kEventSourceKey[];

struct ProgramUnderTest {
  std::u16string path;
  std::string found_by;
  bool installed = false;  // by the MSI
};

// The one given with --program (`given` not empty), else the one the MSI
// installed, else the one beside KolvarCheck.exe.
ProgramUnderTest FindProgram(const std::u16string& given);

// The Kolvar.exe the MSI installed, found by upgrade code; nothing where no
// Kolvar MSI is installed.
std::optional<std::u16string> InstalledProgram();

// The product codes of every installed Kolvar MSI (one upgrade code for all).
std::vector<std::u16string> KolvarProducts();

struct Installation {
  std::string program_sha256;
  std::string sums_sha256;  // the kit's SHA256SUMS, where found
};

// IQ-01 to IQ-07; only IQ-01 where the program is not there.
std::vector<Check> InstallationChecks(const ProgramUnderTest& program, Installation& installation);

}  // namespace kolvar::check
