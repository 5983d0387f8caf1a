/*
 * Covers the web server's configuration from text to disk. The first tests work on strings alone:
 * the writers are compared with golden files, the parser is fed single directives and then the
 * writers' own output, and the validation gets values that would break the file. The later tests
 * use a temporary install folder and check which files are made, kept or replaced, and what the
 * caller learns about the port. A failure has to leave both the existing file and the caller's
 * port as they were.
 */
#include "webserverconf/HttpdConf.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// Fills the placeholders of a golden file, one key after the other. The search starts again from
// the beginning after each replacement, so a value must not contain its own key or the loop would
// not end.
std::string Golden(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fill) {
  std::string text = ReadFile(tamrel::testing::SourceDir() / "webserverconf/tests/golden" / name);
  for (const auto& [key, value] : fill) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

// A folder holding an installation, its name with a capital and a blank: paths keep their case.
HttpdConfPaths NewInstall() {
  const fs::path install = tamrel::testing::MakeTempDir("inst") / "My Tamrel";
  // Only the conf folder is made, since the writers are expected to create the files in it but not
  // the folder.
  fs::create_directories(install / "programs/conf");
  // The slash at the end is given on purpose: FromInstallFolder has to drop it, or the paths built
  // from it would hold a double slash.
  return HttpdConfPaths::FromInstallFolder(install.string() + "/");
}

// Values that pass validation but differ from the default file in document root, port, address and
// access, so a default that slips through is noticed. The blank in the document root needs the
// quotes in the file.
HttpdConfValues SomeValues(const HttpdConfPaths& paths) {
  HttpdConfValues v;
  v.serverRoot = paths.serverRoot;
  v.documentRoot = "/srv/Web Root";
  v.port = 8081;
  v.adminAddress = "admin@example.com";
  v.allowAll = false;
  return v;
}

// Must match the golden file byte for byte, including the two blanks after Require, because the
// rewrite test searches for this text. @R@ is still to be filled in.
constexpr const char kUsersBlock[] =
    "    AllowOverride AuthConfig\n    AuthName \"Quorvex Web Server\"\n    AuthType Basic\n"
    "    AuthUserFile \"@R@/users/users\"\n    Require  valid-user\n";

TEST(HttpdConf, PathsKeepTheCaseOfTheInstallFolder) {
  const auto paths = HttpdConfPaths::FromInstallFolder("/opt/My Tamrel/");
  EXPECT_EQ(paths.installFolder, "/opt/My Tamrel");
  EXPECT_EQ(paths.serverRoot, "/opt/My Tamrel/programs");
  EXPECT_EQ(paths.Configuration(), "/opt/My Tamrel/programs/conf/httpd.conf");
  EXPECT_EQ(paths.Temporary(), "/opt/My Tamrel/programs/conf/temp.conf");
  // The users file lies under the server root, but the pid file lies in the logs folder of the
  // installation.
  EXPECT_EQ(paths.UsersFile(), "/opt/My Tamrel/programs/users/users");
  EXPECT_EQ(paths.PidFile(), "/opt/My Tamrel/logs/tmserver_httpd.pid");
}

TEST(HttpdConf, DefaultFileLineForLine) {
  const auto paths = HttpdConfPaths::FromInstallFolder("/opt/My Tamrel");
  EXPECT_EQ(MakeDefaultHttpdConf(paths),
            Golden("default-httpd.conf", {{"@S@", "/opt/My Tamrel/programs"}, {"@I@", "/opt/My Tamrel"}}));
}

TEST(HttpdConf, RewrittenFileLineForLineWithTheAdminBlockOnTheScriptAliasFolder) {
  const auto paths = HttpdConfPaths::FromInstallFolder("/opt/My Tamrel");
  HttpdConfValues v = SomeValues(paths);
  // A server root outside the install folder shows which lines take their path from the values and
  // which from the install paths; with the usual root a mix-up would go unseen.
  v.serverRoot = "/opt/Other Root";
  const std::vector<std::pair<std::string, std::string>> fill{
      {"@DATE@", "Jan  2 2024"}, {"@TIME@", "10:11:12"}, {"@R@", "/opt/Other Root"}, {"@P@", "8081"},
      {"@A@", "admin@example.com"}, {"@D@", "/srv/Web Root"}, {"@I@", "/opt/My Tamrel"}};
  const std::string withUsers = Golden("rewritten-users.conf", fill);
  EXPECT_EQ(MakeRewrittenHttpdConf(v, paths, "Jan  2 2024", "10:11:12"), withUsers);

  // "Allow all users" replaces the five password lines of the document root by one.
  std::string users = kUsersBlock;
  users.replace(users.find("@R@"), 3, "/opt/Other Root");
  std::string allowAll = withUsers;
  // If the block were not found, replace would throw out_of_range, so a golden file that has
  // drifted from kUsersBlock ends the test here.
  allowAll.replace(allowAll.find(users), users.size(), "    AllowOverride None\n");
  v.allowAll = true;
  EXPECT_EQ(MakeRewrittenHttpdConf(v, paths, "Jan  2 2024", "10:11:12"), allowAll);

  // A stored file without an administrator address still gets a valid ServerAdmin line.
  v.adminAddress.clear();
  // The line end in front makes sure that the directive starts a line and is not just part of a
  // comment.
  EXPECT_NE(MakeRewrittenHttpdConf(v, paths, "d", "t").find("\nServerAdmin webmaster@localhost\n"), std::string::npos);
}

TEST(HttpdConf, DirectivesAreKnownByTheirFirstWord) {
  struct Case {
    const char* text;
    int port;
    const char* documentRoot;
    const char* admin;
    bool allowAll;
  };
  // A port of 0 stands for a text without a usable Port line. In the third case 70000 and 0 are
  // out of range, "http" is no number and the last line is a comment, so 8081 from the first line
  // stays. Directive names match in any case but only as whole words, which is why PortNumber and
  // ServerAdminX are passed over. Only the exact realm "Quorvex Web Server" turns allowAll off;
  // the admin realm, which merely begins with it, does not.
  const Case cases[] = {
      // A document root or address holding "Port" no longer changes the port.
      {"Port 8081\nDocumentRoot \"/srv/Portal/web\"\nServerAdmin Portia@example.com\n", 8081, "/srv/Portal/web",
       "Portia@example.com", true},
      {"port 9000\n  DOCUMENTROOT /a\n", 9000, "/a", "", true},
      {"Port 8081\nPort 70000\nPort 0\nPort http\n#Port 1234\n", 8081, "", "", true},
      {"Port 8081 # old\nPortNumber 1\nServerAdminX y\n", 8081, "", "", true},
      {"AuthName \"Quorvex Web Server Admin\"\n", 0, "", "", true},
      {"AuthName \"Quorvex Web Server\"\n", 0, "", "", false},
      {"# AuthName \"Quorvex Web Server\"\n", 0, "", "", true},
      {"DocumentRoot \"/x\"\r\nPort 81\r\n", 81, "/x", "", true},
  };
  for (const auto& c : cases) {
    HttpdConfValues v;
    // Starts as false so that a true result must come from the parser and not from the initial
    // value.
    v.allowAll = false;
    ParseHttpdConfText(c.text, v);
    EXPECT_EQ(v.port, c.port) << c.text;
    EXPECT_EQ(v.documentRoot, c.documentRoot) << c.text;
    EXPECT_EQ(v.adminAddress, c.admin) << c.text;
    EXPECT_EQ(v.allowAll, c.allowAll) << c.text;
    // 1 marks a port that was not touched: a text without a usable Port line must leave it at 1,
    // while "Port 81" makes it 81.
    int port = 1;
    ReadHttpdConfPortText(c.text, port);
    EXPECT_EQ(port, c.port == 0 ? 1 : c.port) << c.text;
  }
}

TEST(HttpdConf, TheParserReadsBackWhatTheWritersWrite) {
  const auto paths = HttpdConfPaths::FromInstallFolder("/opt/My Tamrel");
  HttpdConfValues v;
  ParseHttpdConfText(MakeDefaultHttpdConf(paths), v);
  EXPECT_EQ(v.serverRoot, "/opt/My Tamrel/programs");
  EXPECT_EQ(v.documentRoot, "/opt/My Tamrel/webcast");
  EXPECT_EQ(v.port, 8080);
  EXPECT_EQ(v.adminAddress, "webmaster@localhost");
  EXPECT_TRUE(v.allowAll);  // the default file has only the admin folder's password

  // Both settings are needed because access is not stored as a value of its own: the parser infers
  // it from whether the password lines are there.
  for (const bool allowAll : {false, true}) {
    HttpdConfValues written = SomeValues(paths);
    written.allowAll = allowAll;
    HttpdConfValues read;
    ParseHttpdConfText(MakeRewrittenHttpdConf(written, paths, "d", "t"), read);
    EXPECT_EQ(read.serverRoot, written.serverRoot);
    EXPECT_EQ(read.documentRoot, written.documentRoot);
    EXPECT_EQ(read.port, written.port);
    EXPECT_EQ(read.adminAddress, written.adminAddress);
    EXPECT_EQ(read.allowAll, allowAll);
  }
}

// An empty message means that the values are accepted. Each case starts from the good values and
// spoils one of them, so a refusal can be put down to that change alone.
TEST(HttpdConf, ValuesThatWouldBreakTheFileAreRefused) {
  const auto paths = HttpdConfPaths::FromInstallFolder("/opt/T");
  const HttpdConfValues good = SomeValues(paths);
  EXPECT_EQ(ValidateHttpdConfValues(good), "");
  struct Case {
    const char* what;
    void (*change)(HttpdConfValues&);
  };
  // The quote case shows the danger: written between quotes, the document root would end early and
  // the rest would become a ScriptAlias directive of its own. A backslash at the end would stand
  // right before the closing quote. The administrator address is written without quotes, so even a
  // blank splits it into two words.
  const Case cases[] = {
      {"port 0", [](HttpdConfValues& v) { v.port = 0; }},
      {"port 65536", [](HttpdConfValues& v) { v.port = 65536; }},
      {"empty document root", [](HttpdConfValues& v) { v.documentRoot.clear(); }},
      {"empty server root", [](HttpdConfValues& v) { v.serverRoot.clear(); }},
      {"quote", [](HttpdConfValues& v) { v.documentRoot = "/srv/x\"\nScriptAlias / \"/"; }},
      {"line end", [](HttpdConfValues& v) { v.documentRoot = "/srv/x\n<Directory />"; }},
      {"backslash", [](HttpdConfValues& v) { v.serverRoot = "/srv/x\\"; }},
      {"control", [](HttpdConfValues& v) { v.documentRoot = std::string("/srv/\x01x"); }},
      {"admin line end", [](HttpdConfValues& v) { v.adminAddress = "a@b\nLoadModule x y"; }},
      {"admin two words", [](HttpdConfValues& v) { v.adminAddress = "a@b c"; }},
  };
  for (const auto& c : cases) {
    HttpdConfValues v = good;
    c.change(v);
    EXPECT_NE(ValidateHttpdConfValues(v), "") << c.what;
  }
}

TEST(HttpdConf, DefaultIsWrittenOnlyWhenTheFileIsAbsent) {
  const auto paths = NewInstall();
  int port = 0;
  ASSERT_TRUE(WriteDefaultHttpdConf(paths, port).ok);
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(ReadFile(paths.Configuration()), MakeDefaultHttpdConf(paths));
  // The include files are created too, but empty.
  EXPECT_EQ(ReadFile(paths.serverRoot + "/conf/wireless.conf"), "");
  EXPECT_EQ(ReadFile(paths.serverRoot + "/conf/usersdef.conf"), "");

  // An existing file is only read, and an include file with content is left as it is.
  WriteFile(paths.Configuration(), "Port 9090\n");
  WriteFile(paths.serverRoot + "/conf/usersdef.conf", "# mine\n");
  ASSERT_TRUE(WriteDefaultHttpdConf(paths, port).ok);
  // The port now comes from the existing file, not from the default of 8080.
  EXPECT_EQ(port, 9090);
  EXPECT_EQ(ReadFile(paths.Configuration()), "Port 9090\n");
  EXPECT_EQ(ReadFile(paths.serverRoot + "/conf/usersdef.conf"), "# mine\n");
}

TEST(HttpdConf, AFileThatCannotBeReadIsNotReplaced) {
  const auto paths = NewInstall();
  // A folder in place of the file makes reading fail even for root, whom missing read permission
  // would not stop.
  fs::create_directory(paths.Configuration());  // exists, but is no readable file
  // 7 is in neither file nor default, so finding it afterwards shows that the failure left the
  // port alone.
  int port = 7;
  const HttpdConfResult r = WriteDefaultHttpdConf(paths, port);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Could not open configuration file");
  EXPECT_EQ(port, 7);
  EXPECT_TRUE(fs::is_directory(paths.Configuration()));

  HttpdConfValues v;
  EXPECT_EQ(ParseHttpdConf(paths.Configuration(), v).message, "Could not open configuration file");
  EXPECT_EQ(ReadHttpdConfPort(paths.serverRoot + "/conf/none.conf", port).message, "Could not open configuration file");
}

TEST(HttpdConf, ADefaultThatCannotBeCreatedFails) {
  // The parent folders are missing and are not created on the way, so opening the new file fails
  // and the message names its full path.
  const auto paths = HttpdConfPaths::FromInstallFolder((tamrel::testing::MakeTempDir() / "no such folder").string());
  int port = 0;
  const HttpdConfResult r = WriteDefaultHttpdConf(paths, port);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Could not create \"" + paths.Configuration() + "\"");
}

TEST(HttpdConf, RewriteReplacesTheFileWholeAndThenReportsThePort) {
  const auto paths = NewInstall();
  int port = 0;
  ASSERT_TRUE(WriteDefaultHttpdConf(paths, port).ok);
  WriteFile(paths.Configuration(), ReadFile(paths.Configuration()) + "KeepAlive Off\n");
  HttpdConfValues v;
  ASSERT_TRUE(ParseHttpdConf(paths.Configuration(), v).ok);
  v.port = 8081;
  v.allowAll = false;
  // A list rather than a flag, so that a second report or a wrong port would both show.
  std::vector<int> reported;
  // The callback reads the file back while RewriteHttpdConf is still running. A listener that
  // restarts the server on this call would otherwise load the old port or half a file.
  const HttpdConfResult r = RewriteHttpdConf(v, paths, [&](int p) {
    // The file is complete when the port is reported.
    HttpdConfValues now;
    EXPECT_TRUE(ParseHttpdConf(paths.Configuration(), now).ok);
    EXPECT_EQ(now.port, p);
    reported.push_back(p);
  });
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(reported, std::vector<int>{8081});
  const std::string text = ReadFile(paths.Configuration());
  EXPECT_EQ(text.find("KeepAlive"), std::string::npos);  // lines added by hand are not kept
  EXPECT_NE(text.find("# TM-317 "), std::string::npos);
  EXPECT_NE(text.find("\n# TM-318 "), std::string::npos);
  EXPECT_NE(text.find("AuthUserFile \"" + paths.serverRoot + "/users/users\""), std::string::npos);
  // The temporary file must be gone after success; a leftover would mean that it was copied and
  // not cleared away.
  EXPECT_FALSE(fs::exists(paths.Temporary()));
}

TEST(HttpdConf, AFailedRewriteLeavesTheFileAndReportsNoPort) {
  const auto paths = NewInstall();
  int port = 0;
  ASSERT_TRUE(WriteDefaultHttpdConf(paths, port).ok);
  const std::string before = ReadFile(paths.Configuration());
  HttpdConfValues v;
  ParseHttpdConf(paths.Configuration(), v);
  // One flag serves all three attempts, so a report from any of them fails the check at the end.
  bool reported = false;

  HttpdConfValues bad = v;
  bad.documentRoot += "\"\nScriptAlias / \"/";
  EXPECT_FALSE(RewriteHttpdConf(bad, paths, [&](int) { reported = true; }).ok);

  bad = v;
  bad.port = 70000;
  EXPECT_FALSE(RewriteHttpdConf(bad, paths, [&](int) { reported = true; }).ok);

  // This attempt has to come last: the folder stays in place and would make the two before it fail
  // for this reason instead of for their bad values. Here the values are good, so only the blocked
  // path can stop the rewrite.
  fs::create_directory(paths.Temporary());  // the temporary file cannot be made
  EXPECT_FALSE(RewriteHttpdConf(v, paths, [&](int) { reported = true; }).ok);

  EXPECT_FALSE(reported);
  // Compares the whole text, so even a partly written file would be noticed.
  EXPECT_EQ(ReadFile(paths.Configuration()), before);
}

}  // namespace
