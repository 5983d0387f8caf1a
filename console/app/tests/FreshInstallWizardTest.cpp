// A fresh installation on an X server: tamrel runs the real wizard, a user walks it with the
// keyboard over a test camera on an MX-4 switcher emulated on a pty (the connection, the COM
// port, the switcher's diagnostic test, the live preview), finishes, and tamrel starts with a
// capture program for each configured media source. With TAMREL_SHOTS_DIR set, every page and
// the main window are also photographed there.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include "SwitcherEmulator.h"
#include "TamrelTestInstall.h"
#include "TestSupport.h"
#include "Xvfb.h"
#include "common/RegKeyTree.h"
#include "common/SuiteMessages.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::WaitUntil;

using consoletest::kRoot;
constexpr int kWait = 60000;

// The wizard's sheet: titled "Quorvex Configuration", or "Configuring '<device>'" while a device is
// configured.
platform::HWND WizardSheet() {
  platform::HWND found = 0;
  platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
    const std::string title = platform::GetWindowText(hwnd);
    if (title == "Quorvex Configuration" || title.rfind("Configuring '", 0) == 0) {
      found = hwnd;
      return FALSE;
    }
    return TRUE;
  });
  return found;
}

// Every window's title and parent, for a failure's message.
std::string WindowList() {
  std::string list;
  platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
    list += "\n  " + std::to_string(hwnd) + " '" + platform::GetWindowText(hwnd) + "' parent " +
            std::to_string(platform::GetParent(hwnd)) + (platform::IsWindowVisible(hwnd) ? " shown" : "");
    return TRUE;
  });
  return list;
}

// The running programs started from this path.
int ProcessesOf(const fs::path& program) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe == program) ++count;
  }
  return count;
}

// Runs a tool of the X server and waits for it; its exit status.
int RunTool(std::vector<std::string> argv) {
  tamrel::testing::Process tool = tamrel::testing::SpawnProgram(argv);
  return tool.Wait(kWait);
}

class FreshInstallWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(m_x.Start(1280, 1024)) << m_x.Error();
    RegisterSuiteMessages(SuiteProgram::Tamrel);
    install = fs::canonical(tamrel::testing::InstallDir());
    const fs::path programs = install / "programs";
    fs::create_directories(programs);
    // The programs find their installation by their own folder: copies, not links.
    for (const char* name : {"tamrel", "tmConfig", "tmvidcap"}) {
      fs::copy_file(tamrel::testing::BinaryDir() / "programs" / name, programs / name, fs::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(MakeFreshInstallation(store, kRoot, install));
    store.SetDword("Manager", "NoWarnOnline", 1);
    store.SetDword("Manager", "NoWarnShutdown", 1);
    const char* shots = std::getenv("TAMREL_SHOTS_DIR");
    if (shots && *shots) shotsDir = shots;
    m_switcher.SetSelectionListener([this](const tamrel::fakes::SwitcherEmulator::Selection&) { ++m_selections; });
  }

  void Shot(const std::string& name) {
    if (shotsDir.empty()) return;
    RunTool({"/usr/bin/import", "-display", m_x.Display(), "-window", "root", (fs::path(shotsDir) / (name + ".png")).string()});
  }

  // Keys to the wizard's window, as a user types them.
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"/usr/bin/xdotool", "search", "--sync", "--name", "^Quorvex Configuration$|^Configuring",
                                     "windowfocus", "--sync", "key", "--delay", "60"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    ASSERT_EQ(RunTool(argv), 0) << keys.front();
  }

  // What the screen shows now; a null picture when it cannot be had.
  QImage Screen() {
    const fs::path file = install / "screen.png";
    fs::remove(file);
    RunTool({"/usr/bin/import", "-display", m_x.Display(), "-window", "root", file.string()});
    return QImage(QString::fromStdString(file.string()));
  }
  // Waits until the screen shows the same picture twice in a row (a page that came up and was
  // drawn), and another one than `before` when given; that picture, or a null one.
  QImage Settled(const QImage& before = QImage()) {
    QImage last, settled;
    WaitUntil(
        [&] {
          const QImage now = Screen();
          const bool done = !now.isNull() && now == last && (before.isNull() || now != before);
          last = now;
          if (done) settled = now;
          return done;
        },
        kWait);
    return settled;
  }
  // Waits until the screen changed from `before` (a page that keeps moving, as a live preview).
  bool Changed(const QImage& before) {
    return WaitUntil([&] { const QImage now = Screen(); return !now.isNull() && now != before; }, kWait);
  }

  tamrel::testing::XvfbServer m_x;
  tamrel::fakes::SwitcherEmulator m_switcher{{.model = 1}};
  std::atomic<int> m_selections{0};
  fs::path install;
  std::string shotsDir;
  CRegKeyTree store;
};

TEST_F(FreshInstallWizardTest, TheUserWalksTheRealWizardAndTamrelStartsTheConfiguredSources) {
  tamrel::testing::Process tamrel = tamrel::testing::SpawnProgram(
      {(install / "programs" / "tamrel").string()},
      {"QT_QPA_PLATFORM=xcb", "TAMREL_MESSAGEBOX_ANSWER=7", "ARGV_RECORD=" + (install / "tmrsmon.argv").string(),
       "TAMREL_TEST_VIDEO_DEVICES=USB Camera?sizes=320x240", "TAMREL_SERIAL_PORTS=COM1=" + m_switcher.Path()});

  // The wizard's pages are not windows of their own: the user goes by what the screen shows,
  // and so does this walk, waiting after each key for the page to change and settle.
  platform::HWND sheet = 0;
  ASSERT_TRUE(WaitUntil([&] { return (sheet = WizardSheet()) != 0 && platform::IsWindowVisible(sheet) != 0; }, kWait))
      << "the wizard did not open:" << WindowList();
  QImage page = Settled();
  ASSERT_FALSE(page.isNull()) << "no picture of the screen";
  // With one capture device the wizard takes it and opens on the connection: an MX-4
  // switcher, the fifth entry.
  Keys({"alt+s", "Home", "Down", "Down", "Down", "Down"});
  page = Settled(page);
  Shot("wizard-1-connection");
  Keys({"alt+n"});
  page = Settled(page);
  Keys({"alt+c", "Home"});
  page = Settled(page);
  Shot("wizard-2-port");
  Keys({"alt+n"});
  // The diagnostic test runs over the emulator: every input once and back to the first; Next
  // shows when it passed.
  ASSERT_TRUE(WaitUntil([&] { return m_selections.load() >= 33; }, 120000)) << m_selections.load();
  page = Settled(page);
  Shot("wizard-3-tests");
  EXPECT_TRUE(m_switcher.Violations().empty());
  Keys({"alt+n"});
  // The live preview: the user sees the picture move and answers Yes; with its only device
  // configured the wizard finishes by itself.
  ASSERT_TRUE(Changed(page));
  ASSERT_TRUE(Changed(Screen())) << "the preview does not move";
  Shot("wizard-4-preview");
  Keys({"alt+y"});
  EXPECT_TRUE(WaitUntil([] { return WizardSheet() == 0; }, kWait)) << "the wizard did not finish";

  // tamrel goes on with the tree the wizard wrote: the screen and the camera on the switcher.
  platform::HWND window = 0;
  ASSERT_TRUE(WaitUntil([&] { return (window = FindTamrelWindow()) != 0; }, kWait));
  EXPECT_EQ(store.GetStringDefault("MediaSource1", "CaptureDevice", ""), "12. Screen Capture Device");
  EXPECT_EQ(store.GetStringDefault("MediaSource2", "CaptureDevice", ""), "21. DirectShow Device:USB Camera");
  EXPECT_EQ(store.GetStringDefault("MediaSource2\\Switch1", "Title", ""), "MX-4");
  EXPECT_EQ(store.GetStringDefault("MediaSource2\\Switch1\\Source4", "Title", ""), "Video4 [COM1]");
  // One capture program per media source.
  const fs::path capture = install / "programs" / "tmvidcap";
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(capture) == 2; }, kWait)) << ProcessesOf(capture);
  EXPECT_TRUE(WaitUntil([&] { return platform::IsWindowVisible(window) != 0; }, kWait));
  Settled();
  Shot("tamrel-main");

  ASSERT_TRUE(platform::PostMessage(window, WM_TAMREL_QUIT, kQuitShutdown, 0));
  EXPECT_EQ(tamrel.Wait(kWait), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(capture) == 0; }, kWait));
}

}  // namespace
