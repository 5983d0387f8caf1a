/*
 * Checks how a clip name taken from a query becomes a file on disk, using a temporary install
 * tree. ResolveServedClip gets the install root and a name and answers with an error, a web path
 * and a real path. In the tables kBadName marks names refused for their form, and kNotFound marks
 * well-formed names that lead to no regular file in the served folders. The other tests cover
 * finding the install root from the program's own path and writing a path as one word of a query.
 */
#include "frameprograms/pages/ServedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PagesFixture.h"

namespace {

using framepages::ResolveServedClip;
using framepages::ServedFileError;
using pagestest::Install;
namespace fs = std::filesystem;

TEST(ServedFiles, TheInstallFolderIsWhereTheProgramLies) {
  struct Case {
    const char* program;
    const char* install;
  };
  // The answer is what stands before "/webcast/cgi/" and the program name: "/opt/Tamrel
  // Suite/webcast/cgi/nph-reel.exe" gives "/opt/Tamrel Suite". Folder names must match whole, so
  // "cgi2" does not count. An empty answer means there is no install folder.
  const Case cases[] = {
      {"/opt/Tamrel Suite/webcast/cgi/nph-reel.exe", "/opt/Tamrel Suite"},
      {"/home/u/build/install/webcast/cgi/nph-mlog.exe", "/home/u/build/install"},
      {"/home/u/build/cgi/nph-reel.exe", ""},        // not in an install folder
      {"/home/u/webcast/cgi2/nph-reel.exe", ""},
      {"/webcast/cgi/nph-reel.exe", ""},             // the root is no install folder
      {"webcast/cgi/nph-reel.exe", ""},              // only a resolved path is trusted
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(framepages::InstallFolderOfProgram(c.program), c.install) << c.program;
  // The test program itself lies in the build tree, not in an install folder.
  EXPECT_EQ(framepages::OwnInstallFolder(), "");
}

TEST(ServedFiles, OnlyClipsOfTheClipsAndLogsFoldersAreServed) {
  const Install install;
  const fs::path clip = install.AddClip("front door.tmc", Install::Clip("Front", 1000, 1));
  const fs::path profile = install.AddProfile(2, "Garage", {});
  // These four bytes are no real clip, yet the table expects the file to be served: resolving does
  // not judge the content.
  tamrel::testing::WriteFile(profile / "2026_01_02__03_04_05.tmc", "clip");
  const fs::path outside = tamrel::testing::MakeTempDir("outside");
  tamrel::testing::WriteFile(outside / "secret.tmc", "not to be served");
  tamrel::testing::WriteFile(install.cgi / "x.tmc", "in the cgi folder");
  tamrel::testing::WriteFile(install.webcast / "top.tmc", "in the webcast folder itself");
  // The link's own name is well formed and lies in the clips folder, so it takes resolving the
  // link to see that the file is outside.
  fs::create_symlink(outside / "secret.tmc", install.clips / "link out.tmc");
  // Here the link is a folder in the middle of the path, so checking just the last component for a
  // link would miss it.
  fs::create_symlink(outside, install.clips / "away");
  fs::create_symlink(clip, install.clips / "alias.tmc");  // a link that stays inside is fine
  fs::create_directories(install.clips / "folder.tmc");
  // A plain open of a pipe for reading blocks until a writer comes, so a resolver that opened it
  // that way would hang here. It has the right ending and exists, but must count as not found.
  ASSERT_EQ(::mkfifo((install.clips / "pipe.tmc").c_str(), 0600), 0);
  const std::string root = install.root.string();

  struct Case {
    std::string name;
    ServedFileError error;
    std::string webPath;  // when served
  };
  // Backslashes, a missing first slash, a doubled slash and a full disk path all come down to one
  // web path. A ".." is refused even where it would lead back inside, as in "/clips/../clips/front
  // door.tmc". The last row goes through /proc/self/root, a link to the root folder, so it
  // resolves to the same clip and gets its ordinary web path.
  const std::vector<Case> cases = {
      {"/clips/front door.tmc", ServedFileError::kNone, "/clips/front door.tmc"},
      {"\\clips\\front door.tmc", ServedFileError::kNone, "/clips/front door.tmc"},
      {"clips/front door.tmc", ServedFileError::kNone, "/clips/front door.tmc"},
      {"/clips//front door.tmc", ServedFileError::kNone, "/clips/front door.tmc"},
      {clip.string(), ServedFileError::kNone, "/clips/front door.tmc"},
      {"/clips/alias.tmc", ServedFileError::kNone, "/clips/front door.tmc"},
      {"/motdet/profile2/2026_01_02__03_04_05.tmc", ServedFileError::kNone, "/motdet/profile2/2026_01_02__03_04_05.tmc"},
      {"", ServedFileError::kBadName, ""},
      {"/clips/../clips/front door.tmc", ServedFileError::kBadName, ""},
      {"/clips/../../../../etc/passwd", ServedFileError::kBadName, ""},
      {"..", ServedFileError::kBadName, ""},
      {"..\\..\\secret.tmc", ServedFileError::kBadName, ""},
      {"/clips/away/../../x.tmc", ServedFileError::kBadName, ""},
      {"/etc/passwd", ServedFileError::kBadName, ""},
      {"/cgi/nph-reel.exe", ServedFileError::kBadName, ""},
      {"/clips/front door.tmc/", ServedFileError::kBadName, ""},
      {"/clips/.tmc", ServedFileError::kBadName, ""},
      {std::string("/clips/a\x01.tmc"), ServedFileError::kBadName, ""},
      {std::string("/clips/a\n.tmc"), ServedFileError::kBadName, ""},
      {std::string(5000, 'a') + ".tmc", ServedFileError::kBadName, ""},
      {(outside / "secret.tmc").string(), ServedFileError::kNotFound, ""},
      {"/clips/link out.tmc", ServedFileError::kNotFound, ""},
      {"/clips/away/secret.tmc", ServedFileError::kNotFound, ""},
      {"/cgi/x.tmc", ServedFileError::kNotFound, ""},
      {root + "/webcast/cgi/x.tmc", ServedFileError::kNotFound, ""},
      {"/top.tmc", ServedFileError::kNotFound, ""},
      {"/clips/missing.tmc", ServedFileError::kNotFound, ""},
      {"/clips/folder.tmc", ServedFileError::kNotFound, ""},
      {"/clips/pipe.tmc", ServedFileError::kNotFound, ""},
      {"/motdet/profile2/missing.tmc", ServedFileError::kNotFound, ""},
      {"/proc/self/root" + clip.string(), ServedFileError::kNone, "/clips/front door.tmc"},
  };
  for (const Case& c : cases) {
    const framepages::ServedFile file = ResolveServedClip(root, c.name);
    EXPECT_EQ(file.error, c.error) << c.name;
    // Refused rows expect an empty web path, so an error must not leave a half-built one behind.
    EXPECT_EQ(file.webPath, c.webPath) << c.name;
    if (c.error == ServedFileError::kNone) {
      // The expected path starts from the canonical root, since the temporary folder may itself be
      // reached through a link. For "/clips/alias.tmc" it ends in "/webcast/clips/front door.tmc":
      // the target is returned, not the link.
      EXPECT_EQ(file.path, fs::canonical(install.root).string() + "/webcast" + c.webPath) << c.name;
    }
  }
}

TEST(ServedFiles, ClipsFolderMayLieElsewhere) {
  const Install install;
  const fs::path disk = tamrel::testing::MakeTempDir("disk");
  // This removes an empty folder but throws on one with files in it, so no clip may be added
  // before it. The name must be free for the link that follows.
  fs::remove(install.clips);
  fs::create_symlink(disk, install.clips);
  tamrel::testing::WriteFile(disk / "a.tmc", "clip");
  // The clips folder is itself a link here, and its target counts as inside. This differs from a
  // link within the folder that leads out of it, which the test above expects to be refused.
  const framepages::ServedFile file = ResolveServedClip(install.root.string(), "/clips/a.tmc");
  EXPECT_EQ(file.error, ServedFileError::kNone);
  EXPECT_EQ(file.webPath, "/clips/a.tmc");
  // The web path keeps "/clips" while the disk path names the real place, so one cannot be derived
  // from the other by adding the root.
  EXPECT_EQ(file.path, fs::canonical(disk / "a.tmc").string());
  // Without an install folder nothing is served.
  EXPECT_EQ(ResolveServedClip("", "/clips/a.tmc").error, ServedFileError::kNotFound);
  EXPECT_EQ(ResolveServedClip("/nonexistent/install", "/clips/a.tmc").error, ServedFileError::kNotFound);
}

TEST(ServedFiles, QueryWordsKeepEveryByteOfAPath) {
  EXPECT_EQ(framepages::QueryPathWord("/clips/a.tmc"), "/clips/a.tmc");
  // In a query "+" parts the words and "%" starts an escape, so either one left raw would change
  // the path. A space becomes "%20" and not "+" for the same reason.
  EXPECT_EQ(framepages::QueryPathWord("/clips/a b+c%d&e~f\"g.tmc"), "/clips/a%20b%2Bc%25d%26e%7Ef%22g.tmc");
  // Each byte above 0x7F is escaped on its own: C3 A1 becomes "%C3%A1". Such bytes must be handled
  // as unsigned, since a sign-extended char would give wrong digits.
  EXPECT_EQ(framepages::QueryPathWord("/clips/\xc3\xa1.tmc"), "/clips/%C3%A1.tmc");
}

}  // namespace
