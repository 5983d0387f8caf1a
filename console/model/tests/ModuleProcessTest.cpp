// Module processes with real child programs: started from argument vectors, watched through
// their process handles, woken, asked to quit, and restarted after a pending stop.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ModelTestSupport.h"
#include "common/SuiteMessages.h"
#include "platform/process/Process.h"

namespace {

using namespace modeltest;
using tamrel::testing::PumpUntil;
// Starts a scripted child program through the module classes and checks the outcome from two
// sides: the module's own view of its child, and a log the child writes about its start, wake,
// quit and end. Messages from children arrive at the main window on the test thread, so waits that
// depend on them have to pump the queue. Later tests cover which program a media source may name,
// whose announcements are accepted, and the deletion of a directory tree. The value here is the
// upper limit of each wait in milliseconds.
constexpr int kWait = 30000;

// Signal 0 only asks whether the process exists. Pid 0 is ruled out first because kill would take
// it as the caller's whole process group.
bool Alive(platform::DWORD pid) { return pid != 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

class ModuleProcessTest : public ::testing::Test {
 protected:
  // The reset points the product key at the common install folder, so the private folder must be
  // written to "Installed Dir" after it. The log path goes into the environment before any start,
  // because children inherit it.
  void SetUp() override {
    ResetInstallation();
    // An install folder with a blank in its name: a command line split at blanks by a shell
    // would start the wrong program.
    install = tamrel::testing::MakeTempDir("my install") / "Tamrel Suite";
    std::filesystem::create_directories(install / "programs");
    std::filesystem::create_symlink(tamrel::testing::BinaryDir() / "fakes" / "fake_module_child", install / "programs" / "fakechild");
    SetText("", "Installed Dir", install.string());
    // A new folder for each test, so the number of starts begins at zero.
    log = tamrel::testing::MakeTempDir("log") / "events";
    ::setenv("FAKE_MODULE_LOG", log.c_str(), 1);
  }
  // Some tests leave children running on purpose or do not wait for their end, so the remembered
  // ones still alive are killed here.
  void TearDown() override {
    for (platform::DWORD pid : started) {
      if (Alive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }

  // A module of the kind whose program is the fake with the given parameters.
  CModuleProcess* Make(int index, int kind, const char* parameters) {
    // Ownership passes to the model. The returned pointer must not be used after the same index is
    // filled again.
    model.SetModule(index, std::make_unique<CModuleProcess>("Fake", "fakechild", 0, kind, parameters));
    return model.Module(index);
  }
  int Starts() const {
    int n = 0;
    // A search limited to position 0 is a prefix test, and its result adds 0 or 1 to the count.
    for (const std::string& line : ReadLines(log)) n += line.rfind("start ", 0) == 0;
    return n;
  }
  // The module reports only its current child, so this has to be called after each start that
  // makes a new process.
  void Remember(CModuleProcess* module) { started.push_back(module->ChildPid()); }

  std::filesystem::path install;
  std::filesystem::path log;
  RecordingView view;
  CConsoleModel model{&view};
  MainWindow main{model};
  std::vector<platform::DWORD> started;
};

TEST_F(ModuleProcessTest, WatchesChildrenThroughTheirProcessHandles) {
  // The parameter scripts the child. One that never announces a window must still count as
  // running, and one that exits by itself must be noticed without a stop.
  const struct {
    const char* parameters;
    bool announces;
    bool keepsRunning;
  } cases[] = {
      {"announce:4", true, true},
      {"silent", false, true},
      {"exitnow", false, false},
      {"exit259", false, false},  // an exit code equal to "still active" is an end all the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    CModuleProcess* module = Make(kModuleMotion, 4, c.parameters);
    ASSERT_TRUE(module->Start(main.Hwnd(), -1, 0, 0, -1));
    const platform::DWORD pid = module->ChildPid();
    // Noted before the first assertion that could leave the test, so that the clean-up knows the
    // child.
    started.push_back(pid);
    const std::vector<std::string> argv = module->LastArgv();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], (install / "programs" / "fakechild").string());
    EXPECT_EQ(argv[1], c.parameters);
    char cp[32];
    // The last argument tells the child where to announce itself: the main window as eight hex
    // digits, for example CP:0x0000002a:0 for window 42.
    std::snprintf(cp, sizeof cp, "CP:0x%08x:0", main.Hwnd());
    EXPECT_EQ(argv[2], cp);
    if (c.announces) {
      // The announcement is a message to this thread's window; the module learns the child's
      // window only while the queue is pumped.
      ASSERT_TRUE(PumpUntil([&] { return module->ChildWindow() != 0; }, kWait));
    }
    if (c.keepsRunning) {
      EXPECT_TRUE(module->IsRunning());
      EXPECT_TRUE(module->Stop());
      ASSERT_TRUE(PumpUntil([&] { return !module->IsRunning(); }, kWait));
      // The module's opinion is not enough here; the process itself must be gone as well.
      EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return !Alive(pid); }, kWait));
    } else {
      ASSERT_TRUE(PumpUntil([&] { return !module->IsRunning(); }, kWait));
    }
    EXPECT_EQ(module->ChildWindow(), 0u);
    // A stop reports whether there was something to stop, so it returns false once the child has
    // ended.
    EXPECT_FALSE(module->Stop());  // nothing runs any more
  }
}

TEST_F(ModuleProcessTest, StartsOneChildAndWakesIt) {
  CModuleProcess* module = Make(kModuleMirror, 7, "announce:7");
  ASSERT_TRUE(module->Start(main.Hwnd(), -1, 0, 0, -1));
  Remember(module);
  // A second start succeeds without a new process even while the child has not announced itself
  // yet and cannot be woken.
  ASSERT_TRUE(module->Start(main.Hwnd(), -1, 0, 0, -1));  // before the window is known
  ASSERT_TRUE(PumpUntil([&] { return module->ChildWindow() != 0; }, kWait));
  ASSERT_TRUE(module->Start(main.Hwnd(), -1, 0, 0, -1));  // known: woken
  // Two lines are expected, the start and the wake. A second child would show up as another start
  // line, which the next check excludes.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return ReadLines(log).size() >= 2; }, kWait));
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(ReadLines(log).back(), "wake");
  module->Stop();
}

TEST_F(ModuleProcessTest, AStartDuringAPendingStopWaitsForTheEndAndStartsAgain) {
  CModuleProcess* module = Make(kModuleMotion, 4, "announce:4");
  ASSERT_TRUE(module->Start(main.Hwnd(), -1, 0, 0, -1));
  Remember(module);
  ASSERT_TRUE(PumpUntil([&] { return module->ChildWindow() != 0; }, kWait));
  ASSERT_TRUE(module->Stop());
  EXPECT_TRUE(module->StopPending());
  // No wait comes between the stop and this start, so the module has to remember the request or
  // sit out the old child's end. The expected log is start, quit, end, start.
  ASSERT_TRUE(module->Start(main.Hwnd(), -1, 0, 0, -1));
  // The second child has a pid of its own, which must be noted for the clean-up too.
  Remember(module);
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return Starts() == 2; }, kWait));
  const std::vector<std::string> lines = ReadLines(log);
  // The old child ended before the new one started.
  EXPECT_EQ(lines[1], "quit");
  EXPECT_EQ(lines[2], "end");
  EXPECT_EQ(lines[3].rfind("start ", 0), 0u);
  EXPECT_TRUE(module->IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return module->ChildWindow() != 0; }, kWait));
  module->Stop();
}

// A detector ends by itself once its last profile stops; a start asked while its process is
// still on its way out is not lost on it.
TEST_F(ModuleProcessTest, AStartWhileTheChildLeavesByItselfWaitsForItsEndAndStartsAgain) {
  CModuleProcess* module = Make(kModuleMotion, 4, "linger:4");
  // The window is read right after this call without any pumping here, so the call has to return
  // only once the child has announced itself.
  ASSERT_TRUE(model.EnsureModuleRunning(kModuleMotion, true, nullptr));
  Remember(module);
  const platform::HWND window = module->ChildWindow();
  ASSERT_NE(window, 0u);
  EXPECT_FALSE(module->IsLeaving());
  // Posting to the child's window directly goes round Stop, so the module has no pending stop to
  // tell it that the child is leaving.
  platform::PostMessage(window, WM_TAMREL_QUIT, 0, 0);  // its own decision: no stop was asked
  // Between the loss of the window and the end of the process the child is both running and
  // leaving; the next start has to fall into that gap.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !platform::IsWindow(window); }, kWait));
  EXPECT_TRUE(module->IsRunning());
  EXPECT_TRUE(module->IsLeaving());
  ASSERT_TRUE(model.EnsureModuleRunning(kModuleMotion, true, nullptr));
  Remember(module);
  // A different window shows that the request was met by a new child and not by the one on its way
  // out.
  EXPECT_NE(module->ChildWindow(), window);
  const std::vector<std::string> lines = ReadLines(log);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "quit");
  EXPECT_EQ(lines[2], "end");
  EXPECT_EQ(lines[3].rfind("start ", 0), 0u);
  module->Stop();
}

TEST_F(ModuleProcessTest, AChildThatIgnoresQuitIsLetGoAfterTheCountdown) {
  CModuleProcess* module = Make(kModuleMotion, 4, "ignorequit:4");
  ASSERT_TRUE(module->Start(main.Hwnd(), -1, 0, 0, -1));
  const platform::DWORD pid = module->ChildPid();
  started.push_back(pid);
  ASSERT_TRUE(PumpUntil([&] { return module->ChildWindow() != 0; }, kWait));
  ASSERT_TRUE(module->Stop());
  // The module stops counting the child as running although the process lives on. The log ends
  // with "quit" and has no "end" after it.
  ASSERT_TRUE(PumpUntil([&] { return !module->IsRunning(); }, kWait));
  EXPECT_TRUE(Alive(pid));  // the watcher never ends the child
  EXPECT_EQ(ReadLines(log).back(), "quit");
}

TEST_F(ModuleProcessTest, CaptureModulesStartOneProgramPerMediaSourceAndHoldNone) {
  SetText("MediaSource1", "Capture Program", "fakechild");
  SetText("MediaSource2", "Capture Program", "fakechild");
  // The program given here is only the module's own choice; the "Capture Program" value of each
  // media source names the one that is started.
  model.SetModule(kModuleVideo, std::make_unique<CSourceModule>("Video Webcasting", "scrgrab", 142, 1, ""));
  CModuleProcess* module = model.Module(kModuleVideo);
  // The second argument is the media source number and the last one the device. The number takes
  // the place of the parameters in the argument vector, as the "2" checked below shows.
  ASSERT_TRUE(module->Start(main.Hwnd(), 1, 0, 0, 21));
  ASSERT_TRUE(module->Start(main.Hwnd(), 2, 0, 0, 21));
  // Both starts succeeded, yet the module keeps no child of its own to watch.
  EXPECT_FALSE(module->IsRunning());
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return Starts() == 2; }, kWait));
  char cp[32];
  std::snprintf(cp, sizeof cp, "CP:0x%08x:0", main.Hwnd());
  EXPECT_EQ(module->LastArgv(), (std::vector<std::string>{(install / "programs" / "fakechild").string(), "2", cp}));
  // With no child held by the module, the pids come from the log. Six characters are skipped for
  // "start ", and the number after them is the pid.
  for (const std::string& line : ReadLines(log)) {
    std::istringstream in(line.substr(6));
    platform::DWORD pid = 0;
    in >> pid;
    started.push_back(pid);
  }
}

TEST_F(ModuleProcessTest, ProgramNamesFromTheRegistryAreBareFilesOfTheProgramsFolder) {
  model.SetModule(kModuleVideo, std::make_unique<CSourceModule>("Video Webcasting", "scrgrab", 142, 1, ""));
  CModuleProcess* module = model.Module(kModuleVideo);
  const std::string fake = (install / "programs" / "fakechild").string();
  // The default program needs a real entry in the programs folder, since a name without a file
  // there resolves to nothing.
  std::filesystem::create_symlink(tamrel::testing::BinaryDir() / "fakes" / "fake_module_child", install / "programs" / "tmvidcap");
  const std::string vidcap = (install / "programs" / "tmvidcap").string();
  // A name resolves to a full path in the programs folder or to an empty result. The ending .exe
  // is dropped, so "fakechild.exe" finds fakechild, while a name with a path in it is refused from
  // either registry place.
  const struct {
    const char* own;   // the media source's "Capture Program"; null: none
    const char* root;  // root "Video Program"; null: none
    int device;
    std::string program;
  } cases[] = {
      {"fakechild", nullptr, 21, fake},
      {"fakechild.exe", nullptr, 21, fake},
      {"srccap", nullptr, 21, vidcap},  // the root value decides, tmvidcap by default
      {"srccap", "fakechild", 21, fake},
      {nullptr, nullptr, 12, vidcap},
      {"../../bin/sh", nullptr, 21, ""},
      {"/bin/sh", nullptr, 21, ""},
      {"missing", nullptr, 21, ""},
      {nullptr, "sub/fakechild", 21, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.own ? c.own : "-") + " " + (c.root ? c.root : "-"));
    // The media source's key is removed before each row so that a program name from the previous
    // row cannot decide this one.
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, (kProductKey + "\\MediaSource5").c_str());
    if (c.own) SetText("MediaSource5", "Capture Program", c.own);
    SetText("", "Video Program", c.root ? c.root : "");
    EXPECT_EQ(module->ProgramFor(5, c.device), c.program);
  }
}

// args: main window in hexadecimal. Announces itself as the motion detector from a process the
// console did not start.
TAMREL_CHILD(Impostor) {
  const auto main = static_cast<platform::HWND>(std::stoul(args.at(0), nullptr, 16));
  const platform::HWND own = platform::CreateWindow("Impostor", "impostor", platform::DefWindowProc);
  platform::DWORD_PTR reply = 0;
  // The call blocks until the console's thread answers or ten seconds pass, so the parent has to
  // keep pumping meanwhile.
  platform::SendMessageTimeout(main, WM_TAMREL_IDENTIFY, 4, own, 0, 10000, &reply);
  // The reply becomes the exit code, which is how the parent gets to see it.
  return static_cast<int>(reply);
}

TEST_F(ModuleProcessTest, IdentifyIsTakenOnlyFromProcessesTheConsoleStarted) {
  // This module is never started, so a window appearing in it could come only from the impostor.
  CModuleProcess* module = Make(kModuleMotion, 4, "silent");
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", main.Hwnd());
  auto impostor = tamrel::testing::SpawnChild("Impostor", {hex});
  int code = -1;
  // Wait(0) looks without blocking and gives -1 while the child runs. A blocking wait would keep
  // this thread from answering the child's message.
  ASSERT_TRUE(PumpUntil([&] { return (code = impostor.Wait(0)) != -1; }, kWait));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(module->ChildWindow(), 0u);

  model.AddTrustedProcess(static_cast<platform::DWORD>(0));  // ignored
  // The counterpart: the same kind announced by a child the module did start is accepted.
  Make(kModuleMotion, 4, "announce:4");
  // Make has put a new module into the slot, so the pointer from before is replaced.
  module = model.Module(kModuleMotion);
  ASSERT_TRUE(module->Start(main.Hwnd(), -1, 0, 0, -1));
  Remember(module);
  ASSERT_TRUE(PumpUntil([&] { return module->ChildWindow() != 0; }, kWait));
  module->Stop();
}

TEST_F(ModuleProcessTest, IdentifyIsTakenFromAProgramOfTheInstallationStartedByHand) {
  CModuleProcess* module = Make(kModuleMotion, 4, "silent");
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", main.Hwnd());
  // The same announcement as the impostor's, from a program file of the programs folder (a
  // detector started before the console): it is adopted.
  const std::filesystem::path copy = install / "programs" / "QuorMotDet";
  // The test program copies itself; the child argument makes the copy run the Impostor code above,
  // so only the place of the file differs from the refused case.
  std::filesystem::copy_file(platform::ProgramPath(), copy);
  auto byHand = tamrel::testing::SpawnProgram({copy.string(), "--tamrel-child=Impostor", hex});
  ASSERT_TRUE(PumpUntil([&] { return byHand.Wait(0) != -1; }, kWait));
  // Adoption gives the module a window but no process to watch, which is why it does not count as
  // running.
  EXPECT_NE(module->ChildWindow(), 0u);
  EXPECT_FALSE(module->IsRunning()) << "adopted by its window, not as a child";
}

TEST(DeleteDirectoryTreeTest, RemovesTheTreeWithoutFollowingLinks) {
  const auto root = tamrel::testing::MakeTempDir("tree");
  const auto outside = tamrel::testing::MakeTempDir("outside");
  tamrel::testing::WriteFile(outside / "keep.txt", "keep");
  std::filesystem::create_directories(root / "Profile3" / "sub");
  tamrel::testing::WriteFile(root / "Profile3" / "a.html", "a");
  tamrel::testing::WriteFile(root / "Profile3" / "sub" / "b.jpg", "b");
  // Following this link would delete keep.txt outside the tree. The link itself has to go, or its
  // folder could not be removed.
  std::filesystem::create_directory_symlink(outside, root / "Profile3" / "link");
  EXPECT_TRUE(DeleteDirectoryTree((root / "Profile3").string()));
  EXPECT_FALSE(std::filesystem::exists(root / "Profile3"));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
  // A folder that no longer exists is reported as false, not as a successful deletion.
  EXPECT_FALSE(DeleteDirectoryTree((root / "Profile3").string()));
}

}  // namespace
