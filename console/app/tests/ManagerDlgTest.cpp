// The main window's start-up and shut-down against a model that records what it is asked, and
// the shut-down's bounds with a module program that ignores QUIT and a capture program whose
// window hangs.
#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <QWidget>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/RegKeyTree.h"
#include "common/SuiteMessages.h"
#include "console/app/ManagerDlg.h"
#include "console/app/SplashWnd.h"
#include "console/app/ConsoleRuntime.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "platform/bus/Bus.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using platform::uitest::Qt;
using platform::uitest::RunUntil;

using consoletest::kRoot;

// Keeps the order of the steps in one list for start-up and shut-down together, and counts or
// stores what the window passes in. The plain fields are the answers a test chooses before it
// creates the window.
class RecordingModel : public ManagerModel {
 public:
  void Reached(ManagerStep step) override { steps.push_back(step); }
  // A true answer is the ticked box of the warning, which the window stores as NoWarnOnline so
  // that the next start leaves the warning out.
  bool ShowOnlineWarning() override { return tickOnlineBox; }
  void ActivateAllGroups() override { ++activations; }
  void StartCaptureAndAutostarts(platform::HWND, platform::DWORD delay, CSplashWnd*) override { startDelay = delay; }
  void StartHostNameRefresh() override { ++refreshes; }
  void ReadMailboxNotice() override { ++notices; }
  std::string HostName() override { return "cam"; }
  // False means that a capture program did not close in time. The shut-down goes on all the same,
  // but may give up a pending restart.
  bool CloseCapturePrograms(bool restartPending) override {
    closedWithRestart = restartPending;
    return !captureHangs;
  }

  std::vector<ManagerStep> steps;
  bool tickOnlineBox = false;
  bool captureHangs = false;
  bool closedWithRestart = false;
  int activations = 0;
  int refreshes = 0;
  int notices = 0;
  platform::DWORD startDelay = 0;
};

// Owns the splash and the restart mode, both of which outlive the window. A null splash after
// Create shows that the window asked for its removal, and the restart mode can be read back after
// the shut-down.
class RecordingHost : public ManagerHost {
 public:
  CSplashWnd* Splash() override { return splash.get(); }
  void DestroySplash() override { splash.reset(); }
  int RestartMode() override { return restart; }
  void SetRestartMode(int mode) override { restart = mode; }
  std::unique_ptr<CSplashWnd> splash = std::make_unique<CSplashWnd>();
  int restart = 0;
};

// The store and the list of message boxes belong to the fixture, so every window made within one
// test shares them. A test that runs several cases has to reset what one case leaves for the next.
class ManagerDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Qt();
    platform::SetResourceProgram("tamrel");
    // The registry outlasts a single test, so the tree is deleted and an empty root made before
    // the store opens it. Without this a Setup value left by an earlier test would turn a first
    // start into a later one.
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, kRoot.c_str());
    platform::HKEY root = nullptr;
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kRoot.c_str(), 0, platform::KEY_ALL_ACCESS, &root, nullptr);
    platform::RegCloseKey(root);
    ASSERT_TRUE(store.OpenRoot(kRoot.c_str(), platform::KEY_READ | platform::KEY_WRITE));
    store.SetString(nullptr, "Installed Dir", "/opt/tamrel");
    // Stored as text; the model receives it as the number 250 when the capture programs are
    // started.
    store.SetString(nullptr, "Start Delay", "250");
    // Answers every message box with OK and keeps its text, so no test stops at a modal box. The
    // hook holds a pointer to this fixture, which is why TearDown has to remove it.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return platform::IDOK;
    });
  }
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  // One start and shut-down; the steps each took.
  std::vector<ManagerStep> RunOnce(RecordingModel& model, bool tray = false) {
    // The host is new for each run but the store is not, so a second call sees the settings the
    // first one wrote.
    RecordingHost host;
    CManagerDlg window(host, model, store);
    window.SetStartInTray(tray);
    EXPECT_TRUE(window.Create());
    EXPECT_TRUE(window.StartupComplete());
    EXPECT_FALSE(host.splash) << "the splash goes when the start-up is done";
    EXPECT_EQ(window.IsWindowVisible(), !tray);
    EXPECT_TRUE(window.Tray().IsAdded());
    window.Shutdown(0);
    EXPECT_FALSE(window.Tray().IsAdded());
    window.DestroyWindow();
    // The quit the shut-down posted ends no loop here.
    platform::MSG msg;
    // Left unread, the quit message would stay in this thread's queue for the next window run
    // here.
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
    }
    return model.steps;
  }

  CRegKeyTree store;
  std::vector<std::string> boxes;
};

TEST_F(ManagerDlgTest, StartUpAndShutDownTakeTheirStepsInOrder) {
  using S = ManagerStep;
  RecordingModel first;
  first.tickOnlineBox = true;
  // The list holds for an empty store only: OnlineWarning and FirstStartActivation drop out once
  // the settings of a first start exist.
  const std::vector<ManagerStep> expected = {
      S::FrameworkInit, S::Background, S::DecorationsInit, S::ModuleSet, S::ManagerSettings, S::BottomBar,
      S::OnlineWarning, S::Trees, S::DynamicDns, S::HideHardware, S::ViewerLimits, S::WebAddress, S::FrameSources,
      S::PlaceWindow, S::StartTimers, S::PingPong, S::ServerLink, S::FirstStartActivation, S::WebServer,
      S::CaptureAndAutostarts, S::LocalViews, S::SplashDone, S::Scheduler, S::HostName, S::Pages, S::TimerRuns,
      S::Liveness, S::TrayIcon, S::ShowWindow,
      // shut-down
      S::ReleaseLiveness, S::SavingSettings, S::KillTimers, S::SaveLayout, S::RemoveTray, S::ClearPanelButtons,
      S::DeleteViewerLimits, S::SaveAutostarts, S::QuitIpNotifier, S::CloseLocalViews, S::ClosingModules,
      S::StopModules, S::DeleteNodes, S::WaitModules, S::StopFrameSources, S::StoppingCapture,
      S::CloseCapturePrograms, S::QuitWebServer, S::BroadcastQuit, S::ReleaseBottomStrip, S::CloseMsgproc,
      S::CloseServerLink, S::DeleteFrameSources, S::EndChildren, S::PostQuit};
  // The whole list is compared, so a step added, removed or moved in the start-up or the shut-down
  // fails here until the list is changed with it.
  EXPECT_EQ(RunOnce(first), expected);
  EXPECT_EQ(first.activations, 1);
  EXPECT_EQ(first.startDelay, 250u);
  // The direct run of the housekeeping at start-up refreshes the host name.
  EXPECT_EQ(first.refreshes, 1);
  // The notice is due on the housekeeping run after the refresh, and the start-up makes only one
  // run.
  EXPECT_EQ(first.notices, 0);
  // This value marks the first start as done. The defaults passed to these reads differ from the
  // expected values, so a value that was never written fails the check.
  EXPECT_EQ(store.GetDwordDefault("Manager", "Setup", 0), 1u);
  EXPECT_EQ(store.GetDwordDefault("Manager", "NoWarnOnline", 0), 1u);
  EXPECT_EQ(store.GetDwordDefault("Manager", "Display", 9), 2u);

  // The next start is no first start, and the online warning is not shown again.
  RecordingModel second;
  // Starts in the tray this time, so RunOnce also checks that the window stays invisible while its
  // tray icon is there.
  const std::vector<ManagerStep> steps = RunOnce(second, true);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), S::FirstStartActivation), 0);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), S::OnlineWarning), 0);
  EXPECT_EQ(second.activations, 0);
}

// A QUIT handled inside one of the start-up's waits (a capture program's start pumps messages).
class QuitDuringStartModel : public RecordingModel {
 public:
  // The window hands itself over here. That has to happen before the capture step, which uses the
  // pointer without a check.
  void AttachWindow(CManagerDlg& w) override { window = &w; }
  // Asks for the shut-down while Create is still on the call stack, the moment at which tearing
  // the window down at once would pull it from under the running start-up.
  void StartCaptureAndAutostarts(platform::HWND, platform::DWORD, CSplashWnd*) override { window->Shutdown(0); }
  void OpenLocalViews(bool) override { ++laterSteps; }
  CManagerDlg* window = nullptr;
  int laterSteps = 0;
};

TEST_F(ManagerDlgTest, AShutDownAskedForDuringTheStartUpWaitsForItAndSkipsTheRest) {
  using S = ManagerStep;
  QuitDuringStartModel model;
  RecordingHost host;
  CManagerDlg window(host, model, store);
  // Create still reports success, although the window has been through its whole shut-down by the
  // time it returns.
  ASSERT_TRUE(window.Create());
  EXPECT_TRUE(window.ShuttingDown());
  EXPECT_FALSE(host.splash);
  EXPECT_EQ(model.laterSteps, 0) << "nothing more is started";
  EXPECT_FALSE(window.Tray().IsAdded());
  const auto at = std::find(model.steps.begin(), model.steps.end(), S::CaptureAndAutostarts);
  ASSERT_NE(at, model.steps.end());
  // Makes sure that a step follows the interrupted one before the next check reads it.
  ASSERT_NE(at + 1, model.steps.end());
  EXPECT_EQ(*(at + 1), S::ReleaseLiveness) << "the shut-down follows the interrupted step";
  EXPECT_EQ(model.steps.back(), S::PostQuit);
  window.DestroyWindow();
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
  }
}

TEST_F(ManagerDlgTest, AHangingCaptureProgramCancelsAReconfigurationButNotTheShutDown) {
  struct Case {
    int restart;
    bool hangs;
    int restartAfter;
    std::size_t boxes;
  } cases[] = {{1, true, 0, 1}, {1, false, 1, 0}, {3, true, 3, 0}, {0, true, 0, 0}};
  // Only restart mode 1 is given up when a capture program hangs: it goes back to 0 and one
  // message box appears. Mode 3 survives the same hang without a box, and mode 0 has nothing to
  // cancel.
  for (const Case& c : cases) {
    SCOPED_TRACE("restart " + std::to_string(c.restart) + (c.hangs ? " hanging" : ""));
    // The fixture's list would otherwise carry the box of the first case into the counts of the
    // later ones.
    boxes.clear();
    RecordingModel model;
    model.captureHangs = c.hangs;
    RecordingHost host;
    host.restart = c.restart;
    CManagerDlg window(host, model, store);
    window.SetStartInTray(true);
    ASSERT_TRUE(window.Create());
    window.Shutdown(0);
    // The model is told only whether a restart is pending, so modes 1 and 3 look the same to it.
    // Telling them apart is left to the window.
    EXPECT_EQ(model.closedWithRestart, c.restart != 0);
    EXPECT_EQ(host.restart, c.restartAfter);
    EXPECT_EQ(boxes.size(), c.boxes);
    EXPECT_EQ(model.steps.back(), ManagerStep::PostQuit);
    window.DestroyWindow();
  }
}

TEST_F(ManagerDlgTest, TreesShowByDisplayAndTheCaptionStripHasItsButtons) {
  struct Case {
    platform::DWORD display;
    int shown;
  } cases[] = {{0, 0}, {2, 2}, {7, 3}};
  // The stored Display picks the tree. A stored 7 is not taken as it stands but shows tree 3.
  for (const Case& c : cases) {
    store.SetDword("Manager", "Display", c.display);
    RecordingModel model;
    RecordingHost host;
    CManagerDlg window(host, model, store);
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(window.ShownTree(), c.shown) << c.display;
    // isVisibleTo asks whether the control would show if the window did, so the answer does not
    // depend on the window being on the screen.
    EXPECT_EQ(window.GetDlgItem(kModuleTreeId)->isVisibleTo(window.Widget()), c.shown == 0);
    // The drawn logo and caption buttons stand where the template has its plain ones.
    CMainLook& look = window.Look();
    for (QWidget* button : {static_cast<QWidget*>(look.Logo()), static_cast<QWidget*>(look.CaptionButton(0)),
                            static_cast<QWidget*>(look.CaptionButton(1))}) {
      EXPECT_TRUE(button->isVisibleTo(window.Widget()));
    }
    EXPECT_FALSE(look.CaptionButton(2)->isVisibleTo(window.Widget())) << "help";
    // These are the template's plain controls, which must stay hidden or they would show along
    // with the drawn ones.
    for (int id : {1108, 1109, 1110, 1112}) EXPECT_FALSE(window.GetDlgItem(id)->isVisibleTo(window.Widget())) << id;
    window.DestroyWindow();
  }
}

// Adds the question asked on closing: confirm is the user's answer and tick the box that stops the
// question from being asked again.
class ClosingModel : public RecordingModel {
 public:
  bool ConfirmShutdown(bool* dontAsk) override {
    ++asked;
    *dontAsk = tick;
    return confirm;
  }
  void ReleaseWindowResources() override { ++released; }
  int asked = 0, released = 0;
  bool confirm = true, tick = false;
};

TEST_F(ManagerDlgTest, ClosingAsksUnlessToldNotToAndATrayStartWithLimitedResourcesReleasesThem) {
  struct Case {
    platform::DWORD noWarn;
    bool confirm, tick;
    int asked;
    bool shutDown;
    platform::DWORD noWarnAfter;
  } cases[] = {{0, false, false, 1, false, 0}, {0, true, true, 1, true, 1}, {0, true, false, 1, true, 0}, {1, false, false, 0, true, 1}};
  // A cancelled question leaves the window running and the setting at 0. A confirmed one shuts
  // down and stores the tick. With the setting at 1 nothing is asked, so the last case shuts down
  // although its confirm is false.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.noWarn) + (c.confirm ? " confirm" : " cancel"));
    store.SetDword("Manager", "NoWarnShutdown", c.noWarn);
    // Together with the start in the tray, this makes the window release its resources during
    // Create, once, as the count below checks.
    store.SetString(nullptr, "Limit Resources", "1");
    ClosingModel model;
    model.confirm = c.confirm;
    model.tick = c.tick;
    RecordingHost host;
    CManagerDlg window(host, model, store);
    window.SetStartInTray(true);
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(model.released, 1);
    EXPECT_TRUE(window.HiddenInTray());
    EXPECT_TRUE(window.Look().ResourcesReleased()) << "a start in the tray loads no pictures it keeps";
    // The close button: WM_COMMAND IDCANCEL.
    window.SendMessage(platform::WM_COMMAND, platform::IDCANCEL, 0);
    EXPECT_EQ(model.asked, c.asked);
    EXPECT_EQ(window.ShuttingDown(), c.shutDown);
    EXPECT_EQ(store.GetDwordDefault("Manager", "NoWarnShutdown", 9), c.noWarnAfter);
    window.DestroyWindow();
  }
  // Removed so that the window below starts without the limit, as an ordinary visible one.
  store.DeleteValue(nullptr, "Limit Resources");

  // The end of the desktop session shuts the suite down without asking, and lets the session end.
  store.SetDword("Manager", "NoWarnShutdown", 0);
  ClosingModel model;
  RecordingHost host;
  CManagerDlg window(host, model, store);
  ASSERT_TRUE(window.Create());
  // SendMessage returns only when the message has been handled, so the shut-down is already under
  // way when the session gets its TRUE.
  EXPECT_EQ(window.SendMessage(platform::WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_EQ(model.asked, 0);
  EXPECT_TRUE(window.ShuttingDown());
  window.DestroyWindow();
}

// Takes just the three commands that the system menu can send and refuses the rest, so that the
// window deals with those itself, Close among them.
class CommandModel : public ClosingModel {
 public:
  bool HandleCommand(platform::UINT id) override {
    if (id != kCommandAbout && id != kSysCommandUpdateIp && id != kCommandConfigure) return false;
    commands.push_back(id);
    return true;
  }
  void UseHostNameAsPageTag(const std::string& hostName) override { tags.push_back(hostName); }
  void ShowStatusText(platform::UINT id) override { statusTexts.push_back(id); }
  std::vector<platform::UINT> commands;
  std::vector<std::string> tags;
  std::vector<platform::UINT> statusTexts;
};

TEST_F(ManagerDlgTest, TheSystemMenuHoldsTheWindowsOwnItemsAndRoutesThemToTheirCommands) {
  const platform::Menu menu = CManagerDlg::SystemMenu();
  // Separators have the id 0, which is why 0 appears twice in the expected list.
  std::vector<platform::UINT> ids;
  for (int i = 0; i < menu.GetMenuItemCount(); ++i) ids.push_back(menu.GetMenuItemID(i));
  const auto sc = [](platform::WPARAM command) { return static_cast<platform::UINT>(command); };
  EXPECT_EQ(ids, (std::vector<platform::UINT>{sc(platform::SC_RESTORE), sc(platform::SC_MINIMIZE), 0, sc(platform::SC_CLOSE), 0,
                                              32771, 32814, 32818}));
  EXPECT_EQ(menu.GetMenuString(32771, platform::MF_BYCOMMAND), "&About Tamrel...");
  EXPECT_EQ(menu.GetMenuString(32814, platform::MF_BYCOMMAND), "Update IP Address");
  EXPECT_EQ(menu.GetMenuString(32818, platform::MF_BYCOMMAND), "C&onfigure Tamrel...");

  // Lets the Close chosen from the logo menu further down shut the window without asking.
  store.SetDword("Manager", "NoWarnShutdown", 1);
  CommandModel model;
  RecordingHost host;
  CManagerDlg window(host, model, store);
  ASSERT_TRUE(window.Create());
  // A stored host name is the pages' tag.
  EXPECT_EQ(model.tags, std::vector<std::string>{"cam"});
  // About is the About command (run as a modal dialog), Configure the Configure command.
  window.SendMessage(platform::WM_SYSCOMMAND, 32771, 0);
  window.SendMessage(platform::WM_SYSCOMMAND, 32814, 0);
  window.SendMessage(platform::WM_SYSCOMMAND, 32818, 0);
  EXPECT_EQ(model.commands, (std::vector<platform::UINT>{kCommandAbout, kSysCommandUpdateIp, kCommandConfigure}));

  // The logo button opens the menu below itself: a choice of Configure, then of Close.
  std::vector<platform::UINT> choices = {32818, sc(platform::SC_CLOSE)};
  int shown = 0;
  // Plays the user's choice, one entry of the list for each popup. The list is read without a
  // bounds check, so the logo button may be pressed no more often than it has entries.
  platform::SetPopupMenuHook([&](const platform::Menu& popup, platform::UINT flags, int, int) -> platform::UINT {
    EXPECT_EQ(popup.GetMenuItemCount(), menu.GetMenuItemCount());
    // With this flag the menu returns the chosen id instead of sending a command, so the window
    // has to pass the choice on itself.
    EXPECT_TRUE(flags & platform::TPM_RETURNCMD);
    return choices[static_cast<std::size_t>(shown++)];
  });
  window.SendMessage(platform::WM_COMMAND, kLogoButtonId, 0);
  // Three commands came through the system menu, and Configure from the logo menu is the fourth.
  // Close never reaches this list.
  EXPECT_EQ(model.commands.size(), 4u);
  EXPECT_FALSE(window.ShuttingDown());
  window.SendMessage(platform::WM_COMMAND, kLogoButtonId, 0);
  platform::SetPopupMenuHook(nullptr);
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(window.ShuttingDown()) << "Close is the window's close";
  // The list is never cleared, so these three are all the status texts the window showed from its
  // creation to the end of the shut-down.
  EXPECT_EQ(model.statusTexts, (std::vector<platform::UINT>{2219, 2220, 2221}));
  // A control moves by an offset; an unknown id moves nothing.
  QWidget* tree = window.GetDlgItem(kSourceTreeId);
  const QPoint before = tree->pos();
  window.MoveControlBy(kSourceTreeId, 5, -3);
  EXPECT_EQ(tree->pos(), before + QPoint(5, -3));
  window.MoveControlBy(4711, 5, 5);
  // Once the shut-down has begun the menu's commands do nothing.
  window.SendMessage(platform::WM_SYSCOMMAND, 32771, 0);
  EXPECT_EQ(model.commands.size(), 4u);
  window.DestroyWindow();
  store.DeleteValue("Manager", "NoWarnShutdown");
}

// A window that would reach past the screen is moved back by its own size: 1200, 700 with 224 by
// 420 on 1280 by 800 gives 1280 - 224 = 1056 and 800 - 420 = 380. A position of -10000 stands for
// none and becomes 32, 32. A width of 0 or -10000 leaves the window unplaced.
TEST(WindowRecordTest, StoredPositionsFollowTheScreen) {
  struct Case {
    std::array<int, 4> stored;  // left, top, width, height
    std::array<int, 2> storedScreen;
    std::array<int, 2> screen;
    bool moved;
    std::array<int, 4> placed;
  } cases[] = {
      {{100, 80, 224, 420}, {1280, 800}, {1280, 800}, true, {100, 80, 224, 420}},
      {{1200, 700, 224, 420}, {1920, 1080}, {1280, 800}, true, {1056, 380, 224, 420}},
      {{-10000, -10000, 224, 420}, {0, 0}, {1280, 800}, true, {32, 32, 224, 420}},
      // Larger than the window may be: its largest size, on a screen that holds it.
      {{20, 30, 2131, 1300}, {1920, 1080}, {2560, 1440}, true, {20, 30, 1600, 1200}},
      // Not whole on the screen it was stored on (a record of an older release, or a window
      // moved past the edge): moved back, then narrowed to the screen.
      {{20, 30, 1629, 1300}, {1280, 800}, {1280, 800}, true, {0, 0, 1280, 800}},
      {{12, 40, 2131, 600}, {1280, 800}, {1280, 800}, true, {0, 40, 1280, 600}},
      {{900, 500, 600, 420}, {1280, 800}, {1280, 800}, true, {680, 380, 600, 420}},
      {{-300, 10, 600, 420}, {1280, 800}, {1280, 800}, true, {0, 10, 600, 420}},
      {{0, 0, 600, 420}, {1920, 1080}, {1280, 800}, true, {0, 0, 600, 420}},
      {{100, 80, 0, 420}, {1920, 1080}, {1280, 800}, false, {}},
      {{-10000, -10000, -10000, -10000}, {0, 0}, {0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    WindowRecord record = WindowRecord::Default();
    // Fields 1 to 4 hold left, top, width and height, and fields 6 and 7 the screen they were
    // stored on.
    for (int i = 0; i < 4; ++i) record.field[1 + i] = c.stored[i];
    record.field[6] = c.storedScreen[0];
    record.field[7] = c.storedScreen[1];
    // Any value other than -10000 would do; it shows below whether placing the window kept or
    // reset this field.
    record.field[9] = 5;
    std::uint8_t bytes[kWindowRecordSize];
    // The record goes through its bytes and back, so each case also checks that Encode and Decode
    // agree, negative values included.
    record.Encode(bytes);
    WindowRecord read = WindowRecord::Decode(bytes, sizeof bytes);
    Placement placement;
    const bool moved = PlaceFromRecord(read, c.screen[0], c.screen[1], &placement);
    EXPECT_EQ(moved, c.moved) << c.stored[0];
    if (moved) {
      // Compared only after a move, since a refused record promises nothing about the placement.
      EXPECT_EQ((std::array<int, 4>{placement.left, placement.top, placement.width, placement.height}), c.placed);
    }
    // Field 9 lasts only while the screen is the one it was stored on. This holds for refused
    // records too: the case with width 0 resets it because its screens differ, and the last case
    // keeps 5 because they match.
    EXPECT_EQ(read.field[9], c.storedScreen == c.screen ? 5 : -10000);
  }
  // A record of another size reads as the default.
  std::uint8_t shortRecord[12] = {};
  EXPECT_EQ(WindowRecord::Decode(shortRecord, sizeof shortRecord).field, WindowRecord::Default().field);
}

// ---- the bounds of the shut-down, with real children ------------------------------------------

// A module program that ignores QUIT and SIGTERM.
TAMREL_CHILD(DeafModule) {
  // With the signal ignored, a polite request cannot end the process, so the parent has to use
  // force.
  std::signal(SIGTERM, SIG_IGN);
  // Created after the signal is ignored, so a parent that sees the window knows the child is
  // ready. The window also gives the QUIT somewhere to arrive.
  const platform::HWND hwnd = platform::CreateWindow("DeafModule", "deaf module", nullptr, 0);
  (void)hwnd;
  for (;;) {
    platform::MSG msg;
    // Takes every message off the queue and drops it, a QUIT included. The program therefore stays
    // responsive but never ends by itself.
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A capture program whose window never handles a message again.
TAMREL_CHILD(HungCapture) {
  std::signal(SIGTERM, SIG_IGN);
  platform::CreateWindow("TamrelFakeCapture", "hung capture", nullptr, 0);
  // The queue is never read, so a QUIT posted to this window just stays there.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Puts real processes behind the model's module and capture calls, so the shut-down's waiting and
// ending act on children that will not leave by themselves.
class ChildModel : public RecordingModel {
 public:
  int ModuleCount() override { return static_cast<int>(modules.size()); }
  bool ModuleHoldsProcess(int i) override { return modules[i].IsRunning(); }
  // One poll of at most ms milliseconds. It is true only when the process has ended, so a timeout
  // counts as a poll and the window has to try again.
  bool WaitModule(int i, platform::DWORD ms) override {
    ++polls;
    return modules[i].Wait(ms) == platform::WAIT_OBJECT_0;
  }
  // The polls have used up the module's time, so it gets no further wait here.
  void EndModule(int i) override { EndWithin(modules[i], 0); }
  bool CloseCapturePrograms(bool) override {
    // Every program is asked to quit before any is waited for, so they can close side by side
    // instead of one after another.
    for (platform::Process& p : capture) PostQuitToProcessWindows(p);
    bool ended = true;
    // EndWithin has to stand on the left of the &&. The other way round, the first program that
    // failed would keep the rest from being ended at all.
    for (platform::Process& p : capture) ended = EndWithin(p, kCaptureCloseWaitMs) && ended;
    return ended;
  }
  std::vector<platform::Process> modules;
  std::vector<platform::Process> capture;
  int polls = 0;
};

// Starts this same test program again with the role on its command line, which runs the matching
// TAMREL_CHILD body. A failed start is only noted, because the function has a value to return; the
// wait for the child's window then fails the test.
platform::Process StartRole(const char* role) {
  platform::Process process;
  EXPECT_EQ(process.Start({platform::ProgramPath(), std::string("--tamrel-child=") + role}), platform::ERROR_SUCCESS);
  return process;
}

bool HasWindowOf(const platform::Process& process) {
  bool found = false;
  platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
    platform::DWORD pid = 0;
    platform::GetWindowThreadProcessId(hwnd, &pid);
    // Once true it stays true, since returning TRUE carries the enumeration on through the
    // remaining windows.
    found = found || pid == static_cast<platform::DWORD>(process.Pid());
    return TRUE;
  });
  return found;
}

TEST_F(ManagerDlgTest, ShutDownEndsWithinItsBoundsAndLeavesNoChildBehind) {
  ChildModel model;
  model.modules.push_back(StartRole("DeafModule"));
  model.capture.push_back(StartRole("HungCapture"));
  // Without this wait the shut-down could post its QUIT before the children have windows, or
  // signal them before they ignore SIGTERM, and they would not be the stubborn programs the test
  // needs.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return HasWindowOf(model.modules[0]) && HasWindowOf(model.capture[0]); }, 20000));
  RecordingHost host;
  host.restart = 1;
  CManagerDlg window(host, model, store);
  window.SetStartInTray(true);
  ASSERT_TRUE(window.Create());
  // Takes a while by design: 101 polls of 200 ms are about 20 seconds for the module, and the wait
  // for the capture program comes on top.
  window.Shutdown(0);
  // The module had its 101 polls of 200 ms; both children were ended after their bounds.
  EXPECT_EQ(model.polls, kModuleWaitPolls);
  EXPECT_FALSE(model.modules[0].IsRunning());
  EXPECT_FALSE(model.capture[0].IsRunning());
  // The hung capture program cancels the pending restart, this time through a real process and not
  // a chosen answer, and the one box says so.
  EXPECT_EQ(host.restart, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Tamrel experienced a problem shutting down.  The software cannot be reconfigured at this time.");
  window.DestroyWindow();
}

}  // namespace
