// The two snapshot dialogs offscreen: a new job's defaults stored as the recording program reads
// them, the OK button gated on the filled boxes, a failing check keeping the dialog open with its
// message, the ".jpg" question, and a host with a port shown joined again on reopening.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include "common/ProductRegistry.h"
#include "console/recording/SnapshotDlg.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using namespace SnapshotControl;

// Fixture that drives the real dialogs without a user: Edit opens one and queues the test's steps,
// Press sends a button's command, and message boxes go to a hook that records them in boxes and
// returns answer.
class SnapshotDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    ASSERT_TRUE(SetProductKey("Software\\Quorvex, Inc.\\Tamrel\\1snap"));
    // The hook reads answer when a box comes up, so a test may change it after SetUp. It captures
    // this, which is why TearDown has to remove it before the fixture goes away.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.caption + ": " + r.text);
      return answer;
    });
  }
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  // Runs steps on the shown dialog (each may press a button); the edit's result.
  bool Edit(bool local, bool isNew, SnapshotJob& job, std::function<void(CSnapshotSettingsDlg&)> steps) {
    // The callback just queues the steps, so they run from the event loop and not inside the
    // callback. They hold dlg by reference and must finish with a press that closes the dialog,
    // since the edit's result depends on it.
    return EditSnapshotJob(nullptr, local, isNew, 21, 0, "/opt/tamrel", job, [steps](CSnapshotSettingsDlg& dlg) {
      platform::uitest::Later(0, [&dlg, steps] { steps(dlg); });
    });
  }
  // SendMessage returns after the dialog has handled the command, so a step can check boxes or the
  // window on its next line.
  static void Press(CSnapshotSettingsDlg& dlg, int id) { dlg.SendMessage(platform::WM_COMMAND, static_cast<platform::WPARAM>(id), 0); }
  static void Shot(CSnapshotSettingsDlg& dlg, const char* name) {
    std::filesystem::create_directories("/tmp/shots/sched");
    dlg.Widget()->grab().save(QString("/tmp/shots/sched/") + name);
  }

  std::vector<std::string> boxes;
  int answer = platform::IDOK;
};

TEST_F(SnapshotDlgTest, ANewFtpJobWithItsDefaults) {
  SnapshotJob job;
  ASSERT_TRUE(Edit(false, true, job, [](CSnapshotSettingsDlg& d) {
    EXPECT_EQ(d.GetDlgItemText(kInterval), "20");
    EXPECT_EQ(d.GetDlgItemText(kCount), "1");
    EXPECT_EQ(d.GetDlgItemText(kCompression), "65");
    EXPECT_EQ(d.IsDlgButtonChecked(kUseRename), platform::BST_CHECKED);
    EXPECT_FALSE(d.GetDlgItem(platform::IDOK)->isEnabled());
    // The port is typed as part of the host; the record checked below holds the two apart, the
    // host first and 2121 last.
    d.SetDlgItemText(kHost, "ftp.example.org:2121");
    d.SetDlgItemText(kUser, "cam");
    d.SetDlgItemText(kPassword, "secret");
    d.SetDlgItemText(kFileName, "porch");
    EXPECT_TRUE(d.GetDlgItem(platform::IDOK)->isEnabled());
    Shot(d, "snapshot-ftp.png");
    Press(d, platform::IDOK);
  }));
  // 21 is 0x15, so the low 16 bits of the id carry the number Edit passed in.
  EXPECT_EQ(job.id, 0x00020015);
  // The seventh field is the interval (20) and the tenth the count (1); the local job's record
  // further down has 1 and 60 in those places.
  EXPECT_EQ(EncodeRecordingRecord(job.record), " ftp.example.org; cam; secret; ; porch.jpg; 65; 20; 1; 0; 1; 1; 0; 2121");
  EXPECT_TRUE(boxes.empty());

  // Reopened: the port shows with the host, the name without its ending.
  ASSERT_TRUE(Edit(false, false, job, [](CSnapshotSettingsDlg& d) {
    EXPECT_EQ(d.GetDlgItemText(kHost), "ftp.example.org:2121");
    EXPECT_EQ(d.GetDlgItemText(kFileName), "porch");
    Press(d, platform::IDOK);
  }));
  EXPECT_EQ(job.record.port, 2121);
}

TEST_F(SnapshotDlgTest, AFailingCheckKeepsTheDialogOpen) {
  SnapshotJob job;
  answer = platform::IDNO;
  ASSERT_TRUE(Edit(false, true, job, [this](CSnapshotSettingsDlg& d) {
    d.SetDlgItemText(kHost, "ftp.example.org");
    d.SetDlgItemText(kUser, "cam");
    // An ending in capitals brings up the question too, and the No answer leaves the name as
    // typed.
    d.SetDlgItemText(kFileName, "porch.JPG");
    d.SetDlgItemText(kCount, "70000");
    Press(d, platform::IDOK);
    EXPECT_TRUE(d.Widget()->isVisible());
    // A single box at this point shows that the count is checked before the ".jpg" question is
    // asked. 70000 is over the limit, while 65533 is the highest value it accepts.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "FTP Settings: The number of frames to save must be 1-65533.");
    d.SetDlgItemText(kCount, "65533");
    Press(d, platform::IDOK);  // the ".jpg" question, answered No
  }));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], "Local Recording: Tamrel will add .jpg to the file name.  Add a second copy anyway?");
  EXPECT_EQ(job.record.fileName, "porch.JPG");
  EXPECT_EQ(job.record.count, 65533);
}

TEST_F(SnapshotDlgTest, ANewLocalJobAndCancel) {
  SnapshotJob job;
  ASSERT_TRUE(Edit(true, true, job, [](CSnapshotSettingsDlg& d) {
    EXPECT_EQ(d.GetDlgItemText(kDirectory), "/opt/tamrel/recording/");
    EXPECT_EQ(d.GetDlgItemText(kCount), "60");
    EXPECT_EQ(d.GetDlgItemText(kInterval), "1");
    // Stands in for the folder picker, so the click on Browse gets its answer at once and no
    // second window opens.
    d.chooseFolder = [](const std::string&) { return std::string("/srv/stills"); };
    static_cast<QAbstractButton*>(d.GetDlgItem(kBrowse))->click();
    EXPECT_EQ(d.GetDlgItemText(kDirectory), "/srv/stills");
    d.SetDlgItemText(kFileName, "still");
    Shot(d, "snapshot-local.png");
    Press(d, platform::IDOK);
  }));
  // A local job keeps its folder in the host's place, marked by the "FILE::" prefix; user and
  // password stay empty.
  EXPECT_EQ(EncodeRecordingRecord(job.record), " FILE::/srv/stills; ; ; ; still.jpg; 65; 1; 1; 0; 60; 1; 0; 21");
  const SnapshotJob before = job;
  // Cancel makes the edit return false, and the name typed before it must not reach the job.
  EXPECT_FALSE(Edit(true, false, job, [](CSnapshotSettingsDlg& d) {
    d.SetDlgItemText(kFileName, "other");
    Press(d, platform::IDCANCEL);
  }));
  EXPECT_EQ(job.record.fileName, before.record.fileName);
}

}  // namespace
