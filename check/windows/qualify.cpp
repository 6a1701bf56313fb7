#include "check/windows/qualify.h"

#include <algorithm>
#include <utility>

#include "check/explain.h"
#include "check/qualification.h"
#include "check/sha256.h"
#include "check/windows/console.h"
#include "check/windows/guide_command_checks.h"
#include "check/windows/installation_checks.h"
#include "check/windows/machine.h"
#include "check/windows/msi_checks.h"
#include "check/windows/operation_checks.h"
#include "check/windows/policy_checks.h"
#include "check/windows/scratch_folder.h"
#include "check/windows/where_it_runs.h"
#include "removal/windows/event_log.h"
#include "win32/windows_api.h"

namespace kolvar::check {
namespace {

using Text = std::u16string;

std::string U8(const Text& text) { return ToUtf8(text); }

const char kQualifyUsage[] =
    "Usage: KolvarCheck qualify [--program PATH] [--report FOLDER] [--policy] [--msi FILE]\r\n"
    "  Qualifies this machine: the installed (or given) Kolvar.exe's files, then what it\r\n"
    "  does, in a temporary folder of its own on %TEMP%'s volume and on each other local\r\n"
    "  fixed volume, its windows watched; writes the report as text and JSON into\r\n"
    "  FOLDER (by default the current folder). Exit code 0 only when nothing failed.\r\n"
    "  --policy (elevated): sets the event-log policy to 2, then 1, runs the program at\r\n"
    "    each and reads its events back; puts the policy back as it was.\r\n"
    "  --msi FILE (elevated, no Kolvar MSI installed): installs FILE, runs the checks on\r\n"
    "    the installed program, upgrades it with a newer copy, is refused over that, and\r\n"
    "    uninstalls; msiexec's logs go beside the report.";

// The MSI and its SHA-256, as the report names them.
std::string MsiFact(const Text& msi) {
  const auto bytes = ReadBytes(msi);
  return U8(msi) + (bytes ? ", SHA-256 " + Sha256Hex(*bytes) : std::string(", not readable"));
}

// Each case's report ID on a volume other than %TEMP%'s: "OQ-01 D:".
std::string OnVolume(std::string id, const Text& root) {
  return root.empty() ? id : id + " " + U8(root.substr(0, 2));
}

bool SameVolume(const Text& root, const Text& folder) {
  return folder.size() >= 3 && folder[1] == u':' && (folder[0] | 0x20) == (root[0] | 0x20);
}

// "Volume C:\\": "NTFS, local fixed; <use>": one fact per volume.
std::pair<std::string, std::string> VolumeFact(const Text& folder, const std::string& use) {
  const std::string volume = FileSystemOf(folder);  // "C:\\ NTFS, local fixed"
  const std::size_t space = volume.find(' ');
  return {"Volume " + volume.substr(0, space), volume.substr(space + 1) + "; " + use};
}

// The operation cases in a folder of their own at `folder`, on %TEMP%'s
// volume (`root` empty) or on another local fixed one; the folder removed
// afterwards. Says in `use` what happened there, for the report's facts.
void RunOnVolume(const Text& program, const Text& root, const Text& folder, Report& report,
                 std::string& use) {
  const std::string where = root.empty() ? "%TEMP%'s volume" : U8(root);
  if (!root.empty() && IsUnixRootUnderWine(root)) {
    report.checks.push_back({OnVolume("OQ", root), "The operation cases run on " + where + ".",
                             "None: under Wine this drive is the Unix root (/).",
                             "Nothing of KolvarCheck's is made there.",
                             "not run: under Wine " + where +
                                 " is the Unix root, where nothing "
                                 "of KolvarCheck's may go",
                             Verdict::kSkipped});
    use = "not used (under Wine, the Unix root)";
    return;
  }
  if (!::CreateDirectoryW(win32::Wide(folder), nullptr)) {
    const DWORD error = ::GetLastError();
    // %TEMP% must take a folder; another volume may be one this account
    // cannot write to, which is no fault of the program.
    report.checks.push_back({OnVolume("OQ", root), "The operation cases run on " + where + ".",
                             "Make " + U8(folder) + ".", "Made.",
                             "no folder could be made there (error " + std::to_string(error) + ")",
                             root.empty() ? Verdict::kFailed : Verdict::kSkipped});
    use = "not used: no folder could be made at its root (error " + std::to_string(error) + ")";
    return;
  }
  for (Check& check : OperationChecks(program, folder)) {
    check.id = OnVolume(check.id, root);
    report.checks.push_back(std::move(check));
  }
  RemoveTree(folder);
  const bool removed = ::GetFileAttributesW(win32::Wide(folder)) == INVALID_FILE_ATTRIBUTES;
  use = "the cases ran in " + U8(folder) + (removed ? ", removed afterwards" : ", left behind");
  if (!removed) {
    report.checks.push_back({OnVolume("OQ", root), "KolvarCheck removes its own folder.",
                             "Remove " + U8(folder) + " and everything in it.", "Gone.",
                             "still there", Verdict::kFailed});
  }
}

}  // namespace

int QualifyCommand(const std::vector<std::u16string>& args) {
  Text given;
  Text report_folder = FullPath(u".");
  bool policy = false;
  Text msi_file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == u"--program" && i + 1 < args.size()) {
      given = args[++i];
    } else if (args[i] == u"--report" && i + 1 < args.size()) {
      report_folder = FullPath(args[++i]);
    } else if (args[i] == u"--policy") {
      policy = true;
    } else if (args[i] == u"--msi" && i + 1 < args.size()) {
      msi_file = FullPath(args[++i]);
    } else {
      PrintLine(Ascii(kQualifyUsage));
      return 2;
    }
  }
  // What an elevated Kolvar turns on before its job; KolvarCheck's own
  // calls then see what such a run sees.
  const RedirectionGuardState guard = GuardAsKolvarDoes();
  wchar_t temp[MAX_PATH + 1];
  const DWORD temp_length = ::GetTempPathW(MAX_PATH + 1, temp);
  const Text name = u"KolvarCheck-" + Ascii(std::to_string(::GetCurrentProcessId()).c_str()) +
                    u"-" + Ascii(std::to_string(::GetTickCount()).c_str());
  const Text scratch = FullPath(win32::FromWide(temp, temp_length)) + name;
  const std::string started = NowUtc();
  ::CreateDirectoryW(win32::Wide(report_folder), nullptr);  // where it is not there yet

  Report report;
  if (!::CreateDirectoryW(win32::Wide(scratch), nullptr)) {
    report.checks.push_back({"OQ", "The operation cases run.", "Make " + U8(scratch) + ".", "Made.",
                             "error " + std::to_string(::GetLastError()), Verdict::kFailed});
  }
  MsiInstall msi;
  msi.msi = msi_file;
  msi.logs = report_folder;
  msi.scratch = scratch;
  if (!msi_file.empty()) {
    for (Check& check : MsiInstallChecks(msi)) report.checks.push_back(std::move(check));
  }
  // Found after the MSI installed it, so that the rest runs on the installed program.
  const ProgramUnderTest program = FindProgram(given);
  Installation installation;
  const std::vector<Check> installation_checks = InstallationChecks(program, installation);
  const bool found = installation_checks.front().verdict == Verdict::kPassed;  // IQ-01
  report.checks.insert(report.checks.end(), installation_checks.begin(), installation_checks.end());
  // %TEMP%'s volume first, under the plain IDs; then each other local fixed
  // volume, in a folder at its root.
  std::string temp_use = "not used";
  std::vector<std::pair<Text, std::string>> other_volumes;  // root, what happened there
  for (const Text& root : FixedVolumes()) {
    if (!SameVolume(root, scratch)) other_volumes.push_back({root, "not used"});
  }
  if (found) {
    RunOnVolume(program.path, u"", scratch + u"\\operation", report, temp_use);
    for (auto& [root, use] : other_volumes) {
      RunOnVolume(program.path, root, root + name, report, use);
    }
    if (policy) {
      // With --msi the runs must be the installed program's.
      const Text image = msi_file.empty() || !given.empty() ? program.path : msi.program;
      for (Check& check : PolicyChecks(program.path, image, scratch)) {
        report.checks.push_back(std::move(check));
      }
    }
    for (Check& check :
         GuideCommandChecks(GuideCommandTable(), ThisMachine(), scratch + u"\\guide-commands")) {
      report.checks.push_back(std::move(check));
    }
  }
  if (!msi_file.empty()) {
    Check same = ProgramIsInstalled(msi, program.path);
    if (!given.empty()) {
      same.actual = "not run: --program names the program under test";
      same.verdict = Verdict::kSkipped;
    }
    report.checks.push_back(std::move(same));
    for (Check& check : MsiUpgradeChecks(msi)) report.checks.push_back(std::move(check));
  }
  RemoveTree(scratch);

  report.facts = {
      {"Date and time (UTC)", started},
      {"Computer", ComputerName()},
      {"Windows", WindowsVersion()},
      {"Windows architecture", WindowsIs64Bit() ? "64-bit" : "32-bit"},
      {"KolvarCheck", std::string(kReleaseVersion) + ", " + U8(ProcessArchitecture()) + ", " +
                          U8(win32::OwnProgramPath())},
      {"Account", Account() + ", " + U8(ElevationText())},
      {"Redirection guard", U8(GuardText(guard))},
      {"Program under test", U8(program.path) + " (" + program.found_by + ")"},
      {"Program SHA-256",
       installation.program_sha256.empty() ? "not read" : installation.program_sha256},
      {"Kit SHA256SUMS SHA-256",
       installation.sums_sha256.empty() ? "no SHA256SUMS found" : installation.sums_sha256},
      {"Event-log policy", U8(LevelText(ReadEventLogPolicy()))},
      {"Policy checks", policy ? "asked (--policy): set, then put back" : "not asked (--policy)"},
      {"MSI under test", msi_file.empty() ? std::string("not asked (--msi)") : MsiFact(msi_file)},
      VolumeFact(scratch, "%TEMP%'s; " + temp_use + "; KolvarCheck's own folder " + U8(scratch) +
                              " removed afterwards"),
  };
  for (const auto& [root, use] : other_volumes) report.facts.push_back(VolumeFact(root, use));

  const std::string text = ReportText(report);
  std::string stamp = started;
  for (char& c : stamp) {
    if (c == ':' || c == '-') c = '\0';
  }
  stamp.erase(std::remove(stamp.begin(), stamp.end(), '\0'), stamp.end());
  const Text base = report_folder + u"\\KolvarCheck-qualify-" + FromUtf8(report.facts[1].second) +
                    u"-" + FromUtf8(stamp);
  const bool written =
      WriteBytes(base + u".txt", text) && WriteBytes(base + u".json", ReportJson(report));
  PrintLine(written ? u"Report: " + base + u".txt and .json\r\n"
                    : u"The report could not be written to " + report_folder + u"\r\n");
  Print(FromUtf8(text));  // its last line the counts
  return CountOf(report).failed == 0 && written ? 0 : 1;
}

}  // namespace kolvar::check
