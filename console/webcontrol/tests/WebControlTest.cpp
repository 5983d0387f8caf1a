// The httpd.conf patch, the supervisor's start-up rule, the log-on autostart entry and the mirror
// handshake against the fake mirror program.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

#include "common/RegKeyTree.h"
#include "console/webcontrol/HttpdConfPatch.h"
#include "console/webcontrol/LogonAutostart.h"
#include "console/webcontrol/MirrorControl.h"
#include "console/webcontrol/WebServerStart.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tamrel::testing::InstallDir;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

namespace {

const std::string kRoot = "Software\\Quorvex, Inc.\\Tamrel\\1";

void OpenStore(CRegKeyTree& store) {
  // The key is made first so that OpenRoot has one to open. The ASSERT below ends this helper
  // alone; the calling test goes on.
  platform::HKEY key = nullptr;
  platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kRoot.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr);
  platform::RegCloseKey(key);
  ASSERT_TRUE(store.OpenRoot(kRoot.c_str(), platform::KEY_READ | platform::KEY_WRITE));
}

// The text both blocks add for `dir`. The patch test cuts it at "# TM-318" to get one block: the
// wireless part before it, the private part from there on.
std::string Blocks(const std::string& dir) {
  return "# TM-317 Wireless include file. Do not touch.\nInclude \"" + dir +
         "/programs/conf/wireless.conf\"\n# TM-318 Put your private configuration in this file\nInclude \"" + dir +
         "/programs/conf/usersdef.conf\"\n";
}

TEST(HttpdConfPatchTest, AppendsOnlyTheMissingBlocks) {
  const std::string dir = "/opt/tamrel";
  // A wireless block with other text than the patch writes: the marker at the start of its line is
  // enough to count as present.
  const std::string wireless = "# TM-317 x\nInclude w\n";
  // In "marker inside a line" the text "x # TM-317" does not count, so the wireless block is
  // appended after the private marker that is there. In "last line cut" no block is missing and
  // just the newline is added.
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", Blocks(dir)},
      {"no newline at end", "Port 8080", "Port 8080\n" + Blocks(dir)},
      {"both present", "# TM-317 a\n# TM-318 b\n", "# TM-317 a\n# TM-318 b\n"},
      {"both present, last line cut", "# TM-317 a\n# TM-318 b", "# TM-317 a\n# TM-318 b\n"},
      {"marker inside a line", "x # TM-317\n# TM-318 b\n",
       "x # TM-317\n# TM-318 b\n" + Blocks(dir).substr(0, Blocks(dir).find("# TM-318"))},
      {"only the wireless block", wireless, wireless + Blocks(dir).substr(Blocks(dir).find("# TM-318"))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PatchedHttpdConfText(c.in, dir), c.out) << c.name;
  }
  // Backslashes of the folder become slashes.
  EXPECT_NE(PatchedHttpdConfText("", "C:\\Tamrel").find("Include \"C:/Tamrel/programs/conf/wireless.conf\""),
            std::string::npos);
}

// Takes one file through ignored values, the patch, a second patch with nothing to do, a missing
// file and a bad folder. The steps build on each other, so their order matters.
TEST(HttpdConfPatchTest, TheRequestPatchesOnceAndLeavesOtherValuesAlone) {
  CRegKeyTree store;
  OpenStore(store);
  const std::string install = InstallDir().string();
  const fs::path conf = InstallDir() / "programs/conf/httpd.conf";
  fs::create_directories(conf.parent_path());
  WriteFile(conf, "Port 8080\n");
  ::chmod(conf.c_str(), 0640);

  // A string "httpd" or a 2 is not the request: the file and the value stay.
  store.SetString(nullptr, "httpd", "1");
  EXPECT_FALSE(ApplyHttpdRequest(store, install));
  store.SetDword(nullptr, "httpd", 2);
  EXPECT_FALSE(ApplyHttpdRequest(store, install));
  EXPECT_EQ(store.GetDwordDefault(nullptr, "httpd", 0), 2u);
  EXPECT_EQ(ReadFile(conf), "Port 8080\n");

  store.SetDword(nullptr, "httpd", 1);
  EXPECT_TRUE(ApplyHttpdRequest(store, install));
  EXPECT_EQ(ReadFile(conf), "Port 8080\n" + Blocks(install));
  // Reading with 7 as the default tells a deleted value from a stored 0 or 1.
  EXPECT_EQ(store.GetDwordDefault(nullptr, "httpd", 7), 7u) << "the request is deleted";
  struct stat st {};
  ASSERT_EQ(::stat(conf.c_str(), &st), 0);
  // The replacement is a new file renamed over the old one, so the 0640 set above has to be
  // carried over.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its mode";

  // Patched already: nothing is rewritten (the file keeps its inode).
  const ino_t inode = st.st_ino;
  EXPECT_EQ(PatchHttpdConf(conf.string(), install), HttpdPatchResult::Unchanged);
  ASSERT_EQ(::stat(conf.c_str(), &st), 0);
  // A rename would put another inode under the path, even with the same text.
  EXPECT_EQ(st.st_ino, inode);

  // A missing file: the request is deleted all the same, no file appears.
  fs::remove(conf);
  store.SetDword(nullptr, "httpd", 1);
  // True says that the request was handled, not that a file was patched.
  EXPECT_TRUE(ApplyHttpdRequest(store, install));
  EXPECT_FALSE(fs::exists(conf));
  EXPECT_EQ(store.GetDwordDefault(nullptr, "httpd", 7), 7u);

  // A folder with a quote would end the quoted Include early.
  WriteFile(conf, "Port 8080\n");
  EXPECT_EQ(PatchHttpdConf(conf.string(), "/opt/a\"b"), HttpdPatchResult::BadInstallDir);
  EXPECT_EQ(ReadFile(conf), "Port 8080\n");
}

TEST(WebServerStartTest, StartsOnlyWithUseTwsAndReportsAFailedStart) {
  CRegKeyTree store;
  OpenStore(store);
  const std::string install = tamrel::testing::MakeTempDir("noserver").string();
  int failures = 0;
  platform::Process process;
  // Absent "Use TWS" is 0 at start-up.
  EXPECT_FALSE(StartWebServerSupervisor(store, install, 0, process, [&] { ++failures; }));
  // A start that is switched off is not a failure, although the call returns false as well.
  EXPECT_EQ(failures, 0);
  // Set, with no program in the folder: one failure report.
  store.SetDword(nullptr, "Use TWS", 1);
  EXPECT_FALSE(StartWebServerSupervisor(store, install, 0, process, [&] { ++failures; }));
  EXPECT_EQ(failures, 1);
}

TEST(LogonAutostartTest, EntryIsWrittenReadMigratedAndRemoved) {
  // Entries go into a temporary folder, so the user's own autostart folder is not touched.
  const fs::path config = tamrel::testing::MakeTempDir("xdg");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string command = LogonAutostart::TrayCommand("/opt/My Tamrel");
  EXPECT_EQ(command, "\"/opt/My Tamrel/programs/tamrel\" -tray");
  EXPECT_EQ(LogonAutostart::ExecLine({"/a/b", "x$y"}), "/a/b \"x\\$y\"");

  EXPECT_FALSE(LogonAutostart::Read("Tamrel"));
  ASSERT_TRUE(LogonAutostart::Write("Tamrel", command));
  EXPECT_EQ(LogonAutostart::Read("Tamrel"), command);
  const std::string text = ReadFile(config / "autostart/Tamrel.desktop");
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  // Quotes inside the Exec text reach the file unchanged, as the string escape covers just the
  // backslash and the newline.
  EXPECT_NE(text.find("Exec=\"/opt/My Tamrel/programs/tamrel\" -tray\n"), std::string::npos);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(config / "autostart"), fs::directory_iterator()), 1);

  // A backslash survives the Desktop Entry string escape.
  ASSERT_TRUE(LogonAutostart::Write("Tamrel", "\"/a\\\\b\" -tray"));
  // The text holds two backslashes; the file holds four, and reading halves them again.
  EXPECT_EQ(LogonAutostart::Read("Tamrel"), "\"/a\\\\b\" -tray");

  // An older version's entry becomes the entry.
  ASSERT_TRUE(LogonAutostart::Write("Tamrel_35", "/old/tamrel -tray"));
  // An entry under the new name exists at this point, so this also shows that the old one wins.
  EXPECT_EQ(LogonAutostart::ReadMigrating(), "/old/tamrel -tray");
  EXPECT_FALSE(fs::exists(config / "autostart/Tamrel_35.desktop"));
  EXPECT_EQ(LogonAutostart::Read("Tamrel"), "/old/tamrel -tray");

  EXPECT_TRUE(LogonAutostart::Remove("Tamrel"));
  EXPECT_FALSE(fs::exists(config / "autostart/Tamrel.desktop"));
  EXPECT_TRUE(LogonAutostart::Remove("Tamrel")) << "removing a missing entry is no failure";
}

// The fake mirror in the programs folder of the test's installation.
void InstallFakeMirror() {
  const fs::path target = InstallDir() / "programs/AdPelmyr";
  fs::create_directories(target.parent_path());
  // create_symlink fails when the path exists, so a link left by an earlier test goes first;
  // removing a missing one is no error.
  fs::remove(target);
  fs::create_symlink(tamrel::testing::BinaryDir() / "fakes/AdPelmyr", target);
}

// Polls for up to 1000 x 20 ms, about 20 s, with a last check after the final sleep. The mirror is
// another process that takes and drops its mutex in its own time, so the tests cannot check at
// once.
bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// The fake logs "started <pid>" first.
pid_t FakeMirrorPid(const fs::path& log) {
  const std::string text = ReadFile(log);
  // The 8 is the length of "started ", and stol stops at the line end: "started 4711" gives 4711.
  return text.starts_with("started ") ? static_cast<pid_t>(std::stol(text.substr(8))) : -1;
}
std::string LogAfterStart(const fs::path& log) {
  const std::string text = ReadFile(log);
  // Without a line end, find gives npos and npos + 1 wraps to 0, so the whole text is returned.
  return text.substr(text.find('\n') + 1);
}

TEST(MirrorControlTest, StartAtStartupNeedsUseMirrorAndAPassword) {
  InstallFakeMirror();
  const fs::path log = tamrel::testing::MakeTempDir("mirror") / "log";
  ::setenv("TAMREL_FAKE_MIRROR_LOG", log.c_str(), 1);
  CRegKeyTree store;
  OpenStore(store);
  const std::string install = InstallDir().string();

  EXPECT_FALSE(StartMirrorAtStartup(store, install)) << "absent \"Use Mirror\" is 0";
  store.SetDword(nullptr, "Use Mirror", 1);
  store.SetString("tmMirror", "Password", "");
  EXPECT_FALSE(StartMirrorAtStartup(store, install)) << "an empty password keeps it off";
  EXPECT_FALSE(IsMirrorRunning());

  // The '&' in the password shows that it is sent as it is: the command becomes pw&1&exit.
  store.SetString("tmMirror", "Password", "pw&1");
  ASSERT_TRUE(StartMirrorAtStartup(store, install));
  // The process can be created before the mirror has made its mutex, so the next check has to wait
  // for it.
  ASSERT_TRUE(WaitUntil(IsMirrorRunning));
  EXPECT_FALSE(StartMirrorAtStartup(store, install)) << "no second copy";

  // The stop handshake: command, marker, acknowledgement.
  EXPECT_TRUE(StopMirror("pw&1", {30000, 20, 1000}));
  ASSERT_TRUE(WaitUntil([] { return !IsMirrorRunning(); }));
  // Read after the mirror has dropped its mutex, which gives it the time to log the
  // acknowledgement.
  EXPECT_EQ(LogAfterStart(log), "pw&1&exit\nack\n");
}

TEST(MirrorControlTest, StopFailsWithoutAnAnswerOrWithABlockTooSmall) {
  InstallFakeMirror();
  const std::string install = InstallDir().string();
  EXPECT_FALSE(StopMirror("pw", {1000, 10, 3})) << "not running";

  struct Case {
    const char* name;
    const char* answer;
    const char* size;
    const char* expectedLog;
  } cases[] = {
      {"never answers", "never", "64", "pw&exit\n"},
      {"block smaller than the command", "yes", "4", ""},
  };
  for (const Case& c : cases) {
    const fs::path log = tamrel::testing::MakeTempDir("mirror") / "log";
    tamrel::testing::Process mirror;
    ::setenv("TAMREL_FAKE_MIRROR_LOG", log.c_str(), 1);
    ::setenv("TAMREL_FAKE_MIRROR_ANSWER", c.answer, 1);
    ::setenv("TAMREL_FAKE_MIRROR_SIZE", c.size, 1);
    ASSERT_TRUE(StartMirror(install)) << c.name;
    ASSERT_TRUE(WaitUntil(IsMirrorRunning)) << c.name;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(log); })) << c.name;
    // Ten polls of 20 ms keep the unanswered case at about 200 ms; the small block is refused
    // before any poll.
    EXPECT_FALSE(StopMirror("pw", {30000, 20, 10})) << c.name;
    EXPECT_TRUE(IsMirrorRunning()) << c.name;
    // "pw&exit" with its NUL needs 8 bytes: it fits the block of 64 and is not written to the
    // block of 4.
    EXPECT_EQ(LogAfterStart(log), c.expectedLog) << c.name;
    ExistingMapping block = OpenExistingMapping(kMirrorCommandName, platform::ViewAccess::ReadWrite);
    ASSERT_TRUE(block.IsValid());
    EXPECT_EQ(block.view.Size(), std::strtoul(c.size, nullptr, 10));
    // Lets go of the view before the mirror ends, so the next case does not meet this block under
    // the same name.
    block = {};
    // End this case's mirror by its own process id.
    ::kill(FakeMirrorPid(log), SIGTERM);
    ASSERT_TRUE(WaitUntil([] { return !IsMirrorRunning(); })) << c.name;
  }
  ::unsetenv("TAMREL_FAKE_MIRROR_ANSWER");
  ::unsetenv("TAMREL_FAKE_MIRROR_SIZE");
}

TEST(MirrorControlTest, PasswordIsStoredWhenItDiffersFromTheStoredOne) {
  CRegKeyTree store;
  OpenStore(store);
  EXPECT_EQ(StoredOrDefaultMirrorPassword(store, "dflt"), "dflt");
  EXPECT_TRUE(StoreMirrorPasswordIfChanged(store, "dflt")) << "a default used unchanged is stored";
  EXPECT_FALSE(StoreMirrorPasswordIfChanged(store, "dflt"));
  EXPECT_EQ(StoredOrDefaultMirrorPassword(store, "other"), "dflt");
  store.SetString("tmMirror", "Password", std::string(40, 'p').c_str());
  // The 40 stored characters are cut to kMirrorPasswordMax when read; the stored value stays as it
  // is.
  EXPECT_EQ(StoredOrDefaultMirrorPassword(store, ""), std::string(32, 'p'));
}

}  // namespace
