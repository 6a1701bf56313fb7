// The temporary folders qualify runs its cases in: what is made there first,
// what changed, and their removal, read-only entries and links included.
#pragma once

#include <map>
#include <set>
#include <string>

#include "win32/windows_api.h"

namespace kolvar::check {

// Removes a folder and everything in it; links go as links.
void RemoveTree(const std::u16string& folder);

// Every entry below a folder by relative name, with its attributes.
std::map<std::u16string, DWORD> Snapshot(const std::u16string& folder);

// What changed between two snapshots, one line per entry: "gone: a.txt",
// "appeared: b.txt", "attributes 0x27 -> 0x26: held.txt".
std::set<std::string> Changes(const std::map<std::u16string, DWORD>& before,
                              const std::map<std::u16string, DWORD>& after);

// The lines joined by "; ", or "nothing".
std::string Listed(const std::set<std::string>& lines);

// An empty file with these attributes; false when they could not be set.
bool MakeFile(const std::u16string& path, DWORD attributes);

// A symbolic link; false, with the reason, where there is none afterwards.
bool MakeLink(const std::u16string& link, const std::u16string& target, bool to_directory,
              std::string& why);

// A junction (a mount point) to a directory, made as an empty folder that is
// then given its reparse point; false, with the reason, where there is none
// afterwards, and then no folder either.
bool MakeJunction(const std::u16string& junction, const std::u16string& target, std::string& why);

}  // namespace kolvar::check
