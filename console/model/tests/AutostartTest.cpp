// Capture program starts and the autostart list: one delayed start per media source, the
// records in their exact bytes, the switch rule of the first start, waits that end on a quit,
// and the quit request at shut-down.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "ModelTestSupport.h"
#include "common/SuiteMessages.h"

namespace {

using namespace modeltest;
using platform::HWND;
// Upper limit handed to WaitUntil for results that come from separately started processes; a
// passing run goes on once the condition holds.
constexpr int kWait = 30000;

// Fixture around one console model that records what the model does to the outside: delays land in
// sleeps, window messages in peerMessages, started child programs in the log file. A test stores
// its settings and media sources first, then calls Build, then drives the model. Tests that need a
// second start construct another model over the same stored settings.
class AutostartTest : public ::testing::Test {
 protected:
  // The link left by an earlier test is removed first, because create_symlink fails on an existing
  // name. The log path goes into the environment before any program starts, so that the children
  // inherit it.
  void SetUp() override {
    ResetInstallation();
    const auto programs = tamrel::testing::InstallDir() / "programs";
    std::filesystem::create_directories(programs);
    std::filesystem::remove(programs / "fakechild");
    std::filesystem::create_symlink(tamrel::testing::BinaryDir() / "fakes" / "fake_module_child", programs / "fakechild");
    log = tamrel::testing::MakeTempDir("log") / "events";
    ::setenv("FAKE_MODULE_LOG", log.c_str(), 1);
  }
  void TearDown() override {
    // The fake capture programs run until they are told to end.
    for (platform::DWORD pid : model.TrustedProcesses()) ::kill(static_cast<pid_t>(pid), SIGKILL);
    // The window procedures of the peers write through this fixture's pointer, so the windows must
    // be gone before the fixture is.
    for (HWND peer : peers) platform::DestroyWindow(peer);
  }
  // Brings the model to the point just before the autostarts. No source is started here, which
  // lets a test look at the state in between.
  void Build() {
    model.CreateModuleSet();
    model.LoadManagerSettings();
    model.BuildTrees();
    // Replaces the real sleep: a start delay is noted with its length and costs the test no time.
    model.SetSleeper([this](platform::DWORD ms) { sleeps.push_back(ms); });
  }
  // Makes a window that can stand in for a capture program once a test announces it with
  // WM_TAMREL_IDENTIFY. It answers 0 to everything and records only messages from WM_USER up, so
  // the window system's own traffic does not disturb the comparisons.
  HWND Peer() {
    peers.push_back(platform::CreateWindow("Peer", "peer", [this](HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
      if (m >= platform::WM_USER) peerMessages.push_back({h, m, w, l, 0, {}});
      return platform::LRESULT{0};
    }));
    return peers.back();
  }
  CSourceNode* Node(int type, int id) { return model.FindNode(type, id); }

  std::filesystem::path log;
  RecordingView view;
  // Declared after the view it points to and before the main window that refers to it; members are
  // destroyed in reverse, so neither reference dangles.
  CConsoleModel model{&view};
  MainWindow main{model};
  std::vector<platform::DWORD> sleeps;
  std::vector<HWND> peers;
  std::vector<platform::MSG> peerMessages;
};

TEST_F(AutostartTest, EachMediaSourceStartsOnceAfterTheDelayButTheScreensWithout) {
  SetText("", "Start Delay", "1000");
  SetText("", "Capture Program", "fakechild");
  SetText("", "Video Program", "fakechild");
  MakeMediaSource(0, "0. A driver", {"Desk"});
  MakeMediaSource(9, "Screen Capture Device", {"Screen"});
  MakeMediaSource(12, "12. Screen Capture Device", {"Desktop"});
  Build();
  // Three media sources are started but only source 0 costs a delay, hence the single 1000 in the
  // list.
  ASSERT_TRUE(model.StartAutostarts());
  // The screen as this suite numbers it (12) and in the older unnumbered form (9) start at once.
  EXPECT_EQ(sleeps, (std::vector<platform::DWORD>{1000}));
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return ReadLines(log).size() == 3; }, kWait));
  std::vector<std::string> arguments;
  // Cuts out the text between the first space at or after index 6 and the last space. With those
  // spaces at 11 and 14, substr(12, 2) yields the two characters between them.
  for (const std::string& line : ReadLines(log)) arguments.push_back(line.substr(line.find(' ', 6) + 1, line.rfind(' ') - line.find(' ', 6) - 1));
  // The children log in no fixed order. The sort compares text, which is why "12" comes before
  // "9".
  std::sort(arguments.begin(), arguments.end());
  EXPECT_EQ(arguments, (std::vector<std::string>{"0", "12", "9"}));  // media source numbers
  // The audio program is not installed: the start-up does not stop for a message about it.
  EXPECT_TRUE(view.boxes.empty());
}

// A record is 5 bytes: the node type, then the id with its low byte first. {6, 2, 0, 0x15, 0} is
// type 6 with id 0x00150002, that is (21 << 16) | 2, input 2 of device 21.
TEST_F(AutostartTest, RecordsSetTheFlagsOfTheNodesTheyNameAndAreWrittenInTreeOrder) {
  MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front", "Back"});
  SetDword("MotDet\\3", "Source", static_cast<platform::DWORD>((21 << 16) | 2));
  SetText("MotDet\\3", "Description", "Hall");
  // Back, the media source (ignored), the profile, then 2 bytes that make no record.
  SetBinary("Manager", "Autostarts", {6, 2, 0, 0x15, 0, 1, 2, 0, 0, 0, 0xAA, 0xBB});
  Build();
  model.StartAutostarts();
  EXPECT_EQ(Node(kNodeVideoInput, (21 << 16) | 2)->m_autostart, 1);  // 12 bytes hold 2 records
  EXPECT_EQ(Node(kNodeMediaSource, 2)->m_autostart, 0);
  EXPECT_EQ(Node(kNodeMotionProfile, 3)->m_autostart, 0);
  // Three whole records this time: input Back, motion profile 3, and type 4 with id 10, which
  // leaves the sound card's flag at 0. A new model reads them, as after a restart.
  SetBinary("Manager", "Autostarts", {6, 2, 0, 0x15, 0, 1, 2, 0, 0, 0, 8, 3, 0, 0, 0, 4, 10, 0, 0, 0});
  CConsoleModel again(&view);
  MainWindow window(again);
  again.BuildTrees();
  again.SetSleeper([](platform::DWORD) {});
  again.StartAutostarts();
  EXPECT_EQ(again.FindNode(kNodeVideoInput, (21 << 16) | 2)->m_autostart, 1);
  EXPECT_EQ(again.FindNode(kNodeMotionProfile, 3)->m_autostart, 1);
  EXPECT_EQ(again.FindNode(kNodeSoundCard, 10)->m_autostart, 0);

  // Front is flagged last but written first, since the order comes from the tree and not from the
  // order of switching on.
  again.FindNode(kNodeVideoInput, (21 << 16) | 1)->m_autostart = 1;
  again.SaveAutostarts();
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadBinary("Manager", "Autostarts", bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{6, 1, 0, 0x15, 0, 6, 2, 0, 0x15, 0, 8, 3, 0, 0, 0}));
  // Clears the inputs of every media source; together with the profile below, no flag is left to
  // save.
  for (const auto& media : again.MediaSources()) {
    for (std::size_t i = 0; i < media->ChildCount(); ++i) media->ChildAt(i)->m_autostart = 0;
  }
  again.FindNode(kNodeMotionProfile, 3)->m_autostart = 0;
  again.SaveAutostarts();
  EXPECT_FALSE(ReadBinary("Manager", "Autostarts", bytes));  // an empty list deletes the value
}

TEST_F(AutostartTest, NothingIsSavedBeforeTheStartUpReachedTheAutostarts) {
  MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front"});
  SetBinary("Manager", "Autostarts", {6, 1, 0, 0x15, 0});
  Build();
  // Build leaves every flag at 0, so a save carried out now would wipe the stored list. The one
  // 5-byte record must survive.
  model.SaveAutostarts();
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadBinary("Manager", "Autostarts", bytes));
  EXPECT_EQ(bytes.size(), 5u);
}

TEST_F(AutostartTest, TheFirstStartSwitchesOnOnlyTheFirstTwoInputsOfAnMxtSwitcher) {
  MakeMediaSource(2, "22. DirectShow Device:Mux", {});
  SetText("MediaSource2\\Switch1", "Title", "MXT-4");
  for (int k = 1; k <= 3; ++k) SetText("MediaSource2\\Switch1\\Source" + std::to_string(k), "Title", "In " + std::to_string(k));
  Build();
  const HWND capture = Peer();
  // Announces the peer as the capture program of device 22, so that the enable messages have a
  // window to go to.
  platform::SendMessage(main.Hwnd(), WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::VideoCapture, 22), capture);
  for (bool activation : {true, false}) {
    SCOPED_TRACE(activation);
    peerMessages.clear();
    // Switch 1 and input 1 share the id (22 << 16) | 1; only the node type tells them apart.
    CSourceNode* mux = Node(kNodeSwitch, (22 << 16) | 1);
    // Set again on each pass, so that the second does not depend on flags the first one changed.
    for (int n = 1; n <= 3; ++n) Node(kNodeVideoInput, (22 << 16) | n)->m_autostart = 1;
    model.StartSourceAutostarts(mux, activation);
    MainWindow::Drain();
    std::vector<int> enabled;
    for (const auto& m : peerMessages) {
      // wParam 1 means switch on, and lParam counts inputs from 0: In 1 arrives as 0, In 3 as 2.
      if (m.message == WM_TAMREL_ENABLE && m.wParam == 1) enabled.push_back(static_cast<int>(m.lParam));
    }
    EXPECT_EQ(enabled, activation ? (std::vector<int>{0, 1}) : (std::vector<int>{0, 1, 2}));
  }
  EXPECT_EQ(view.splash.front(), "Starting In 1");
}

TEST_F(AutostartTest, TheFirstStartActivationSwitchesOnTheGroupsItIsGiven) {
  MakeMediaSource(1, "12. Screen Capture Device", {"Desktop"});
  MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front", "Back"});
  MakeMediaSource(3, "22. DirectShow Device:Mux", {});
  SetText("MediaSource3\\Switch1", "Title", "MXT-4");
  for (int k = 1; k <= 3; ++k) SetText("MediaSource3\\Switch1\\Source" + std::to_string(k), "Title", "In " + std::to_string(k));
  // The capture program: a file of the programs folder that does not run, so that no start
  // waits for a window.
  const auto program = tamrel::testing::InstallDir() / "programs" / "notacapture";
  SetText("", "Video Program", "notacapture");
  // With kActivateVideo, for example, Desktop stays 0 while Front, Back, In 1 and In 2 become 1;
  // In 3 stays 0 because an MXT switcher gets only its first two inputs.
  const struct {
    int groups;
    bool installed;
    std::vector<int> webcast;  // Desktop, Front, Back, In 1, In 2, In 3
  } cases[] = {{kActivateAll, true, {1, 1, 1, 1, 1, 0}},
               {kActivateScreen, true, {1, 0, 0, 0, 0, 0}},
               {kActivateVideo, true, {0, 1, 1, 1, 1, 0}},
               {kActivateAudio | kActivateMotionLogs, true, {0, 0, 0, 0, 0, 0}},
               // Sources whose program is not installed are not switched on.
               {kActivateAll, false, {0, 0, 0, 0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.groups << (c.installed ? "" : ", not installed"));
    // Removed on every pass, so the last case really runs without the program.
    std::filesystem::remove(program);
    if (c.installed) std::ofstream(program) << "not a program\n";
    // Hides the fixture's model: each case starts with fresh nodes and its own main window.
    CConsoleModel model(&view);
    MainWindow window(model);
    model.CreateModuleSet();
    model.BuildTrees();
    model.SetSleeper([](platform::DWORD) {});
    model.ActivateModules(c.groups, false);
    std::vector<int> webcast;
    for (int id : {(12 << 16) | 1, (21 << 16) | 1, (21 << 16) | 2, (22 << 16) | 1, (22 << 16) | 2, (22 << 16) | 3}) {
      // Type 0 with AnyCaptureSource searches by id alone, so one loop finds both the screen and
      // the video inputs.
      const CSourceNode* input = model.FindNode(0, id, FindMode::AnyCaptureSource);
      ASSERT_NE(input, nullptr) << std::hex << id;
      webcast.push_back(input->m_autostart);
    }
    EXPECT_EQ(webcast, c.webcast);
    // The media source's own flag follows its inputs: it is 1 exactly where Front is.
    EXPECT_EQ(model.FindNode(kNodeMediaSource, 2)->m_autostart, c.webcast[1]);
  }
}

TEST_F(AutostartTest, AWaitThatMeetsAQuitEndsAndLeavesTheQuitQueued) {
  SetText("", "Video Program", "fakechild");
  MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front"});
  Build();
  CSourceNode* front = Node(kNodeVideoInput, (21 << 16) | 1);
  // The quit is queued before the switch-on, so the wait for the capture program meets it. The
  // call then fails and leaves the autostart flag at 0.
  platform::PostQuitMessage(0);
  EXPECT_FALSE(model.SetWebcasting(front, true, false));
  EXPECT_TRUE(model.QuitRequested());
  EXPECT_EQ(front->m_autostart, 0);
  platform::MSG msg;
  // Taking the message out proves it was still queued for the main loop. The model keeps its own
  // note of the quit, so the two calls below still end early with an empty queue.
  ASSERT_TRUE(platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE));
  EXPECT_EQ(msg.message, platform::WM_QUIT);
  EXPECT_TRUE(model.StartAutostarts());  // stops at once
  EXPECT_FALSE(model.LaunchSourceAndWait(21, 2, false, false));
}

TEST_F(AutostartTest, ASourceBelowADisabledMediaSourceCannotBeSwitchedOn) {
  MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front"});
  Build();
  // With a capture window present, the refusal can only come from the disabled parent, not from a
  // missing program.
  const HWND capture = Peer();
  platform::SendMessage(main.Hwnd(), WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::VideoCapture, 21), capture);
  Node(kNodeMediaSource, 2)->m_state = kStateDisabled;
  // Drops whatever the announcement caused, so that an empty list speaks for SetWebcasting alone.
  peerMessages.clear();
  EXPECT_FALSE(model.SetWebcasting(Node(kNodeVideoInput, (21 << 16) | 1), true, false));
  MainWindow::Drain();
  EXPECT_TRUE(peerMessages.empty());
}

// A capture window that goes away on QUIT unless told to stay.
platform::WNDPROC CaptureProc(bool stays) {
  // The flag is captured by value because the procedure outlives this call.
  return [stays](HWND h, platform::UINT m, platform::WPARAM, platform::LPARAM) {
    if (m == WM_TAMREL_QUIT && !stays) platform::DestroyWindow(h);
    return platform::LRESULT{0};
  };
}

TEST_F(AutostartTest, TheQuitRequestWaitsForTheCaptureWindowsToGo) {
  MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front"});
  MakeMediaSource(3, "22. DirectShow Device:Door", {"Door"});
  Build();
  ThreadWindow leaving(CaptureProc(false)), staying(CaptureProc(true));
  platform::SendMessage(main.Hwnd(), WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::VideoCapture, 21), leaving.Window());
  EXPECT_TRUE(model.CloseCaptureProcesses(true));
  EXPECT_FALSE(platform::IsWindow(leaving.Window()));
  // Announced only after the first close, which would otherwise have waited for this window too
  // and failed.
  platform::SendMessage(main.Hwnd(), WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::VideoCapture, 22), staying.Window());
  EXPECT_TRUE(model.CloseCaptureProcesses(false));  // only posts
  EXPECT_FALSE(model.CloseCaptureProcesses(true));  // the window outlived the wait
}

}  // namespace
