#include "removal/file_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/fake_file_system.h"

namespace kolvar {
namespace {

using test::FakeEntry;
using test::FakeFileSystem;
using test::Narrow;

constexpr AttributeWord kReadOnlyFile = kAttrReadOnly | kAttrArchive;
constexpr AttributeWord kReadOnlyHiddenSystem =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

FakeEntry Entry(AttributeWord attributes, SystemError query_error = kErrorSuccess,
                SystemError open_error = kErrorSuccess) {
  FakeEntry entry;
  entry.attributes = attributes;
  entry.query_error = query_error;
  entry.open_error = open_error;
  return entry;
}

FakeEntry Unlisted(SystemError query_error) {
  FakeEntry entry = Entry(kAttrArchive, query_error);
  entry.unlisted = true;
  return entry;
}

FakeEntry ListedAs(AttributeWord listed, SystemError query_error) {
  FakeEntry entry = Entry(kAttrArchive, query_error);
  entry.listed = listed;
  return entry;
}

// A file-type link (no directory bit of its own) to the entry at `target`.
FakeEntry LinkTo(const PathText& target) {
  FakeEntry entry = Entry(kAttrReparsePoint | kAttrArchive);
  entry.link_target = target;
  return entry;
}

// A link whose target lies on a volume that no drive letter leads to.
FakeEntry OrphanLink(AttributeWord attributes) {
  FakeEntry entry = Entry(kAttrReparsePoint | attributes);
  entry.final_path = u"\\Device\\Volume9\\t";
  return entry;
}

TEST(FileExists, DecidesByAttributesErrorsAndLinks) {
  constexpr AttributeWord kLink = kAttrReparsePoint | kAttrArchive;
  const struct {
    const char* what;
    std::optional<FakeEntry> entry;  // nothing: no such entry (error 2)
    bool followed;
    bool not_followed;
    bool searches;
    bool opens;
  } cases[] = {
      {"missing", std::nullopt, false, false, false, false},
      {"path not found", Entry(kAttrArchive, kErrorPathNotFound), false, false, false, false},
      {"invalid name", Entry(kAttrArchive, kErrorInvalidName), false, false, false, false},
      {"unreadable but listed as file", ListedAs(kAttrArchive, kErrorSharingViolation), true, true,
       true, false},
      {"access denied, listed as file", ListedAs(kReadOnlyFile, kErrorAccessDenied), true, true,
       true, false},
      {"unreadable, listed as directory", ListedAs(kAttrDirectory, kErrorSharingViolation), false,
       false, true, false},
      {"unreadable and not listed", Unlisted(kErrorAccessDenied), false, false, true, false},
      {"plain file", Entry(kAttrArchive), true, true, false, false},
      {"read-only hidden system file", Entry(kReadOnlyHiddenSystem), true, true, false, false},
      {"directory", Entry(kAttrDirectory), false, false, false, false},
      {"link to directory", Entry(kLink | kAttrDirectory), false, true, false, false},
      {"link to file", Entry(kLink), true, true, false, true},
      {"link, target held without read sharing",
       Entry(kLink, kErrorSuccess, kErrorSharingViolation), true, true, false, true},
      {"link, target gone", Entry(kLink, kErrorSuccess, kErrorFileNotFound), false, true, false,
       true},
      {"link, target access denied", Entry(kLink, kErrorSuccess, kErrorAccessDenied), false, true,
       false, true},
      // Opened without backup semantics, as a file is, a directory does not
      // open: a file link that leads to a directory is no file.
      {"file link to a directory", LinkTo(u"C:\\dir"), false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.Add(u"C:\\dir", Entry(kAttrDirectory));
    if (c.entry) fs.Add(u"C:\\x", *c.entry);
    EXPECT_EQ(FileExists(fs, u"C:\\x"), c.followed);
    EXPECT_EQ(!fs.CallsStartingWith("FindFirst").empty(), c.searches);
    // The whole call: opened as a file, never with backup semantics.
    EXPECT_EQ(fs.CallsStartingWith("Open"),
              c.opens ? std::vector<std::string>{"Open C:\\x"} : std::vector<std::string>{});
    EXPECT_EQ(FileExists(fs, u"C:\\x", Links::kDoNotFollow), c.not_followed);
    EXPECT_EQ(fs.CallsStartingWith("Open").size(), c.opens ? 1u : 0u) << "no-follow never opens";
  }
}

TEST(DirectoryExists, FollowsDirectoryLinks) {
  FakeFileSystem fs;
  fs.Add(u"C:\\dir", Entry(kAttrDirectory));
  fs.Add(u"C:\\file", Entry(kAttrArchive));
  fs.Add(u"C:\\dirlink", Entry(kAttrDirectory | kAttrReparsePoint));
  fs.Add(u"C:\\deadlink",
         Entry(kAttrDirectory | kAttrReparsePoint, kErrorSuccess, kErrorFileNotFound));
  EXPECT_TRUE(DirectoryExists(fs, u"C:\\dir"));
  EXPECT_FALSE(DirectoryExists(fs, u"C:\\file"));
  EXPECT_FALSE(DirectoryExists(fs, u"C:\\none"));
  EXPECT_TRUE(DirectoryExists(fs, u"C:\\dirlink"));
  EXPECT_EQ(fs.CallsStartingWith("Open C:\\dirlink backup").size(), 1u);
  EXPECT_FALSE(DirectoryExists(fs, u"C:\\deadlink"));
}

struct VolumeRootCase {
  std::u16string path;
  std::u16string root;
};

// Paths of each form, each with the volume root the volume check queries
// for it.
std::vector<VolumeRootCase> VolumeRootCases() {
  return {
      {u"C:\\x", u"C:\\"},
      {u"d:rel\\x", u"d:\\"},
      {u"\\\\server\\share\\dir\\x", u"\\\\server\\share\\"},
      {u"\\\\server\\share", u"\\\\server\\share\\"},
      {u"\\\\server\\share\\", u"\\\\server\\share\\"},
      {u"\\\\?\\C:\\x", u"\\\\?\\C:\\"},
      {u"\\\\?\\C:", u"\\\\?\\C:\\"},
      {u"\\\\?\\UNC\\server\\share\\dir\\link", u"\\\\?\\UNC\\server\\share\\"},
      {u"\\\\?\\UNC\\server\\share", u"\\\\?\\UNC\\server\\share\\"},
      {u"\\\\?\\unc\\server\\share\\x", u"\\\\?\\unc\\server\\share\\"},
      {u"\\\\.\\UNC\\server\\share\\x", u"\\\\.\\UNC\\server\\share\\"},
      // Short forms: no share, or not even a server. No volume answers them.
      {u"\\\\?\\UNC\\server", u"\\\\?\\UNC\\server\\"},
      {u"\\\\?\\UNC\\server\\", u"\\\\?\\UNC\\server\\"},
      {u"\\\\?\\UNC\\", u"\\\\?\\UNC\\"},
      {u"\\\\server", u"\\\\server\\"},
      {u"\\\\?\\UNCserver\\share\\x", u"\\\\?\\UNCserver\\"},
      {u"relative\\x", u"\\"},
      {u"\\rooted\\x", u"\\"},
      {u"x", u"\\"},
  };
}

TEST(VolumeRootOf, DriveShareAndLongForms) {
  for (const auto& c : VolumeRootCases()) EXPECT_EQ(Narrow(VolumeRootOf(c.path)), Narrow(c.root));
}

// A read-only target on C: and a link to it at `link`.
void AddLinkedTarget(FakeFileSystem& fs, const PathText& link) {
  fs.Add(u"C:\\target.txt", Entry(kReadOnlyFile));
  fs.AddLink(link, u"C:\\target.txt");
}

TEST(LinkResolution, QueriesTheVolumeRootOfThePath) {
  // A link at each path of the table above.
  for (const auto& c : VolumeRootCases()) {
    SCOPED_TRACE(Narrow(c.path));
    FakeFileSystem fs;
    fs.volumes.insert_or_assign(c.root, kVolumeSupportsReparsePoints);
    AddLinkedTarget(fs, c.path);
    EXPECT_EQ(ResolveLink(fs, c.path), u"C:\\target.txt");
    EXPECT_EQ(fs.CallsStartingWith("QueryVolume"),
              std::vector<std::string>{"QueryVolume " + Narrow(c.root)});
  }
}

TEST(LinkResolution, GivesNoNameOrAnEmptyName) {
  const PathText link = u"C:\\l";
  // clang-format off
  const struct {
    const char* what;
    std::function<void(FakeFileSystem&)> setup;
    std::optional<PathText> name;
  } cases[] = {
      {"resolves to the drive-letter path", [](FakeFileSystem&) {}, u"C:\\target.txt"},
      {"before Windows Vista", [](FakeFileSystem& fs) { fs.version = {5, 1}; }, std::nullopt},
      {"volume without reparse points",
       [](FakeFileSystem& fs) {
         fs.volumes.insert_or_assign(u"C:\\",
                                     kVolumeCaseSensitiveSearch | kVolumeCasePreservedNames);
       },
       std::nullopt},
      {"no drive letter leads to the volume",
       [&](FakeFileSystem& fs) { fs.At(link).final_path = u"\\Device\\HarddiskVolume7\\t"; }, u""},
      {"device names are matched whole",
       [&](FakeFileSystem& fs) {
         fs.drives[u'D'] = u"\\Device\\HarddiskVolume10";
         fs.At(link).final_path = u"\\Device\\HarddiskVolume10\\t";
       },
       u"D:\\t"},
      {"final path of 259 characters",
       [&](FakeFileSystem& fs) {
         fs.At(link).final_path = u"\\Device\\HarddiskVolume1\\" + PathText(235, u'a');
       },
       u"C:\\" + PathText(235, u'a')},
      {"final path of 260 characters",
       [&](FakeFileSystem& fs) {
         fs.At(link).final_path = u"\\Device\\HarddiskVolume1\\" + PathText(236, u'a');
       },
       std::nullopt},
      {"no final path", [&](FakeFileSystem& fs) { fs.At(link).final_path.reset(); }, std::nullopt},
      {"not a link", [&](FakeFileSystem& fs) { fs.At(link).attributes = kAttrArchive; },
       std::nullopt},
      {"no entry", [&](FakeFileSystem& fs) { fs.Remove(link); }, std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    AddLinkedTarget(fs, link);
    c.setup(fs);
    EXPECT_EQ(ResolveLink(fs, link), c.name);
  }
}

TEST(LinkResolution, OpensDirectoryLinksWithBackupSemantics) {
  FakeFileSystem fs;
  fs.Add(u"C:\\target", Entry(kAttrDirectory));
  fs.AddLink(u"C:\\l", u"C:\\target", kAttrDirectory);
  EXPECT_EQ(ResolveLink(fs, u"C:\\l"), u"C:\\target");
  EXPECT_EQ(fs.CallsStartingWith("FinalPath"), std::vector<std::string>{"FinalPath C:\\l backup"});
}

TEST(LinkResolution, VolumeCheckRaises) {
  // Resolution tests the link itself first (without following it); the volume
  // check then tests again, following the link, on the link's second query.
  const struct {
    const char* what;
    PathText link;
    std::function<void(FakeFileSystem&)> before_volume_check;  // what changes just before it
    SystemError error;
    bool queries_volume;
  } cases[] = {
      {"volume root cannot be queried", u"\\\\server\\share\\l",
       [](FakeFileSystem& fs) {
         fs.volumes.insert_or_assign(u"\\\\server\\share\\", SystemFailure{kErrorBadNetPath});
       },
       kErrorBadNetPath, true},
      {"link vanishes before the volume check", u"C:\\l",
       [](FakeFileSystem& fs) { fs.Remove(u"C:\\l"); }, kErrorSuccess, false},
      {"link's target vanishes before the volume check", u"C:\\l",
       [](FakeFileSystem& fs) { fs.Remove(u"C:\\target.txt"); }, kErrorSuccess, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    AddLinkedTarget(fs, c.link);
    fs.BeforeNthCall("QueryAttributes " + Narrow(c.link), 2, [&] { c.before_volume_check(fs); });
    try {
      ResolveLink(fs, c.link);
      ADD_FAILURE() << "no error raised";
    } catch (const VolumeCheckError& error) {
      EXPECT_EQ(error.error(), c.error);
    }
    EXPECT_EQ(fs.CallsStartingWith("QueryVolume").size(), c.queries_volume ? 1u : 0u);
  }
}

TEST(AttributeRead, FollowsLinks) {
  FakeFileSystem fs;
  fs.Add(u"C:\\plain", Entry(kReadOnlyHiddenSystem));
  AddLinkedTarget(fs, u"C:\\l");
  fs.Add(u"C:\\orphan", OrphanLink(kReadOnlyFile));
  fs.Add(u"C:\\locked", ListedAs(kReadOnlyFile, kErrorSharingViolation));

  EXPECT_EQ(ReadAttributes(fs, u"C:\\plain"), kReadOnlyHiddenSystem);
  EXPECT_EQ(fs.CallsStartingWith("QueryVolume").size(), 0u) << "no volume check without a link";
  EXPECT_EQ(ReadAttributes(fs, u"C:\\l"), kReadOnlyFile) << "the target's attributes";
  EXPECT_EQ(ReadAttributes(fs, u"C:\\missing"), kInvalidAttributes);
  fs.calls.clear();
  EXPECT_EQ(ReadAttributes(fs, u"C:\\orphan"), kInvalidAttributes);
  for (const auto& call : fs.calls) EXPECT_NE(call, "QueryAttributes ") << "empty name queried";
  fs.calls.clear();
  EXPECT_EQ(ReadAttributes(fs, u"C:\\locked"), kInvalidAttributes);
  EXPECT_EQ(fs.CallsStartingWith("QueryVolume").size(), 1u)
      << "an unreadable file listed by the search reaches the volume check";
}

TEST(AttributeWrite, GoesToTheLinkTarget) {
  FakeFileSystem fs;
  fs.Add(u"C:\\plain", Entry(kReadOnlyFile));
  AddLinkedTarget(fs, u"C:\\l");
  fs.Add(u"C:\\orphan", OrphanLink(kAttrArchive));

  EXPECT_EQ(WriteAttributes(fs, u"C:\\plain", kAttrArchive), kErrorSuccess);
  EXPECT_EQ(fs.At(u"C:\\plain").attributes, kAttrArchive);
  EXPECT_EQ(WriteAttributes(fs, u"C:\\l", kAttrArchive), kErrorSuccess);
  EXPECT_EQ(fs.At(u"C:\\target.txt").attributes, kAttrArchive);
  EXPECT_EQ(fs.At(u"C:\\l").attributes, kAttrArchive | kAttrReparsePoint)
      << "link itself unchanged";
  fs.calls.clear();
  EXPECT_NE(WriteAttributes(fs, u"C:\\orphan", kAttrArchive), kErrorSuccess) << "empty name fails";
  EXPECT_TRUE(fs.CallsStartingWith("SetAttributes").empty());
  fs.At(u"C:\\plain").set_error = kErrorAccessDenied;
  EXPECT_EQ(WriteAttributes(fs, u"C:\\plain", kAttrArchive), kErrorAccessDenied);
}

}  // namespace
}  // namespace kolvar
