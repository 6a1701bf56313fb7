// The operation cases: the guide's promises about what a run does, each as
// a folder to make, a command line, and what the run must then leave and
// say. qualify runs them on the program under test; the Windows tests hold
// explain to the same rows, so each case has this one home.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::check {

enum class LinkKind { kToFile, kToDirectory, kJunction };

struct CaseLink {
  const char16_t* name;
  const char16_t* target;  // in the case's folder; it need not exist
  LinkKind kind;
};

struct OperationCase {
  const char* id;
  const char* purpose;
  std::vector<std::pair<const char16_t*, DWORD>> files;  // made in the case's folder
  std::vector<const char16_t*> folders;                  // made before the files
  // After the program's quoted path; {dir} is the case's folder.
  const char16_t* arguments;
  // The whole trace line up to the parts an elevated run adds and the
  // command line, which follow it; {dir} as above.
  std::u16string trace;
  std::set<std::string> changes;  // as Changes() says them; everything else stays
  // A file held open while the program runs, with this sharing.
  const char16_t* held = nullptr;
  DWORD held_sharing = 0;
  std::vector<CaseLink> links = {};  // made after the files
};

// The decision of a removal whose name stays until its last holder closes it.
extern const char16_t kPending[];

const std::vector<OperationCase>& OperationCases();

// `text` with {dir} replaced by the case's folder.
std::u16string InCaseFolder(const std::u16string& text, const std::u16string& dir);

// Makes the case's folder `dir` and its entries; false, with the reason,
// where a link it needs cannot be made here.
bool MakeCaseFolder(const OperationCase& c, const std::u16string& dir, std::string& why);

// Opens the case's held file as its holder does; empty when it holds none.
win32::ScopedFile HoldCaseFile(const OperationCase& c, const std::u16string& dir);

// Whether a run's debug output is the case's trace line for `command_line`:
// the row's line, then at most an elevated run's redirection guard part,
// then "; command line: " and the command line, written once. A pending
// removal may name the error its query met, and where the system removed
// the name at once (`name_stayed` false) the line says "removed" instead.
bool IsCaseTrace(const OperationCase& c, const std::u16string& dir,
                 const std::u16string& command_line, const std::u16string& debug_output,
                 bool name_stayed);

}  // namespace kolvar::check
