// The registered-message handlers of the main window on a small tree: a camera device with two
// inputs and a profile, the screen device and the sound card.
#include "ModelTestSupport.h"
#include "common/SuiteMessages.h"
#include "sourcetree/MotDetProfileItem.h"
#include "sourcetree/ScheduleItem.h"

namespace {

using namespace modeltest;
using platform::HWND;
using platform::LRESULT;

// Sends the suite's registered messages to a model built from registry fixtures and checks the
// reply, the changed nodes and what the recording view was told. SetUp writes the keys first, then
// has the model create its modules and read the trees. A message goes through the test thread's
// window into the model, and whatever the model posts to itself or to peer windows is drained
// before the checks run. Tests change nodes and registry values directly to prepare a case, so the
// order of steps inside a test matters.
constexpr int kCam = 21;
// An input id holds the device number in the upper 16 bits and a one-based input number below:
// device 21, input 1 gives 0x150001.
const int kFront = (kCam << 16) | 1;
const int kBack = (kCam << 16) | 2;
const int kDesktop = (12 << 16) | 1;

// Builds the stored bytes of a schedule for one target node. Equal start and finish keep the clock
// from starting anything, so the state changes seen in a test come from the messages it sends.
std::vector<std::uint8_t> Schedule(int targetType, int targetId) {
  ScheduleRecord record;
  record.start = record.finish = Jan1971(2);  // a window of no length: never active
  record.targetType = targetType;
  record.targetId = targetId;
  record.name = "Schedule";
  return EncodeScheduleRecord(record);
}

class HandlerTest : public ::testing::Test {
 protected:
  // The registry must be complete before BuildTrees. The fixture gives media source 2 the inputs
  // Front and Back, profile 3 on Front, and two schedules: 5 targets the profile, 6 targets Front
  // itself.
  void SetUp() override {
    ResetInstallation();
    MakeMediaSource(2, "21. DirectShow Device:Cam", {"Front", "Back"});
    // Only Front gets the warning sound; the viewer test counts its beeps.
    SetDword("MediaSource2\\Source0", "Warning Sound", 1);
    MakeMediaSource(3, "12. Screen Capture Device", {"Desktop"});
    SetDword("MotDet\\3", "Source", static_cast<platform::DWORD>(kFront));
    SetText("MotDet\\3", "Description", "Hall");
    SetBinary("Manager\\Schedules", "5", Schedule(kNodeMotionProfile, 3));
    SetBinary("Manager\\Schedules", "6", Schedule(kNodeVideoInput, kFront));
    model.CreateModuleSet();
    model.BuildTrees();
  }

  // Returns the direct reply, but only after the queue is empty, so a check that follows also sees
  // the effects of messages the handler posted.
  LRESULT Send(const RegisteredMessage& message, platform::WPARAM w, platform::LPARAM l) {
    const LRESULT reply = platform::SendMessage(main.Hwnd(), message, w, l);
    MainWindow::Drain();  // the posts to itself
    return reply;
  }
  CSwitchNode* Input(int id) { return static_cast<CSwitchNode*>(model.FindNode(0, id, FindMode::AnyCaptureSource)); }
  // A window of this thread standing for another program's.
  HWND Peer() {
    // The procedure keeps messages from WM_USER up, which leaves out the window system's own
    // lower-numbered ones. All peers share one list, so a test must filter by window or clear the
    // list first.
    peers.push_back(platform::CreateWindow("Peer", "peer", [this](HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
      if (m >= platform::WM_USER) peerMessages.push_back({h, m, w, l, 0, {}});
      return LRESULT{0};
    }));
    return peers.back();
  }
  // The peer procedures write into peerMessages through the captured fixture, so their windows
  // must go before the members do.
  void TearDown() override {
    for (HWND peer : peers) platform::DestroyWindow(peer);
  }

  // Declaration order matters: the model keeps a pointer to the view and the window a reference to
  // the model, so destruction in reverse order takes the window down first.
  RecordingView view;
  CConsoleModel model{&view};
  MainWindow main{model};
  std::vector<HWND> peers;
  std::vector<platform::MSG> peerMessages;
};

TEST_F(HandlerTest, SetStatusFindsTheNodeAndSetsStateFlagsAndImages) {
  // The fourth hex digit of the word is the state and the low byte the kind. 0x3004 for id 3 thus
  // reads as state 3, active, for kind 4, a motion profile. Rows run in order on one tree and
  // their effects stay.
  const struct {
    const char* name;
    platform::WPARAM w;
    int id;
    LRESULT reply;
    int type;      // node whose state is checked (0: none)
    int state;
    std::uint32_t flags;
  } cases[] = {
      {"video input running", 0x2001, kFront, 1, kNodeVideoInput, kStateRunning, kStatusCapturing},
      {"kind 6 names recordings, not inputs", 0x3006, kDesktop, 0, 0, 0, 0},
      {"a screen input reported as video, through the any-capture lookup", 0x2001, kDesktop, 1, kNodeScreenCapture,
       kStateRunning, kStatusCapturing},
      {"screen input active", 0x3002, kDesktop, 1, kNodeScreenCapture, kStateActive, kStatusViewed},
      {"profile sees motion", 0x3004, 3, 1, kNodeMotionProfile, kStateActive, kStatusMotion},
      {"media source disabled", 0x0000 | 14, 2, 1, kNodeMediaSource, kStateDisabled, 0},
      {"kind without a node type", 0x2009, 1, 0, 0, 0, 0},
      {"recording kind without a recording", 0x2007, 1, 0, 0, 0, 0},
      {"unknown input", 0x2001, (kCam << 16) | 9, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(WM_TAMREL_SET_STATUS, c.w, c.id), c.reply);
    // Rows answered with 0 name no node, so the reply is all there is to check.
    if (!c.type) continue;
    CSourceNode* node = model.FindNode(c.type, c.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_state, c.state);
    EXPECT_EQ(node->m_ownFlags, c.flags);
    EXPECT_EQ(view.images[node], NodeImageIndex(c.type, c.state));
  }
  // Flags add up the tree: the camera media source sees capturing and motion below it.
  EXPECT_EQ(model.FindNode(kNodeMediaSource, 2)->m_allFlags, kStatusCapturing | kStatusMotion);
}

// Reports that repeat a node's state change no status flags, so the view is not told to refresh
// them (nor to animate); each change of state is told.
TEST_F(HandlerTest, AReportOfTheStateANodeHasChangesNoStatusFlags) {
  // Each row depends on the state left by the one before. Profile 3 goes running, active and
  // running again, with a repeat after each of the first two; only the three changes reach the
  // view.
  const struct {
    platform::WPARAM w;
    int id;
    bool told;
  } reports[] = {
      {0x2004, 3, true},  {0x2004, 3, false}, {0x3004, 3, true},  {0x3004, 3, false},
      {0x2004, 3, true},  {0x2001, kFront, true}, {0x2001, kFront, false}, {0x1001, kFront, true},
  };
  for (const auto& r : reports) {
    const int before = view.flagChanges;
    EXPECT_EQ(Send(WM_TAMREL_SET_STATUS, r.w, r.id), 1);
    EXPECT_EQ(view.flagChanges - before, r.told ? 1 : 0) << std::hex << r.w << " for " << std::dec << r.id;
  }
  // The last report for the profile was running, which has no flag of its own, so the motion flag
  // from the active state must be gone.
  EXPECT_EQ(model.FindNode(kNodeMotionProfile, 3)->m_ownFlags, 0u);
  EXPECT_EQ(model.FindNode(kNodeVideoInput, kFront)->m_state, kStateStopped);
}

TEST_F(HandlerTest, AStopEndsTheRunningSchedulesOfTheNodeAndRecomputesTheByHandFlag) {
  CSourceNode* front = Input(kFront);
  CSourceNode* schedule = model.FindNode(kNodeSchedule, 6);
  ASSERT_NE(schedule, nullptr);
  // The schedule is put into the running state first; otherwise the later stop would have nothing
  // to end.
  EXPECT_EQ(Send(WM_TAMREL_SET_STATUS, 0x2005, 6), 1);
  EXPECT_EQ(Send(WM_TAMREL_SET_STATUS, 0x2001, kFront), 1);
  EXPECT_EQ(front->m_byHand, 1);  // it has an enabled schedule
  EXPECT_EQ(Send(WM_TAMREL_SET_STATUS, 0x1001, kFront), 1);
  EXPECT_EQ(schedule->m_state, kStateStopped);  // posted 0x1005 to itself
}

// Only the user's Stop overrides the schedules of what it stops; the end of the capture program
// overrides none, neither in the stop nor in the state report that follows it.
TEST_F(HandlerTest, OnlyTheStopCommandOverridesTheSchedulesOfWhatItStops) {
  const struct {
    CConsoleModel::StopCause cause;
    int byHand;
  } cases[] = {{CConsoleModel::StopCause::ProgramEnded, 0}, {CConsoleModel::StopCause::Command, 1}};
  // The stop is given to the media source while the flags are read on Front below it, so the cause
  // has to travel down the tree.
  CSwitchNode* front = Input(kFront);
  for (const auto& c : cases) {
    EXPECT_EQ(Send(WM_TAMREL_SET_STATUS, 0x2001, kFront), 1);
    // A running report can set this flag itself, as the previous test shows, so it is cleared to
    // leave the stop as the only possible source of a 1.
    front->m_byHand = 0;
    front->m_autostart = 1;
    model.StopNode(model.FindNode(kNodeMediaSource, 2), true, c.cause);
    MainWindow::Drain();  // the stopped state the stop posted
    EXPECT_EQ(front->m_state, kStateStopped);
    EXPECT_EQ(front->m_byHand, c.byHand) << static_cast<int>(c.cause);
  }
}

TEST_F(HandlerTest, IdentifyRepliesAndRemembersWindows) {
  const HWND capture = Peer();
  // The reply tells the sender how it was taken: 2 here for a known device, 0 below for device 99,
  // which has no media source.
  EXPECT_EQ(Send(WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::VideoCapture, kCam), capture), 2);
  EXPECT_EQ(model.GetCaptureWindow(kCam), capture);
  EXPECT_EQ(Send(WM_TAMREL_GET_PARAM, kParamCaptureWindow, kCam), static_cast<LRESULT>(capture));
  EXPECT_EQ(Send(WM_TAMREL_GET_PARAM, kParamCaptureWindow, 12), 0);

  const HWND stray = Peer();
  EXPECT_EQ(Send(WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::VideoCapture, 99), stray), 0);  // no such device
  const HWND motion = Peer();
  // The first announcement of the detector is answered with 0 and a repeat with 2, while the
  // remembered window stays the same.
  EXPECT_EQ(Send(WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::MotionDetector), motion), 0);
  EXPECT_EQ(Send(WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::MotionDetector), motion), 2);
  EXPECT_EQ(model.Module(kModuleMotion)->ChildWindow(), motion);
  EXPECT_EQ(Send(WM_TAMREL_IDENTIFY, 7, Peer()), 1);  // no module of kind 7
  EXPECT_EQ(Send(WM_TAMREL_IDENTIFY, 0, Peer()), 1);
  const HWND server = Peer();
  EXPECT_EQ(Send(WM_TAMREL_IDENTIFY, 8, server), 1);
  EXPECT_EQ(model.WebServerWindow(), server);
  MainWindow::Drain();
  int ports = 0;
  // Other peers record into the same list, so only port messages to the detector's window count.
  for (const auto& m : peerMessages) {
    if (m.hwnd == motion && m.message == WM_TAMREL_SET_PARAM && m.wParam == kParamWebServerPort) ++ports;
  }
  EXPECT_EQ(ports, 2);  // posted on each announcement
}

TEST_F(HandlerTest, ViewersComeAndGoWithTheirStatesAndLeaveWithTheirCaptureProgram) {
  const HWND capture = Peer();
  Send(WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::VideoCapture, kCam), capture);
  CSwitchNode* front = Input(kFront);
  Send(WM_TAMREL_SET_STATUS, 0x2001, kFront);
  // A viewer count of -1 marks an input that is not webcast; 0 means webcast with nobody watching.
  front->m_viewerCount = 0;  // webcast
  // The viewer word counts inputs from zero, unlike the node ids: input 0 here is Front, whose id
  // ends in 1.
  const platform::WPARAM word = MakeViewerWord(kCam, 0);

  Send(WM_TAMREL_ADDUSER, word, kMainProgramClientTag);
  Send(WM_TAMREL_ADDUSER, word, kMotionDetectorClientTag);
  EXPECT_EQ(front->m_clientCount, 1);  // the detector counts, the main program does not
  EXPECT_TRUE(model.Viewers().empty());
  EXPECT_EQ(front->m_state, kStateRunning);

  // Two different client tags make two viewers. The first arrival lifts Front from running to
  // active, and it falls back only when the second of them has left.
  Send(WM_TAMREL_ADDUSER, word, 0x0100007F);
  Send(WM_TAMREL_ADDUSER, word, 0x0200007F);
  EXPECT_EQ(front->m_state, kStateActive);
  EXPECT_EQ(front->m_viewerCount, 2);
  EXPECT_EQ(view.beeps, 2);  // its warning sound is on
  Send(WM_TAMREL_DELUSER, word, 0x0100007F);
  EXPECT_EQ(front->m_state, kStateActive);
  // A tag that was not in the list must not remove someone else's entry, so the one remaining
  // viewer is still counted.
  Send(WM_TAMREL_DELUSER, word, 0x0300007F);  // never came: nothing but the client count
  EXPECT_EQ(model.Viewers().size(), 1u);
  Send(WM_TAMREL_DELUSER, word, 0x0200007F);
  EXPECT_EQ(front->m_state, kStateRunning);
  EXPECT_EQ(model.CountViewers(kCam, 0), 0);

  // A capture program that quits takes its viewers with it and stops its media source.
  Send(WM_TAMREL_ADDUSER, MakeViewerWord(kCam, 1), 0x0400007F);
  EXPECT_EQ(model.CountViewers(kCam, 1), 1);
  // The message carries the window but no device number, so the capture program must have
  // identified itself earlier for its media source to be found.
  Send(WM_TAMREL_QUIT, 1, capture);
  EXPECT_EQ(model.CountViewers(kCam, 1), 0);
  // Stopped, its inputs webcast no more.
  EXPECT_EQ(Input(kBack)->m_viewerCount, -1);
  EXPECT_FALSE(front->IsWebcast());
  EXPECT_EQ(Input(kBack)->m_clientCount, 0);
  EXPECT_EQ(model.GetCaptureWindow(kCam), 0u);
  EXPECT_EQ(front->m_state, kStateStopped);
  EXPECT_EQ(Input(kBack)->m_state, kStateStopped);
}

TEST_F(HandlerTest, QuitShutsDownOrForgetsTheSender) {
  EXPECT_EQ(Send(WM_TAMREL_QUIT, 13, 0), 0);  // before the start-up ends 13 is a kind
  EXPECT_TRUE(view.shutdowns.empty());
  // The same word 13 has two meanings, split by this switch: before it nothing is shut down, after
  // it the view gets shutdown reason 2. A word of 0 gives reason 0.
  model.SetInitialised(true);
  Send(WM_TAMREL_QUIT, 13, 0);
  Send(WM_TAMREL_QUIT, 0, 0);
  EXPECT_EQ(view.shutdowns, (std::vector<int>{2, 0}));
  const HWND server = Peer();
  Send(WM_TAMREL_IDENTIFY, 8, server);
  Send(WM_TAMREL_QUIT, 8, server);
  EXPECT_EQ(model.WebServerWindow(), 0u);
}

TEST_F(HandlerTest, TheWebServerPortIsTakenOnlyInItsRange) {
  const HWND motion = Peer();
  Send(WM_TAMREL_IDENTIFY, MakeIdentifyWord(ModuleKind::MotionDetector), motion);
  // Identifying already posted the port to the detector; without clearing, the final count would
  // be 4 instead of 3.
  peerMessages.clear();
  const struct {
    // Ports from 1 to 65535 are accepted. The values 0, 65536 and -1 leave the earlier 8080 in
    // place, so the expected port depends on the row order.
    long long value;
    int port;
  } cases[] = {{8080, 8080}, {0, 8080}, {65536, 8080}, {-1, 8080}, {1, 1}, {65535, 65535}};
  for (const auto& c : cases) {
    Send(WM_TAMREL_SET_PARAM, kParamWebServerPort, static_cast<platform::LPARAM>(c.value));
    EXPECT_EQ(model.WebServerPort(), c.port) << c.value;
  }
  // The view is told for all six messages, the refused ones included; only the posts to the
  // detector depend on acceptance.
  EXPECT_EQ(view.addressUpdates, 6);
  MainWindow::Drain();
  EXPECT_EQ(peerMessages.size(), 3u);  // the three accepted ports reached the detector
}

TEST_F(HandlerTest, UpdateProfileRemovesADeletedProfileAndAddsANewOne) {
  CSourceNode* profile = model.FindNode(kNodeMotionProfile, 3);
  CSourceNode* schedule = model.FindNode(kNodeSchedule, 5);
  ASSERT_NE(schedule, nullptr);
  view.selected = schedule;
  ASSERT_EQ(model.Schedules().size(), 2u);
  // The message names only the kind and the id. The registry decides what it means: a missing key
  // removes the node, a new key adds one, and a known one is read again.
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, (kProductKey + "\\MotDet\\3").c_str());
  EXPECT_EQ(Send(WM_TAMREL_UPDATE_PROFILE, 4, 3), 0);
  EXPECT_EQ(model.FindNode(kNodeMotionProfile, 3), nullptr);
  EXPECT_EQ(model.FindNode(kNodeSchedule, 5), nullptr);
  // From here on the old pointers serve only as keys for comparison, because the nodes behind them
  // have been removed.
  EXPECT_TRUE(view.forgotten.count(profile) && view.forgotten.count(schedule));
  EXPECT_EQ(view.selected, nullptr);  // no reference survives the removal
  EXPECT_EQ(model.Schedules().size(), 1u);
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(ReadBinary("Manager\\Schedules", "5", bytes));  // its record went with it
  EXPECT_FALSE(model.HasTreeItem(ConsoleTree::Source, schedule));

  SetDword("MotDet\\8", "Source", static_cast<platform::DWORD>(kBack));
  SetText("MotDet\\8", "Description", "Garden");
  EXPECT_EQ(Send(WM_TAMREL_UPDATE_PROFILE, 4, 8), 0);
  CSourceNode* added = model.FindNode(kNodeMotionProfile, 8);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->m_name, "Garden");
  // The Source value picks the parent, so the new profile hangs below Back.
  EXPECT_EQ(added->Parent(), Input(kBack));
  EXPECT_TRUE(model.HasTreeItem(ConsoleTree::Source, added));
  SetText("MotDet\\8", "Description", "Lawn");
  EXPECT_EQ(Send(WM_TAMREL_UPDATE_PROFILE, 4, 8), 1);  // reloaded
  // A reload updates the existing node in place, and the pointer taken before it stays usable.
  EXPECT_EQ(added->m_name, "Lawn");
}

TEST_F(HandlerTest, StopProfileLeavesATargetStartedByHandAlone) {
  CSourceNode* profile = model.FindNode(kNodeMotionProfile, 3);
  SetBinary("Manager\\Schedules", "9", Schedule(kNodeMotionProfile, 3));
  profile->m_state = kStateRunning;
  profile->m_byHand = 1;
  // The parameter is the schedule's id, not the profile's: schedule 5 leads to profile 3. With the
  // by-hand flag set the reply is 0, the same as for an unknown schedule.
  EXPECT_EQ(Send(WM_TAMREL_STOP_PROFILE, 0, 5), 0);
  EXPECT_EQ(Send(WM_TAMREL_STOP_PROFILE, 0, 77), 0);  // no such schedule
  profile->m_byHand = 0;
  profile->m_state = kStateStopped;
  EXPECT_EQ(Send(WM_TAMREL_STOP_PROFILE, 0, 5), 1);  // nothing to do
}

TEST_F(HandlerTest, GetParamGivesTheFirstWebcastCamera) {
  EXPECT_EQ(Send(WM_TAMREL_GET_PARAM, kParamMarkedInput, 0), 0);
  // Autostart is what marks an input here. The reply is the whole node id, device and input number
  // together, and 0 when no input is marked.
  Input(kBack)->m_autostart = 1;
  EXPECT_EQ(Send(WM_TAMREL_GET_PARAM, kParamMarkedInput, 0), kBack);
  EXPECT_EQ(Send(WM_TAMREL_GET_PARAM, 99, 0), 0);
}

TEST_F(HandlerTest, EnableBroadcastsTheStateOfAMediaSourceTree) {
  // Set beforehand so that the check after disabling can see it cleared.
  Input(kFront)->m_autostart = 1;
  // The target is given by device number 21, not by media source number 2. Disabling reaches the
  // inputs below and has the dynamic index written once.
  Send(WM_TAMREL_ENABLE, 0, kCam);
  EXPECT_EQ(model.FindNode(kNodeMediaSource, 2)->m_state, kStateDisabled);
  EXPECT_EQ(Input(kFront)->m_state, kStateDisabled);
  EXPECT_EQ(Input(kFront)->m_autostart, 0);
  EXPECT_EQ(view.dynamicIndexWrites, 1);
  // Enabling brings the inputs back as stopped; it does not start them.
  Send(WM_TAMREL_ENABLE, 1, kCam);
  EXPECT_EQ(Input(kBack)->m_state, kStateStopped);
}

}  // namespace
