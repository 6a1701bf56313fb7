#include "check/overlay_file_system.h"

#include <gtest/gtest.h>

#include <vector>

#include "check/explain.h"
#include "removal/removal.h"
#include "tests/support/fake_file_system.h"

namespace kolvar::check {
namespace {

using test::FakeEntry;
using test::FakeFileSystem;
using test::Narrow;

// Answers the overlay's opens from the fake's own entries, as the system
// would: a removal's open fails as the removal itself would (a holder
// without delete sharing), an exclusive one while a holder shares delete,
// an attribute write's open as the write would.
class FakeProbe final : public OpenProbe {
 public:
  explicit FakeProbe(FakeFileSystem& fs) : fs_(fs) {}
  SystemError TryOpen(const PathText& path, Access access, Sharing sharing) override {
    if (!fs_.Exists(path)) return kErrorFileNotFound;
    const FakeEntry& entry = fs_.At(path);
    if (access == Access::kWriteAttributes) return entry.set_error;
    if (entry.delete_error != kErrorSuccess) return entry.delete_error;
    if (sharing == Sharing::kNone && entry.removal_pending) return kErrorSharingViolation;
    return kErrorSuccess;
  }

 private:
  FakeFileSystem& fs_;
};

const PathText kNames[] = {u"C:\\ro.txt",     u"C:\\plain.txt",  u"C:\\busy.txt",
                           u"C:\\locked.txt", u"C:\\shared.txt", u"C:\\dir",
                           u"C:\\target.txt", u"C:\\link",       u"C:\\dirlink",
                           u"C:\\dangling",   u"C:\\veiled.txt"};

void Populate(FakeFileSystem& fs) {
  fs.Add(u"C:\\ro.txt", kAttrReadOnly | kAttrHidden | kAttrArchive);
  fs.Add(u"C:\\plain.txt", kAttrArchive);
  fs.Add(u"C:\\busy.txt", kAttrReadOnly | kAttrArchive).delete_error = kErrorSharingViolation;
  fs.Add(u"C:\\locked.txt", kAttrReadOnly).set_error = kErrorAccessDenied;
  fs.Add(u"C:\\shared.txt", kAttrReadOnly | kAttrArchive).removal_pending = kErrorSuccess;
  fs.Add(u"C:\\dir", kAttrDirectory);
  fs.Add(u"C:\\target.txt", kAttrReadOnly | kAttrSystem);
  fs.AddLink(u"C:\\link", u"C:\\target.txt");
  fs.AddLink(u"C:\\dirlink", u"C:\\dir", kAttrDirectory);
  fs.AddLink(u"C:\\dangling", u"C:\\gone.txt");
  FakeEntry veiled;
  veiled.query_error = kErrorSharingViolation;
  fs.Add(u"C:\\veiled.txt", veiled);
}

std::u16string RunAndTrace(FileSystem& fs, std::u16string_view command_line) {
  RunTrace trace;
  if (const auto target = RemovalTarget(fs, command_line, &trace)) {
    DeleteNamedFile(fs, *target, &trace);
  }
  return TraceLine(trace);
}

// Runs one after another, as a deployer's list of paths would be explained.
TEST(OverlayFileSystem, EachRunDecidesAsItWouldAfterTheRealRunsBeforeIt) {
  // clang-format off
  const struct {
    const char* what;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"read-only file, then again", {u"k C:\\ro.txt", u"k C:\\ro.txt"}},
      {"plain file", {u"k C:\\plain.txt", u"k C:\\plain.txt"}},
      {"held without delete sharing: stays, but writable", {u"k C:\\busy.txt", u"k C:\\busy.txt"}},
      {"attributes may not be written", {u"k C:\\locked.txt"}},
      {"held with delete sharing: the name stays", {u"k C:\\shared.txt", u"k C:\\shared.txt"}},
      {"link clears its target, then the target itself", {u"k C:\\link", u"k C:\\target.txt", u"k C:\\link"}},
      {"the target first, then the link", {u"k C:\\target.txt", u"k C:\\link"}},
      {"directory, link to it, dangling link", {u"k C:\\dir", u"k C:\\dirlink", u"k C:\\dangling"}},
      {"unreadable but listed", {u"k C:\\veiled.txt"}},
      {"missing, blank, none", {u"k C:\\gone.txt", u"k \" \"", u"k"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem real_run;
    Populate(real_run);
    FakeFileSystem dry;
    Populate(dry);
    FakeProbe probe(dry);
    OverlayFileSystem overlay(dry, probe);
    for (const std::u16string& line : c.lines) {
      SCOPED_TRACE(Narrow(line));
      EXPECT_EQ(Narrow(RunAndTrace(overlay, line)), Narrow(RunAndTrace(real_run, line)));
    }
    EXPECT_EQ(dry.CallsStartingWith("SetAttributes"), std::vector<std::string>{});
    EXPECT_EQ(dry.CallsStartingWith("Delete"), std::vector<std::string>{});
    FakeFileSystem untouched;
    Populate(untouched);
    for (const PathText& name : kNames) {
      EXPECT_EQ(dry.At(name).attributes, untouched.At(name).attributes) << Narrow(name);
    }
  }
}

// One entry however the path spells it, when the key says so.
TEST(OverlayFileSystem, KeysChangesByTheNameTheKeyGives) {
  FakeFileSystem dry;
  dry.Add(u"C:\\ro.txt", kAttrReadOnly);
  dry.Add(u"c:\\RO.TXT", kAttrReadOnly);  // the fake tells spellings apart; Windows would not
  FakeProbe probe(dry);
  OverlayFileSystem overlay(dry, probe, [](const PathText& path) {
    PathText key = path;
    for (char16_t& c : key) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    return key;
  });
  EXPECT_EQ(Narrow(RunAndTrace(overlay, u"k C:\\ro.txt")).rfind("Kolvar: removed;", 0), 0u);
  EXPECT_EQ(Narrow(RunAndTrace(overlay, u"k c:\\RO.TXT")).rfind("Kolvar: left alone: not found", 0),
            0u);
}

TEST(OverlayFileSystem, TellsWhatTheRemovalsOpenMet) {
  FakeFileSystem dry;
  Populate(dry);
  FakeProbe probe(dry);
  OverlayFileSystem overlay(dry, probe);
  const struct {
    std::u16string line;
    std::optional<SystemError> open_error;  // none: the removal is not reached
    bool held_elsewhere;
  } cases[] = {
      {u"k C:\\plain.txt", kErrorSuccess, false},
      {u"k C:\\busy.txt", kErrorSharingViolation, false},
      {u"k C:\\shared.txt", kErrorSuccess, true},
      {u"k C:\\dir", std::nullopt, false},
      {u"k C:\\plain.txt", std::nullopt, false},  // gone since the first row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.line));
    Explanation explanation(c.line);
    Explain(overlay, explanation);
    ASSERT_EQ(explanation.removal.has_value(), c.open_error.has_value());
    if (!c.open_error) continue;
    EXPECT_EQ(explanation.removal->open_error, *c.open_error);
    EXPECT_EQ(explanation.removal->held_elsewhere, c.held_elsewhere);
  }
}

}  // namespace
}  // namespace kolvar::check
