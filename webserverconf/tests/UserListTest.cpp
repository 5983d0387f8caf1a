/*
 * Tests the list of web server users as it goes from the users file into memory, through edits,
 * and back to the file. A CUserList takes in the file when it is constructed; Add, Edit and Delete
 * then change only the list, and Apply writes it out and reports whether the allow-all switch
 * changed. The tests therefore compare the file's bytes after Apply, and its mode where access
 * matters. Two fixed records with known hashes make exact comparison possible, while records made
 * by Add get a random salt and are checked by prefix or by matching the password.
 */
#include "webserverconf/UserList.h"

#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "webserverconf/HttpdConf.h"
#include "webserverconf/UserRecord.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// The hash is that of the password "secret". The name is not part of the hash, so the tests can
// put another name in front of it and the password still matches.
const std::string kA = "a:$apr1$abcdefgh$h9FWgUz3n9YxylKLlR5SQ/";
const std::string kB = "b:$apr1$./A9zZx1$jOkhRe1oXyyy/LBjm.sQR.";

// A path in a new temporary folder. The file itself does not exist until a test or Apply writes
// it.
std::string UsersFile() { return (tamrel::testing::MakeTempDir("users") / "users").string(); }

// The file has four lines: two become entries, and of the two unusable ones one is counted as
// dropped. A freshly read list offers no save, yet Apply still writes when called.
TEST(UserList, ASaveWritesNewUsersFirstThenTheReadOnesReversed) {
  const std::string path = UsersFile();
  WriteFile(path, kA + "\n" + "no colon here\n" + kB + "\n" + "long:" + std::string(300, 'x') + "\n");
  CUserList list(path, false);
  EXPECT_EQ(list.Entries().size(), 2u);
  EXPECT_EQ(list.DroppedLines(), 1u);
  EXPECT_FALSE(list.ApplyEnabled());
  ASSERT_TRUE(list.Apply().written);
  // Read as a, b and written as b, a; neither unusable line survives the save.
  EXPECT_EQ(ReadFile(path), kB + "\n" + kA + "\n");

  std::string pw = "pw";
  ASSERT_EQ(list.Add("c", pw), UserEditResult::Ok);
  EXPECT_TRUE(list.ApplyEnabled());
  ASSERT_TRUE(list.Apply().written);
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.substr(0, 2), "c:");
  // The record of c has a random salt, so only its first two characters are compared; the rest of
  // the file is compared from the second line on. The read users are again b, a: the first save
  // did not turn the order in memory around.
  EXPECT_EQ(text.substr(text.find('\n') + 1), kB + "\n" + kA + "\n");
  EXPECT_EQ(list.SortedNames(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(list.ApplyEnabled());
}

// A refused name must leave the list as it was and still empty the caller's password string.
TEST(UserList, NamesThatWouldBreakTheFileOrRepeatAreRefused) {
  const std::string path = UsersFile();
  WriteFile(path, kA + "\n");
  CUserList list(path, false);
  // A ':' would end the name early, and a line end would add a line of its own, here a forged
  // record for b. The 250-character name needs 250 + 1 + 37 = 288 characters with its ':' and
  // hash, more than the 255 a record may have.
  const std::pair<std::string, UserEditResult> cases[] = {
      {"", UserEditResult::EmptyName},
      {"x:y", UserEditResult::InvalidName},
      {"x\nb:$apr1$forged", UserEditResult::InvalidName},
      {"tab\there", UserEditResult::InvalidName},
      {"a", UserEditResult::DuplicateName},
      {std::string(250, 'n'), UserEditResult::RecordTooLong},
  };
  for (const auto& [name, expected] : cases) {
    std::string pw = "secret";
    EXPECT_EQ(list.Add(name, pw), expected) << name;
    EXPECT_TRUE(pw.empty());
    EXPECT_NE(std::string(UserEditMessage(expected)), "");
  }
  EXPECT_EQ(list.Entries().size(), 1u);
  std::string pw = "x";
  ASSERT_EQ(list.Add("b", pw), UserEditResult::Ok);
  // Add emptied pw, so it is filled again before the edit. Renaming b to the taken name a is
  // refused just as adding a second a is.
  pw = "x";
  EXPECT_EQ(list.Edit(static_cast<std::size_t>(list.Find("b")), "a", pw), UserEditResult::DuplicateName);
  // Index 9 lies past the two entries; both calls must answer with a result instead of touching
  // the list.
  EXPECT_EQ(list.Edit(9, "z", pw), UserEditResult::NoSuchUser);
  EXPECT_EQ(list.Delete(9), UserEditResult::NoSuchUser);
}

TEST(UserList, EditWithoutAPasswordKeepsTheStoredOne) {
  const std::string path = UsersFile();
  WriteFile(path, kA + "\n");
  CUserList list(path, false);
  std::string empty;
  ASSERT_EQ(list.Edit(0, "anna", empty), UserEditResult::Ok);
  EXPECT_EQ(list.Entries()[0].name, "anna");
  // kA.substr(1) is the old record from its ':' on, so the salt and hash must be carried over
  // unchanged behind the new name.
  EXPECT_EQ(list.Entries()[0].record, "anna" + kA.substr(1));
  EXPECT_TRUE(UserRecordMatches(list.Entries()[0].record, "secret"));
  // The empty password means "keep the old one" to Edit; it must not become a password that opens
  // the record.
  EXPECT_FALSE(UserRecordMatches(list.Entries()[0].record, ""));

  std::string pw = "new one";
  ASSERT_EQ(list.Edit(0, "anna", pw), UserEditResult::Ok);
  EXPECT_TRUE(pw.empty());
  EXPECT_TRUE(UserRecordMatches(list.Entries()[0].record, "new one"));
  // The entry keeps only the hash, not the plain password it was made from.
  EXPECT_TRUE(list.Entries()[0].password.empty());

  ASSERT_EQ(list.Delete(0), UserEditResult::Ok);
  ASSERT_TRUE(list.Apply().written);
  // Deleting the last user leaves an empty file, not a missing one.
  EXPECT_EQ(ReadFile(path), "");
}

TEST(UserList, AMissingFileStartsEmptyAndIsCreatedWithItsFolder) {
  // The inner folder does not exist yet, so Apply has to create both it and the file. A missing
  // file is not a read failure, unlike the unreadable one in the next test, which blocks the save.
  const std::string path = (tamrel::testing::MakeTempDir() / "users" / "users").string();
  CUserList list(path, true);
  EXPECT_TRUE(list.Entries().empty());
  EXPECT_FALSE(list.ReadFailed());
  std::string pw = "pw";
  ASSERT_EQ(list.Add("viewer", pw), UserEditResult::Ok);
  ASSERT_TRUE(list.Apply().written);
  EXPECT_EQ(ReadFile(path).substr(0, 7), "viewer:");
}

TEST(UserList, AFileThatCannotBeReadIsNeverOverwritten) {
  const fs::path path = tamrel::testing::MakeTempDir() / "users";
  fs::create_directory(path);  // exists, but cannot be read as the users file
  CUserList list(path.string(), false);
  EXPECT_TRUE(list.ReadFailed());
  std::string pw = "pw";
  // The edits are made so that Apply has something to save; it must still refuse, or users it
  // could not read would be lost.
  list.Add("x", pw);
  list.SetAllowAll(true);
  const UsersApplyResult r = list.Apply();
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.message, "Could not read users file: " + path.string());
  EXPECT_TRUE(r.allowAllChanged);  // the configuration is still rewritten
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(UserList, ASaveKeepsTheFilesModeAndLeavesNoTemporaryFile) {
  const std::string path = UsersFile();
  WriteFile(path, kA + "\n");
  ::chmod(path.c_str(), 0640);
  CUserList list(path, false);
  std::string pw = "pw";
  list.Add("c", pw);
  ASSERT_TRUE(list.Apply().written);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Counts the entries of the folder: one means that the users file is there and nothing else was
  // left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);
}

// The mode after a save is the old mode limited to 0640: 0644 and 0666 lose the bits beyond it,
// and 0600 gains none.
TEST(UserList, TheFileOfHashesIsReadableByOwnerAndGroupOnly) {
  struct Case {
    bool exists;
    mode_t before;
    mode_t after;
  };
  // New files whatever the umask, wider ones narrowed, narrower ones kept.
  for (const Case& c : {Case{false, 0, 0640}, Case{true, 0644, 0640}, Case{true, 0666, 0640}, Case{true, 0600, 0600}}) {
    const std::string path = UsersFile();
    if (c.exists) {
      WriteFile(path, kA + "\n");
      ::chmod(path.c_str(), c.before);
    }
    // With a umask of 0 the system masks nothing, so a new file gets 0640 only if the code asks
    // for it. The old umask is put back before the first ASSERT, which would otherwise leave the
    // test with the umask still changed for those that follow.
    const mode_t umask = ::umask(0);
    CUserList list(path, false);
    std::string pw = "pw";
    list.Add("c", pw);
    const bool written = list.Apply().written;
    ::umask(umask);
    ASSERT_TRUE(written) << std::oct << c.before;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.after) << std::oct << c.before;
  }
}

// Apply writes only the users file and reports the switch; the caller then has to copy AllowAll
// into its values and rewrite the configuration, as done here.
TEST(UserList, SwitchingAllowAllOnRewritesTheConfigurationWithoutPasswords) {
  const fs::path install = tamrel::testing::MakeTempDir("inst");
  fs::create_directories(install / "programs/conf");
  const auto paths = HttpdConfPaths::FromInstallFolder(install.string());
  HttpdConfValues values;
  values.serverRoot = paths.serverRoot;
  values.documentRoot = paths.installFolder + "/webcast";
  values.port = 8080;
  values.allowAll = false;
  ASSERT_TRUE(RewriteHttpdConf(values, paths, {}).ok);
  ASSERT_TRUE(ParseHttpdConf(paths.Configuration(), values).ok);
  ASSERT_FALSE(values.allowAll);

  // The parsed value is the state that a later switch is compared with, so SetAllowAll(true)
  // counts as a change from false.
  CUserList list(paths.UsersFile(), values.allowAll);
  list.SetAllowAll(true);
  const UsersApplyResult r = list.Apply();
  EXPECT_TRUE(r.written);
  ASSERT_TRUE(r.allowAllChanged);
  values.allowAll = list.AllowAll();
  ASSERT_TRUE(RewriteHttpdConf(values, paths, {}).ok);
  const std::string text = ReadFile(paths.Configuration());
  // AllowOverride must follow the Options line directly: any login directives in between would
  // make the search fail.
  const std::string block = "<Directory \"" + values.documentRoot + "\">\n    Options FollowSymLinks MultiViews\n";
  EXPECT_NE(text.find(block + "    AllowOverride None\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(paths.UsersFile()));
  // The first Apply took the new value as the saved one, so a second one reports no change.
  EXPECT_FALSE(list.Apply().allowAllChanged);
}

}  // namespace
