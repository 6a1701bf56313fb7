// qualify --msi FILE: the fleet's path with a Kolvar MSI, run by msiexec as
// a deployment tool runs it: installed (the other checks then run on the
// installed program), upgraded by a newer copy of itself, refused over that
// newer one, and uninstalled, leaving nothing of ours. Needs an elevated
// run: the MSIs install per machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/qualification.h"

namespace kolvar::check {

struct MsiInstall {
  std::u16string msi;      // FILE, full path
  std::u16string logs;     // where msiexec's logs go: beside the report
  std::u16string scratch;  // where the newer copy is made
  bool installed = false;  // by MS-02: the later checks have something to remove
  std::u16string folder;   // where that architecture's MSI installs
  std::u16string program;  // folder\Kolvar.exe
};

// MS-01 (no Kolvar MSI is installed: else the rest is refused), MS-02
// (msiexec /i) and MS-03 (the program, one Apps & Features entry, the
// event source); each skipped with the reason where this run is not elevated.
std::vector<Check> MsiInstallChecks(MsiInstall& msi);

// The program under test is the installed one: the path the other checks ran.
Check ProgramIsInstalled(const MsiInstall& msi, const std::u16string& program_under_test);

// MS-05 (a newer copy upgrades it), MS-06 (FILE is refused over that),
// MS-07 (uninstalled, nothing of ours left); skipped where MS-02 installed nothing.
std::vector<Check> MsiUpgradeChecks(MsiInstall& msi);

// msiexec OPTION "TARGET" /qn /l*v "LOG", as a deployment tool runs it:
// its whole exit code, or nothing where it did not start or end.
std::optional<unsigned long> Msiexec(const std::u16string& option, const std::u16string& target,
                                     const std::u16string& log);

// A copy of `msi` with `queries` (SQL on its tables) applied and a new
// product code and package code, so that Windows Installer takes it for
// another package; false, with why, where it could not be made.
bool CopyMsiWith(const std::u16string& msi, const std::u16string& copy,
                 const std::vector<std::u16string>& queries, std::string& why);

}  // namespace kolvar::check
