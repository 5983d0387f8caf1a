// The main window's schedule and snapshot commands on a real console model: the scheduler is
// enabled by the start-up and shares the bandwidth on every tick; "Add Schedule..." on an input
// (and on one of its schedules) adds named schedules below it, with the audio copy when asked;
// the snapshot commands store a job and put it below its source, and the recording module edits
// it; F1 and Help post their topics.
#include <algorithm>
#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "common/SuiteMessages.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "console/app/tests/ModalTestSupport.h"
#include "console/recording/RecordingRecord.h"
#include "console/schedule/ScheduleDlg.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "sourcetree/RecordingItem.h"
#include "sourcetree/ScheduleItem.h"

namespace {

using modaltest::OnModal;
using modaltest::Shot;

using consoletest::kRoot;

// The help requests waiting in the main window's queue.
void TakeHelpTopics(platform::HWND main, std::vector<platform::WPARAM>& topics) {
  platform::MSG msg;
  const platform::UINT help = WM_TAMREL_HELP;
  while (platform::PeekMessage(&msg, main, help, help, platform::PM_REMOVE)) topics.push_back(msg.wParam);
}

class ScheduleLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    ASSERT_NO_FATAL_FAILURE(consoletest::OpenFreshStore(store, kRoot, "/nonexistent/tamrel"));
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return platform::IDNO;
    });
  }
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  static std::vector<std::string> Children(const QTreeWidgetItem* item) {
    std::vector<std::string> texts;
    for (int i = 0; i < item->childCount(); ++i) texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
  }

  CRegKeyTree store;
  std::vector<std::string> boxes;
};

TEST_F(ScheduleLinkTest, AddScheduleAndSnapshotsPutTheirItemsBelowTheSource) {
  ManagerHost host;
  ModelLink link(store, "/nonexistent/tamrel", host);
  CManagerDlg window(host, link, store);
  window.SetStartInTray(true);
  ASSERT_TRUE(window.Create());
  // The start-up enabled the scheduler once the capture programs and local views were started.
  EXPECT_TRUE(link.Scheduler().Scheduler().Enabled());

  CConsoleModel& model = link.Model();
  CSourceNode* desktop = model.FindNode(kNodeScreenCapture, 12 << 16 | 1);
  ASSERT_NE(desktop, nullptr);
  auto* tree = window.GetDlgItemAs<QTreeWidget>(kSourceTreeId);
  const auto found = tree->findItems("Desktop", Qt::MatchStartsWith | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  QTreeWidgetItem* desktopItem = found[0];

  // Add Schedule on the input: the caption names it; F1 asks for the Scheduler topic.
  std::vector<platform::WPARAM> topics;
  link.SelectNode(desktop);
  OnModal([&](platform::Dialog& dlg) {
    EXPECT_EQ(dlg.GetWindowText(), "Desktop - New Schedule");
    auto* also = dlg.GetDlgItemAs<QAbstractButton>(CScheduleDlg::kAlsoAudioBox);
    ASSERT_NE(also, nullptr);
    EXPECT_TRUE(also->isEnabled());
    // F1 posts the Scheduler topic to the main window.
    dlg.SendMessage(platform::WM_HELP, 0, 0);
    TakeHelpTopics(window.GetSafeHwnd(), topics);
    Shot(dlg, "schedule-event-new.png");
    dlg.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
  });
  window.SendMessage(platform::WM_COMMAND, 32772, 0);
  EXPECT_EQ(topics, std::vector<platform::WPARAM>{24});
  ASSERT_EQ(model.Schedules().size(), 1u);
  EXPECT_EQ(model.Schedules()[0]->Parent(), desktop);
  EXPECT_EQ(Children(desktopItem), std::vector<std::string>{"Schedule 1"});

  // On the schedule itself, with the audio copy: one more below the input, one below Audio.
  link.SelectNode(model.Schedules()[0]);
  OnModal([&](platform::Dialog& dlg) {
    dlg.CheckDlgButton(CScheduleDlg::kAlsoAudioBox, platform::BST_CHECKED);
    dlg.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
  });
  window.SendMessage(platform::WM_COMMAND, 32772, 0);
  ASSERT_EQ(model.Schedules().size(), 3u);
  EXPECT_EQ(model.Schedules()[1]->m_name, "Schedule 2");
  EXPECT_EQ(model.Schedules()[1]->Parent(), desktop);
  EXPECT_EQ(model.Schedules()[2]->m_name, "Schedule 3");
  EXPECT_EQ(model.Schedules()[2]->Parent()->Type(), kNodeAudioInput);
  // Cancel adds nothing.
  link.SelectNode(desktop);
  OnModal([](platform::Dialog& dlg) { dlg.SendMessage(platform::WM_COMMAND, platform::IDCANCEL, 0); });
  window.SendMessage(platform::WM_COMMAND, 32772, 0);
  EXPECT_EQ(model.Schedules().size(), 3u);

  // A local snapshot job: proposed folder, a name, OK; stored and shown below the input.
  link.SelectNode(desktop);
  OnModal([&](platform::Dialog& dlg) {
    auto& d = dlg;
    EXPECT_EQ(d.GetDlgItemText(1033), "/nonexistent/tamrel/recording/");
    d.SetDlgItemText(1035, "desk");
    dlg.SendMessage(platform::WM_HELP, 0, 0);
    TakeHelpTopics(window.GetSafeHwnd(), topics);
    Shot(dlg, "snapshot-local-new.png");
    dlg.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
  });
  window.SendMessage(platform::WM_COMMAND, 32781, 0);
  // An FTP job on the same input, its host with a port.
  OnModal([&](platform::Dialog& dlg) {
    auto& d = dlg;
    d.SetDlgItemText(1030, "ftp.example.net:2121");
    d.SetDlgItemText(1032, "cam");
    d.SetDlgItemText(1031, "secret");
    d.SetDlgItemText(1035, "porch.JPG");
    Shot(dlg, "snapshot-ftp-new.png");
    dlg.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
  });
  link.SelectNode(desktop);
  window.SendMessage(platform::WM_COMMAND, 32780, 0);
  EXPECT_EQ(topics, (std::vector<platform::WPARAM>{24, 7}));
  // "Add a second copy anyway?" was answered No. (The scheduled starts of the new schedules fail
  // here, where no capture program is installed, with messages of their own.)
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "Tamrel will add .jpg to the file name.  Add a second copy anyway?"), 1);

  const std::vector<std::string> children = Children(desktopItem);
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[2], "Local Recording");
  EXPECT_EQ(children[3], "FTP Upload");
  std::vector<std::string> ids;
  store.EnumValues("Manager\\Recording", ids);
  ASSERT_EQ(ids.size(), 2u);
  // The first job: RID 2 in the high half, device 12 in the low.
  const auto local = LoadRecordingRecord(0x2000C);
  ASSERT_TRUE(local.has_value());
  EXPECT_TRUE(local->local);
  EXPECT_EQ(local->fileName, "desk.jpg");
  EXPECT_EQ(local->video, 0);
  const auto ftp = LoadRecordingRecord(0x3000C);
  ASSERT_TRUE(ftp.has_value());
  EXPECT_EQ(ftp->host, "ftp.example.net");
  EXPECT_EQ(ftp->port, 2121);
  EXPECT_EQ(ftp->fileName, "porch.JPG");
  EXPECT_EQ(ftp->interval, 20);

  // The recording module's edit runs the job's dialog with its values; OK stores the change.
  CSourceNode* localJob = model.FindNode(kNodeLocalRecording, 0x2000C);
  ASSERT_NE(localJob, nullptr);
  OnModal([&](platform::Dialog& dlg) {
    EXPECT_EQ(dlg.GetDlgItemText(1035), "desk");
    EXPECT_EQ(dlg.GetDlgItemText(1039), "60");
    dlg.SetDlgItemText(1039, "5");
    dlg.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
  });
  EXPECT_TRUE(model.Module(kModuleRecording)->EditProfile(localJob));
  EXPECT_EQ(LoadRecordingRecord(0x2000C)->count, 5);
  EXPECT_EQ(LoadRecordingRecord(0x2000C)->fileName, "desk.jpg");
  OnModal([](platform::Dialog& dlg) { dlg.SendMessage(platform::WM_COMMAND, platform::IDCANCEL, 0); });
  EXPECT_FALSE(model.Module(kModuleRecording)->EditProfile(localJob));

  window.Shutdown(0);
  window.DestroyWindow();
}

}  // namespace
