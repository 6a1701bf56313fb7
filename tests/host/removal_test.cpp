#include "removal/removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>

#include "tests/support/fake_file_system.h"

namespace kolvar {
namespace {

using test::FakeEntry;
using test::FakeFileSystem;
using test::Narrow;

TEST(RemovalTarget, TakesArgumentOneWhenItNamesAFile) {
  const struct {
    const char* what;
    std::u16string command_line;
    std::optional<PathText> target;
  } cases[] = {
      {"no arguments", u"k.exe", std::nullopt},
      {"only a pair of quotes", u"k.exe \"\"", std::nullopt},
      {"blank argument", u"k.exe \" \"", std::nullopt},
      {"control characters only", u"k.exe \"\x01\x02\"", std::nullopt},
      {"missing file", u"k.exe C:\\missing.txt", std::nullopt},
      {"directory", u"k.exe C:\\dir", std::nullopt},
      {"link to a directory", u"k.exe C:\\dirlink", std::nullopt},
      {"link whose target is gone", u"k.exe C:\\dangling", std::nullopt},
      {"file link to a directory", u"k.exe C:\\filelink", std::nullopt},
      {"file", u"k.exe C:\\a.txt", u"C:\\a.txt"},
      {"later arguments ignored", u"k.exe C:\\missing.txt C:\\a.txt", std::nullopt},
      {"quoted path with a space", u"k.exe \"C:\\My File.txt\" C:\\a.txt", u"C:\\My File.txt"},
      {"unquoted path with a space: first piece", u"k.exe C:\\My File.txt", std::nullopt},
      {"leading spaces stay", u"k.exe \"  a.txt\"", u"  a.txt"},
      {"no-break space is tested as a name", u"k.exe \u00A0", u"\u00A0"},
      {"second piece of an unquoted program path", u"C:\\Program Files\\k.exe C:\\a.txt",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.Add(u"C:\\a.txt", kAttrArchive);
    fs.Add(u"a.txt", kAttrArchive);
    fs.Add(u"  a.txt", kAttrArchive);
    fs.Add(u"\u00A0", kAttrArchive);
    fs.Add(u"C:\\My File.txt", kAttrArchive);
    fs.Add(u"C:\\dir", kAttrDirectory);
    fs.Add(u"C:\\dirlink", kAttrDirectory | kAttrReparsePoint);
    fs.AddLink(u"C:\\dangling", u"C:\\gone.txt");
    fs.AddLink(u"C:\\filelink", u"C:\\dir");
    EXPECT_EQ(RemovalTarget(fs, c.command_line), c.target);
    EXPECT_TRUE(fs.CallsStartingWith("SetAttributes").empty());
    EXPECT_TRUE(fs.CallsStartingWith("Delete").empty());
  }
}

TEST(RemovalTarget, BlankArgumentTouchesNothing) {
  FakeFileSystem fs;
  EXPECT_EQ(RemovalTarget(fs, u"k.exe \"  \t \""), std::nullopt);
  EXPECT_TRUE(fs.calls.empty());
}

TEST(DeleteNamedFile, ClearsOnlyTheReadOnlyBitThenRemoves) {
  const AttributeWord cases[] = {kAttrArchive, kAttrArchive | kAttrReadOnly,
                                 kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive,
                                 kAttrReadOnly};
  for (AttributeWord attributes : cases) {
    SCOPED_TRACE(attributes);
    FakeFileSystem fs;
    fs.Add(u"C:\\f", attributes);
    fs.At(u"C:\\f").delete_error = kErrorSharingViolation;  // to see the bits left behind
    DeleteNamedFile(fs, u"C:\\f");
    const auto writes = fs.CallsStartingWith("SetAttributes");
    if (attributes & kAttrReadOnly) {
      EXPECT_EQ(writes, std::vector<std::string>{"SetAttributes C:\\f " +
                                                 std::to_string(attributes & ~kAttrReadOnly)});
    } else {
      EXPECT_TRUE(writes.empty()) << "no write when the bit is clear";
    }
    EXPECT_EQ(fs.At(u"C:\\f").attributes, attributes & ~kAttrReadOnly);
    EXPECT_EQ(fs.CallsStartingWith("Delete").size(), 1u);

    fs.At(u"C:\\f").delete_error = kErrorSuccess;
    DeleteNamedFile(fs, u"C:\\f");
    EXPECT_FALSE(fs.Exists(u"C:\\f"));
  }
}

TEST(DeleteNamedFile, TakesTheClearingStepItIsGiven) {
  // The main form hands in its own ClearReadOnly; the removal must take that
  // step, and only that one.
  const struct {
    const char* what;
    bool file_there;
    bool step_gives;
    std::vector<PathText> steps_taken;
    bool removed;
  } cases[] = {
      {"the step clears the bit: removed", true, true, {u"C:\\f"}, true},
      {"the step gives false: the file stays", true, false, {u"C:\\f"}, false},
      {"no file: no step", false, true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    if (c.file_there) fs.Add(u"C:\\f", kAttrReadOnly | kAttrArchive);
    std::vector<PathText> steps_taken;
    DeleteNamedFile(fs, u"C:\\f", [&](const PathText& path) {
      steps_taken.push_back(path);
      if (c.step_gives) fs.At(path).attributes = kAttrArchive;
      return c.step_gives;
    });
    EXPECT_EQ(steps_taken, c.steps_taken);
    EXPECT_TRUE(fs.CallsStartingWith("SetAttributes").empty()) << "no clearing of its own";
    EXPECT_EQ(!fs.CallsStartingWith("Delete").empty(), c.removed);
    EXPECT_EQ(fs.Exists(u"C:\\f"), c.file_there && !c.removed);
  }
}

TEST(DeleteNamedFile, NothingWhenTheFileIsGone) {
  FakeFileSystem fs;
  DeleteNamedFile(fs, u"C:\\missing");
  EXPECT_EQ(fs.calls, std::vector<std::string>{"QueryAttributes C:\\missing"});
}

TEST(DeleteNamedFile, LeavesEverythingThatIsNoFile) {
  const PathText kinds[] = {u"C:\\dir", u"C:\\dirlink", u"C:\\filelink", u"C:\\dangling"};
  for (const PathText& path : kinds) {
    SCOPED_TRACE(Narrow(path));
    FakeFileSystem fs;
    fs.Add(u"C:\\dir", kAttrDirectory | kAttrReadOnly);
    fs.AddLink(u"C:\\dirlink", u"C:\\dir", kAttrDirectory);
    fs.AddLink(u"C:\\filelink", u"C:\\dir");  // made as a file link, leads to a directory
    fs.AddLink(u"C:\\dangling", u"C:\\gone.txt");
    DeleteNamedFile(fs, path);
    EXPECT_TRUE(fs.Exists(path));
    EXPECT_TRUE(fs.CallsStartingWith("Delete").empty());
    EXPECT_TRUE(fs.CallsStartingWith("SetAttributes").empty());
    EXPECT_EQ(fs.At(u"C:\\dir").attributes, kAttrDirectory | kAttrReadOnly);
  }
}

// The removal's one look afterwards: a single attribute query of the name
// removed (the link itself, for a link), and none after a failed removal.
TEST(DeleteNamedFile, LooksOnceWhetherTheNameWentAfterARemoval) {
  const struct {
    const char* what;
    PathText path;
    SystemError delete_error;
    std::vector<std::string> after_delete;
  } cases[] = {
      {"file", u"C:\\f", kErrorSuccess, {"QueryAttributes C:\\f"}},
      {"link", u"C:\\l", kErrorSuccess, {"QueryAttributes C:\\l"}},
      {"failed removal", u"C:\\f", kErrorSharingViolation, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.Add(u"C:\\f", kAttrArchive).delete_error = c.delete_error;
    fs.AddLink(u"C:\\l", u"C:\\f");
    RunTrace trace;
    DeleteNamedFile(fs, c.path, &trace);
    const auto deleted = std::find(fs.calls.begin(), fs.calls.end(), "Delete " + Narrow(c.path));
    ASSERT_NE(deleted, fs.calls.end());
    EXPECT_EQ(std::vector<std::string>(deleted + 1, fs.calls.end()), c.after_delete);
    EXPECT_EQ(trace.outcome,
              c.delete_error == kErrorSuccess ? Outcome::kRemoved : Outcome::kNotRemoved);
  }
}

TEST(DeleteNamedFile, LinkTargetMadeWritableAndLinkRemoved) {
  FakeFileSystem fs;
  fs.Add(u"C:\\target.txt", kAttrReadOnly | kAttrHidden);
  fs.AddLink(u"C:\\l", u"C:\\target.txt");
  DeleteNamedFile(fs, u"C:\\l");
  EXPECT_FALSE(fs.Exists(u"C:\\l"));
  ASSERT_TRUE(fs.Exists(u"C:\\target.txt"));
  EXPECT_EQ(fs.At(u"C:\\target.txt").attributes, kAttrHidden);
}

// A 32-bit program on 64-bit Windows: its names under System32 lead to
// SysWOW64, but a link's target is the name the system resolved the link to,
// the real one.
TEST(DeleteNamedFile, LinkTargetUnderSystem32IsTheRealFileFor32BitPrograms) {
  const PathText target = u"C:\\Windows\\System32\\x.txt";
  const PathText twin = u"C:\\Windows\\SysWOW64\\x.txt";
  constexpr AttributeWord kTwinBits = kAttrReadOnly | kAttrHidden | kAttrArchive;
  for (const bool with_twin : {true, false}) {
    SCOPED_TRACE(with_twin ? "a file of the same name in SysWOW64" : "none in SysWOW64");
    FakeFileSystem fs;
    fs.redirects_system32 = true;
    fs.Add(target, kAttrReadOnly | kAttrArchive);
    if (with_twin) fs.Add(twin, kTwinBits);
    fs.AddLink(u"C:\\l", target);
    DeleteNamedFile(fs, u"C:\\l");
    EXPECT_FALSE(fs.Exists(u"C:\\l"));
    EXPECT_EQ(fs.At(target).attributes, kAttrArchive) << "the real target is writable";
    if (with_twin) {
      EXPECT_EQ(fs.At(twin).attributes, kTwinBits) << "the other file is untouched";
    }
  }
}

TEST(DeleteNamedFile, NameUnderSystem32IsTheSysWow64OneFor32BitPrograms) {
  // What a 32-bit program is given is redirected like any name it uses.
  FakeFileSystem fs;
  fs.redirects_system32 = true;
  fs.Add(u"C:\\Windows\\System32\\x.txt", kAttrReadOnly);
  fs.Add(u"C:\\Windows\\SysWOW64\\x.txt", kAttrReadOnly);
  DeleteNamedFile(fs, u"C:\\windows\\system32\\x.txt");
  EXPECT_TRUE(fs.Exists(u"C:\\Windows\\System32\\x.txt"));
  EXPECT_FALSE(fs.Exists(u"C:\\Windows\\SysWOW64\\x.txt"));
}

TEST(DeleteNamedFile, LinksOwnReadOnlyBitIsLeftAlone) {
  FakeFileSystem fs;
  fs.Add(u"C:\\target.txt", kAttrArchive);
  fs.AddLink(u"C:\\l", u"C:\\target.txt", kAttrReadOnly);
  DeleteNamedFile(fs, u"C:\\l");
  EXPECT_TRUE(fs.CallsStartingWith("SetAttributes").empty()) << "the target is writable already";
  EXPECT_EQ(fs.CallsStartingWith("Delete").size(), 1u) << "removal still attempted";
}

TEST(ClearReadOnly, NoWriteWhenTheReadFails) {
  // A link whose target no drive letter leads to, and a file whose attributes
  // cannot be read while the search lists it: the failure value must never be
  // written back, and removal is still attempted.
  FakeFileSystem fs;
  fs.Add(u"C:\\orphan", kAttrReparsePoint | kAttrReadOnly).final_path = u"\\Device\\Volume9\\t";
  FakeEntry locked;
  locked.attributes = kAttrReadOnly;
  locked.query_error = kErrorSharingViolation;
  fs.Add(u"C:\\locked", locked);
  for (const PathText path : {u"C:\\orphan", u"C:\\locked"}) {
    EXPECT_TRUE(ClearReadOnly(fs, path));
    DeleteNamedFile(fs, path);
  }
  EXPECT_TRUE(fs.CallsStartingWith("SetAttributes").empty());
  EXPECT_EQ(fs.CallsStartingWith("Delete").size(), 2u);
}

TEST(ClearReadOnly, NoWriteWhenOnlyTheSecondReadFails) {
  // The first read shows the read-only bit; before the second, another
  // process makes the attributes unreadable. The failure value, every bit
  // set, must not be written back, to the file or to a link itself.
  const struct {
    const char* what;
    PathText path;
    std::string second_read;  // the call before which the change is made
    std::function<void(FakeFileSystem&)> change;
  } cases[] = {
      {"file now held open with no sharing at all", u"C:\\f", "QueryAttributes C:\\f",
       [](FakeFileSystem& fs) { fs.At(u"C:\\f").query_error = kErrorSharingViolation; }},
      {"link's target now held open without read sharing", u"C:\\l", "FinalPath C:\\l",
       [](FakeFileSystem& fs) { fs.At(u"C:\\l").open_error = kErrorSharingViolation; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.Add(u"C:\\f", kAttrReadOnly | kAttrArchive);
    fs.AddLink(u"C:\\l", u"C:\\f");
    int calls = 0;
    fs.before_call = [&](const std::string& call) {
      if (call == c.second_read && ++calls == 2) c.change(fs);
    };
    EXPECT_TRUE(ClearReadOnly(fs, c.path));
    EXPECT_GE(calls, 2) << "the second read was made";
    EXPECT_TRUE(fs.CallsStartingWith("SetAttributes").empty());
    EXPECT_EQ(fs.At(u"C:\\f").attributes, kAttrReadOnly | kAttrArchive);
    EXPECT_EQ(fs.At(u"C:\\l").attributes, kAttrReparsePoint | kAttrArchive);
  }
}

TEST(ClearReadOnly, KeepsWhatAnotherProcessChangedBetweenTheReads) {
  // clang-format off
  const struct {
    const char* what;
    AttributeWord at_second_read;
    std::vector<std::string> writes;
    AttributeWord after;
  } cases[] = {
      {"cleared the read-only bit: no write, the bit must not come back", kAttrArchive, {},
       kAttrArchive},
      {"set the hidden bit: it stays",
       kAttrReadOnly | kAttrHidden | kAttrArchive,
       {"SetAttributes C:\\f " + std::to_string(kAttrHidden | kAttrArchive)},
       kAttrHidden | kAttrArchive},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.Add(u"C:\\f", kAttrReadOnly | kAttrArchive);
    int reads = 0;
    fs.before_call = [&](const std::string& call) {
      if (call == "QueryAttributes C:\\f" && ++reads == 2)
        fs.At(u"C:\\f").attributes = c.at_second_read;
    };
    EXPECT_TRUE(ClearReadOnly(fs, u"C:\\f"));
    EXPECT_EQ(fs.CallsStartingWith("SetAttributes"), c.writes);
    EXPECT_EQ(fs.At(u"C:\\f").attributes, c.after);
  }
}

TEST(ClearReadOnly, RaisedErrorsGiveFalseAndNoRemoval) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> hook;
  } cases[] = {
      {"volume root cannot be queried", nullptr},
      {"out of memory",
       [](const std::string& call) {
         if (call.rfind("FinalPath", 0) == 0) throw std::bad_alloc();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.Add(u"C:\\t", kAttrReadOnly);
    fs.AddLink(u"\\\\server\\share\\l", u"C:\\t");
    if (c.hook) {
      fs.volumes.insert_or_assign(u"\\\\server\\share\\", kVolumeSupportsReparsePoints);
    } else {
      fs.volumes.erase(u"\\\\server\\share\\");
    }
    fs.before_call = c.hook;
    EXPECT_FALSE(ClearReadOnly(fs, u"\\\\server\\share\\l"));
    DeleteNamedFile(fs, u"\\\\server\\share\\l");
    EXPECT_TRUE(fs.CallsStartingWith("SetAttributes").empty());
    EXPECT_TRUE(fs.CallsStartingWith("Delete").empty());
  }
}

TEST(DeleteNamedFile, LinkStaysWhenItsTargetVanishesBeforeTheVolumeCheck) {
  FakeFileSystem fs;
  fs.Add(u"C:\\t", kAttrReadOnly);
  fs.AddLink(u"C:\\l", u"C:\\t");
  // The link's first three queries: the removal's existence test, the
  // attribute read's, and resolution's test of the link itself. The fourth
  // is the volume check's.
  fs.BeforeNthCall("QueryAttributes C:\\l", 4, [&] { fs.Remove(u"C:\\t"); });
  DeleteNamedFile(fs, u"C:\\l");
  EXPECT_TRUE(fs.Exists(u"C:\\l"));
  EXPECT_TRUE(fs.CallsStartingWith("Delete").empty());
  EXPECT_TRUE(fs.CallsStartingWith("SetAttributes").empty());
}

TEST(ClearReadOnly, PlainFileOnAnUnqueryableVolumeIsHandledNormally) {
  FakeFileSystem fs;
  fs.volumes.clear();
  fs.Add(u"\\\\server\\share\\f", kAttrReadOnly);
  DeleteNamedFile(fs, u"\\\\server\\share\\f");
  EXPECT_FALSE(fs.Exists(u"\\\\server\\share\\f"));
  EXPECT_TRUE(fs.CallsStartingWith("QueryVolume").empty());
}

TEST(DeleteNamedFile, FailuresAreIgnored) {
  {
    SCOPED_TRACE("attributes may not be changed");
    FakeFileSystem fs;
    fs.Add(u"C:\\f", kAttrReadOnly).set_error = kErrorAccessDenied;
    DeleteNamedFile(fs, u"C:\\f");
    EXPECT_EQ(fs.CallsStartingWith("Delete").size(), 1u);
    EXPECT_EQ(fs.At(u"C:\\f").attributes, kAttrReadOnly);
  }
  {
    SCOPED_TRACE("held open without delete sharing");
    FakeFileSystem fs;
    fs.Add(u"C:\\f", kAttrReadOnly | kAttrArchive).delete_error = kErrorSharingViolation;
    DeleteNamedFile(fs, u"C:\\f");
    EXPECT_EQ(fs.At(u"C:\\f").attributes, kAttrArchive) << "stays writable; nothing puts it back";
  }
}

}  // namespace
}  // namespace kolvar
