// The main window as its operator uses it: on a private X server with a notification area
// (trayer) and real input (xdotool), with the suite's real capture program on a screen source.
// A right click on the screen input opens its menu and starts and stops its webcast; F2
// renames it; a tile with nothing selected offers the fitting nodes and the pick opens the
// tile's menu for the node; the tree's picture and the tray icon follow the state. With
// TAMREL_SHOTS_DIR set the window is photographed with each menu open.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Xvfb.h"
#include "capture/vidcap/tests/VidCapTestSupport.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "platform/bus/Bus.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/ui/BusPump.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TrayIcon.h"

namespace fs = std::filesystem;

namespace {

const std::string kRoot = std::string(kProductBaseKey) + "\\1";
constexpr int kScreenDevice = 12;
constexpr int kWaitMs = 30000;

bool RunUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// xdotool against the private server; returns when the events are sent.
void Xdo(const std::string& args) {
  const std::string command = "xdotool " + args;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void ClickAt(const QPoint& at, int button) {
  Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " sleep 0.1 click " + std::to_string(button));
}

void Shot(const char* name) {
  const char* dir = std::getenv("TAMREL_SHOTS_DIR");
  if (!dir) return;
  const std::string command = "import -window root '" + std::string(dir) + "/" + name + ".png'";
  std::system(command.c_str());
}

// Once a popup menu shows, runs `act` on it from inside the menu's own loop.
void WhenMenuShows(std::function<void(QMenu*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(menu);
  });
  timer->start(100);
}

// Clicks the entry of the shown menu whose text (without '&') is `text`.
void ClickEntry(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text().remove('&') == text) {
      ClickAt(menu->mapToGlobal(menu->actionGeometry(action).center()), 1);
      return;
    }
  }
  ADD_FAILURE() << "no entry " << text.toStdString();
  menu->close();
}

QStringList Entries(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) texts << action->text().remove('&');
  }
  return texts;
}

// Running, and not only waiting to be reaped.
bool Alive(platform::DWORD pid) {
  std::error_code error;
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  if (!fs::exists(stat, error)) return false;
  const std::string text = tamrel::testing::ReadFile(stat);
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(ConsoleInputTest, TheOperatorRunsTheScreenSourceFromTheWindowAndTheTiles) {
  tamrel::testing::XvfbServer server;
  ASSERT_TRUE(server.Start(1280, 800, 24)) << server.Error();
  // The notification area the tray icon docks in.
  tamrel::testing::Process panel = tamrel::testing::SpawnProgram(
      {"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "28"}, {});

  const fs::path install = tamrel::testing::MakeTempDir("install");
  fs::create_directories(install / "programs");
  fs::copy_file(tamrel::testing::BinaryDir() / "programs" / "tmvidcap", install / "programs" / "tmvidcap");
  CRegKeyTree store;
  ASSERT_NO_FATAL_FAILURE(consoletest::OpenFreshStore(store, kRoot, fs::canonical(install)));
  store.SetString(nullptr, "Debug Dir", fs::path(platform::ProgramPath()).parent_path().parent_path().c_str());
  store.SetDword("Manager", "HideHW", 0);
  store.SetDword("Manager", "Display", 2);
  vidcaptest::MakeScreenSource("0 0 320 240 320 240 1");

  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  static int argc = 1;
  static char name[] = "consoleapp_xtests";
  static char* argv[] = {name, nullptr};
  auto app = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  platform::InstallBusPump();
  platform::SetResourceProgram("tamrel");
  // The programs the installation lacks (the sound program, the web server) are told of in
  // boxes; they are noted, not shown.
  std::vector<std::string> boxes;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return platform::IDOK;
  });
  ASSERT_TRUE(RunUntil([] { return platform::TrayIcon::IsSystemTrayAvailable(); }));

  {
    ManagerHost host;
    ModelLink link(store, fs::canonical(install).string(), host);
    CManagerDlg window(host, link, store);
    ASSERT_TRUE(window.Create());
    window.ShowWindow(platform::SW_SHOW);
    window.Widget()->move(100, 60);
    CConsoleModel& model = link.Model();
    ASSERT_TRUE(RunUntil([&] { return model.GetCaptureWindow(kScreenDevice) != 0; })) << "tmvidcap did not announce itself";
    platform::DWORD capturePid = 0;
    ASSERT_TRUE(platform::GetWindowThreadProcessId(model.GetCaptureWindow(kScreenDevice), &capturePid));
    EXPECT_TRUE(Alive(capturePid));
    auto* tree = window.GetDlgItemAs<QTreeWidget>(kSourceTreeId);
    ASSERT_TRUE(RunUntil([&] { return tree->isVisible(); }));
    const auto found = tree->findItems("Desktop", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    QTreeWidgetItem* desktop = found.front();
    CSourceNode* input = model.Cameras().front();
    const auto itemPoint = [&] { return tree->viewport()->mapToGlobal(tree->visualItemRect(desktop).center()); };
    EXPECT_EQ(window.TrayIconIndex(), 0);

    // The right click opens the screen input's menu; its first entry webcasts the screen.
    WhenMenuShows([](QMenu* menu) {
      EXPECT_EQ(Entries(menu).front(), "Webcast Screen Capture");
      Shot("menu-screen-input");
      ClickEntry(menu, "Webcast Screen Capture");
    });
    ClickAt(itemPoint(), 3);
    ASSERT_TRUE(RunUntil([&] { return input->m_state == kStateRunning; })) << "the webcast did not start";
    ASSERT_TRUE(RunUntil([&] { return window.TrayIconIndex() == 3; }));
    EXPECT_EQ(desktop->text(0).toStdString(), "Desktop - Webcasting");
    EXPECT_EQ(desktop->data(0, Qt::UserRole + 1).toInt(), NodeImageIndex(kNodeScreenCapture, kStateRunning));
    Shot("webcasting");

    // The same entry, now checked, stops it.
    WhenMenuShows([](QMenu* menu) { ClickEntry(menu, "Webcast Screen Capture"); });
    ClickAt(itemPoint(), 3);
    ASSERT_TRUE(RunUntil([&] { return input->m_state == kStateStopped; })) << "the webcast did not stop";
    ASSERT_TRUE(RunUntil([&] { return window.TrayIconIndex() == 0; }));
    EXPECT_EQ(desktop->text(0).toStdString(), "Desktop");

    // F2 renames the selected input in place; the title is stored.
    ClickAt(itemPoint(), 1);
    ASSERT_TRUE(RunUntil([&] { return link.SelectedNode() == input; }));
    Xdo("key F2 sleep 0.3 key ctrl+a type 'Front desk'");
    Xdo("key Return");
    ASSERT_TRUE(RunUntil([&] { return store.GetStringDefault("MediaSource1\\Source0", "Title", "") == "Front desk"; }));
    EXPECT_EQ(desktop->text(0).toStdString(), "Front desk");

    // A right click on empty space clears the selection (its menu is expand and collapse).
    WhenMenuShows([](QMenu* menu) {
      EXPECT_EQ(Entries(menu), QStringList({"Expand all", "Collapse all"}));
      Xdo("key Escape");
    });
    ClickAt(tree->viewport()->mapToGlobal(QPoint(20, tree->viewport()->height() - 10)), 3);
    ASSERT_TRUE(RunUntil([&] { return link.SelectedNode() == nullptr && !QApplication::activePopupWidget(); }));

    // The Scheduler tile with nothing selected offers the screen input and the audio input; the
    // pick selects the input and opens the tile's menu for it.
    WhenMenuShows([](QMenu* menu) {
      const QStringList entries = Entries(menu);
      EXPECT_TRUE(entries.contains("Front desk"));
      EXPECT_EQ(entries.back(), "Preview Module");
      Shot("menu-scheduler-tile-chooser");
      ClickEntry(menu, "Front desk");
      WhenMenuShows([](QMenu* next) {
        EXPECT_EQ(Entries(next), QStringList({"Add New...", "Preview Module"}));
        Shot("menu-scheduler-tile");
        Xdo("key Escape");
      });
    });
    const QWidget* tile = window.Look().Tile(6);
    ASSERT_NE(tile, nullptr);
    ClickAt(tile->mapToGlobal(tile->rect().center()), 1);
    ASSERT_TRUE(RunUntil([&] { return link.SelectedNode() == input && !QApplication::activePopupWidget(); }));

    // The tray icon's menu, on a right click in the notification area.
    ASSERT_TRUE(RunUntil([&] { return !window.Tray().Geometry().isEmpty(); }));
    // Its Start Webcasting webcasts every source that can; Stop Webcasting (the one then
    // enabled) ends it again.
    QStringList trayEntries;
    WhenMenuShows([&](QMenu* menu) {
      trayEntries = Entries(menu);
      for (QAction* action : menu->actions()) {
        if (action->text().remove('&') == "Stop Webcasting") {
          EXPECT_FALSE(action->isEnabled());
        }
      }
      Shot("menu-tray");
      ClickEntry(menu, "Start Webcasting");
    });
    ClickAt(window.Tray().Geometry().center(), 3);
    ASSERT_TRUE(RunUntil([&] { return input->m_state == kStateRunning && window.TrayIconIndex() == 3; }));
    EXPECT_EQ(trayEntries.front(), "Restore");
    EXPECT_EQ(trayEntries.back(), "Shutdown Tamrel");
    WhenMenuShows([](QMenu* menu) { ClickEntry(menu, "Stop Webcasting"); });
    ClickAt(window.Tray().Geometry().center(), 3);
    ASSERT_TRUE(RunUntil([&] { return input->m_state == kStateStopped && window.TrayIconIndex() == 0; }));

    window.Shutdown(0);
    window.DestroyWindow();
    ASSERT_TRUE(RunUntil([&] { return !Alive(capturePid); })) << "tmvidcap did not end";
  }
  platform::SetMessageBoxHook(nullptr);
  platform::RemoveBusPump();
  app.reset();
}

}  // namespace
