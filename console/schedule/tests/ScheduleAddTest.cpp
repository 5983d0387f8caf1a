// Adding schedules through the Schedule Event dialog over a model with a screen input and the
// sound card: names, ids and the stored record; the audio copy; a target that takes no schedule
// and a counter that gives no id leave nothing stored.
#include <gtest/gtest.h>

#include <QApplication>

#include "common/RegKeyTree.h"
#include "console/model/tests/ModelTestSupport.h"
#include "console/schedule/ScheduleAdd.h"
#include "console/schedule/ScheduleRules.h"
#include "platform/base/LittleEndian.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "sourcetree/ScheduleItem.h"

namespace {

using namespace modeltest;

class ScheduleAddTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    ResetInstallation();
    MakeMediaSource(1, "12. Screen Capture Device", {"Desktop"});
    model = std::make_unique<CConsoleModel>(&view);
    model->BuildTrees();
    desktop = model->FindNode(kNodeScreenCapture, 12 << 16 | 1);
    ASSERT_NE(desktop, nullptr);
  }
  // The dialog confirmed as it opens (a new schedule: Always, every day).
  static void Confirm(CScheduleDlg& dlg) {
    platform::uitest::Later(0, [&dlg] { dlg.SendMessage(platform::WM_COMMAND, platform::IDOK, 0); });
    ASSERT_EQ(dlg.DoModal(), platform::IDOK);
  }
  static std::vector<std::string> StoredSchedules() {
    std::vector<std::string> names;
    CRegKeyTree store;
    if (store.OpenRoot(kProductKey.c_str(), platform::KEY_READ)) store.EnumValues("Manager\\Schedules", names);
    return names;
  }

  RecordingView view;
  std::unique_ptr<CConsoleModel> model;
  CSourceNode* desktop = nullptr;
};

TEST_F(ScheduleAddTest, ANewScheduleIsNamedStoredAndShownBelowItsTarget) {
  CScheduleDlg dlg;
  Confirm(dlg);
  CScheduleItem* first = nullptr;
  ASSERT_EQ(AddSchedule(*model, desktop, dlg, &first), AddScheduleResult::Added);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_name, "Schedule 1");
  EXPECT_EQ(first->m_id, 2);  // "MaxSID" starts at 1
  EXPECT_EQ(first->Parent(), desktop);
  ASSERT_EQ(model->Schedules().size(), 1u);
  EXPECT_EQ(model->Schedules()[0], first);
  EXPECT_EQ(view.sourceItems.back(), "Schedule 1");

  // The record as stored: Always (1971-01-03 00:00:00 to 23:59:59 UTC), every day, enabled,
  // the screen input's type and id, the name with its zero.
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadBinary("Manager\\Schedules", "2", bytes));
  ASSERT_EQ(bytes.size(), 40u + 11u);
  const std::uint32_t expected[] = {31708800, 31795199, 0, 0, 0, 0, 0x1000, 3, 786433, 11};
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == 2 || i == 3) continue;  // the dates are today's
    EXPECT_EQ(platform::LoadU32(bytes.data() + 4 * i), expected[i]) << "field " << i;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 40)), "Schedule 1");
  EXPECT_EQ(schedule::DescribeDays(first->m_record), "All days");
  EXPECT_EQ(schedule::DescribeTimes(first->m_record), "All Times");

  // The next one on the same target follows the highest number; a reload reads it back.
  CScheduleItem* second = nullptr;
  ASSERT_EQ(AddSchedule(*model, desktop, dlg, &second), AddScheduleResult::Added);
  EXPECT_EQ(second->m_name, "Schedule 2");
  EXPECT_EQ(second->m_id, 3);
  CScheduleItem reread("Schedule", kScheduleImage, kNodeSchedule, 3, nullptr);
  ASSERT_TRUE(reread.LoadFromRegistry());
  EXPECT_EQ(reread.m_name, "Schedule 2");
  EXPECT_EQ(reread.m_record.targetId, 786433);
}

TEST_F(ScheduleAddTest, TheAudioCopyIsOfferedForVideoAndNumberedNext) {
  EXPECT_TRUE(AlsoAudioOffered(*model, desktop));
  CSourceNode* audio = AudioScheduleTarget(*model);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->Type(), kNodeAudioInput);
  // Not offered on the audio input itself nor on a media source.
  EXPECT_FALSE(AlsoAudioOffered(*model, audio));
  EXPECT_FALSE(AlsoAudioOffered(*model, desktop->Parent()));
  EXPECT_FALSE(AlsoAudioOffered(*model, nullptr));

  CScheduleDlg dlg;
  CScheduleItem* video = nullptr;
  CScheduleItem* sound = nullptr;
  ASSERT_EQ(AddSchedule(*model, desktop, dlg, &video), AddScheduleResult::Added);
  ASSERT_EQ(AddSchedule(*model, audio, dlg, &sound), AddScheduleResult::Added);
  EXPECT_EQ(video->m_name, "Schedule 1");
  EXPECT_EQ(sound->m_name, "Schedule 2");
  EXPECT_EQ(sound->Parent(), audio);
  EXPECT_EQ(sound->m_record.targetType, kNodeAudioInput);
}

TEST_F(ScheduleAddTest, RefusedAddsLeaveNothingStored) {
  CScheduleDlg dlg;
  // A media source takes no schedule: refused before an id is taken or a record written.
  EXPECT_EQ(AddSchedule(*model, desktop->Parent(), dlg), AddScheduleResult::WrongTarget);
  EXPECT_EQ(AddSchedule(*model, nullptr, dlg), AddScheduleResult::WrongTarget);
  EXPECT_TRUE(StoredSchedules().empty());
  EXPECT_TRUE(model->Schedules().empty());
  CRegKeyTree store;
  ASSERT_TRUE(store.OpenRoot(kProductKey.c_str(), platform::KEY_READ));
  EXPECT_EQ(store.GetDwordDefault("Manager", "MaxSID", 0), 0u);

  // A counter at its end gives no id: nothing is stored under "-1" or a negative number.
  SetDword("Manager", "MaxSID", 0x7FFFFFFF);
  EXPECT_EQ(AddSchedule(*model, desktop, dlg), AddScheduleResult::NoId);
  EXPECT_TRUE(StoredSchedules().empty());
  EXPECT_TRUE(model->Schedules().empty());
}

}  // namespace
