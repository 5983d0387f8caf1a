// The time rules of schedules under fixed time zones and the C locale's date and time texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "console/schedule/ScheduleRules.h"
#include "sourcetree/ScheduleItem.h"

namespace {

using namespace schedule;

class ZoneTest : public ::testing::Test {
 protected:
  void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  void SetUp() override {
    std::setlocale(LC_TIME, "C");
    UseZone("UTC");
  }
  void TearDown() override { UseZone("UTC"); }

  static std::time_t At(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
  }
  static ScheduleRecord Window(int fromHour, int fromMinute, int toHour, int toMinute, int toSecond = 0) {
    ScheduleRecord r;
    r.start = MakeJan1971(kWindowDay, fromHour, fromMinute, 0);
    r.finish = MakeJan1971(kWindowDay, toHour, toMinute, toSecond);
    return r;
  }
  static ScheduleRecord Always() {
    ScheduleRecord r;
    r.start = MakeJan1971(kAlwaysDay, 0, 0, 0);
    r.finish = MakeJan1971(kAlwaysDay, 23, 59, 59);
    return r;
  }
};

TEST_F(ZoneTest, AlwaysRecordIsExactBytes) {
  ScheduleRecord r = Always();
  EXPECT_EQ(r.start, 31708800);
  EXPECT_EQ(r.finish, 31795199);
  r.firstDate = r.lastDate = 0x01020304;
  r.targetType = 6;
  r.targetId = 0x150001;
  r.name = "Schedule 1";
  const auto bytes = EncodeScheduleRecord(r);
  const std::vector<std::uint8_t> golden{
      0x80, 0xD6, 0xE3, 0x01, 0xFF, 0x27, 0xE5, 0x01, 0x04, 0x03, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x15, 0x00, 0x0B, 0x00, 0x00, 0x00, 'S',  'c',  'h',  'e',  'd',  'u',  'l',  'e',
      ' ',  '1',  0x00};
  EXPECT_EQ(bytes, golden);
  auto back = DecodeScheduleRecord(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Schedule 1");
  EXPECT_EQ(back->targetId, 0x150001);
}

TEST_F(ZoneTest, OneAlwaysTestForEveryForm) {
  struct Case {
    int startDay, sh, sm, ss, finishDay, fh, fm, fs;
    bool always;
  } cases[] = {
      {3, 0, 0, 0, 3, 23, 59, 59, true},    // the dialog's Always
      {3, 6, 0, 0, 3, 21, 0, 0, true},      // a day-3 start is Always whatever the finish
      {1, 0, 0, 0, 1, 23, 59, 0, true},     // the older form
      {1, 0, 0, 0, 1, 23, 59, 59, true},    // the older form as a later dialog wrote it
      {1, 0, 0, 0, 1, 23, 58, 0, false},
      {1, 0, 1, 0, 1, 23, 59, 0, false},
      {2, 0, 0, 0, 2, 23, 59, 59, false},   // a window, even a whole-day one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAlwaysWindow(MakeJan1971(c.startDay, c.sh, c.sm, c.ss), MakeJan1971(c.finishDay, c.fh, c.fm, c.fs)),
              c.always)
        << c.startDay << " " << c.sh << ":" << c.sm << " - " << c.fh << ":" << c.fm << ":" << c.fs;
  }
}

TEST_F(ZoneTest, ActiveTable) {
  ScheduleRecord weekdays = Window(9, 0, 17, 0);
  weekdays.kind = kByWeekday;
  weekdays.weekdays = 31;
  ScheduleRecord sundays = Always();
  sundays.kind = kByWeekday;
  sundays.weekdays = 1u << 6;
  ScheduleRecord noDays = Always();
  noDays.kind = kByWeekday;
  ScheduleRecord range = Always();
  range.kind = kByDate;
  range.firstDate = DayBound(At(2026, 12, 10, 12, 0), false);
  range.lastDate = DayBound(At(2026, 12, 12, 12, 0), true);
  ScheduleRecord night = Window(22, 0, 6, 0);
  ScheduleRecord empty = Window(8, 0, 8, 0);
  ScheduleRecord toMidnight = Window(22, 0, 23, 59, 59);  // the slider's right end
  ScheduleRecord sliderEnd = Window(6, 0, 21, 0, 59);     // right thumb on 21:00
  ScheduleRecord oddKind = Always();
  oddKind.kind = 7;

  struct Case {
    const char* what;
    const ScheduleRecord& record;
    int state;
    std::time_t now;
    bool active;
  } cases[] = {
      // 2026-12-14 is a Monday, 2026-12-20 a Sunday.
      {"every day, always", Always(), 0x1000, At(2026, 12, 14, 3, 0), true},
      {"disabled", Always(), 0, At(2026, 12, 14, 3, 0), false},
      {"shown active counts as enabled", Always(), 0x2000, At(2026, 12, 14, 3, 0), true},
      {"unknown kind is every day", oddKind, 0x1000, At(2026, 12, 19, 3, 0), true},
      {"weekday inside", weekdays, 0x1000, At(2026, 12, 18, 9, 0), true},
      {"weekday window end", weekdays, 0x1000, At(2026, 12, 18, 17, 0), false},
      {"weekday before", weekdays, 0x1000, At(2026, 12, 18, 8, 59, 59), false},
      {"saturday", weekdays, 0x1000, At(2026, 12, 19, 12, 0), false},
      {"sunday is bit 6", sundays, 0x1000, At(2026, 12, 20, 12, 0), true},
      {"monday is not bit 6", sundays, 0x1000, At(2026, 12, 14, 12, 0), false},
      {"mask 0", noDays, 0x1000, At(2026, 12, 14, 12, 0), false},
      {"range first second", range, 0x1000, At(2026, 12, 10, 0, 0), true},
      {"range day before", range, 0x1000, At(2026, 12, 9, 23, 59, 59), false},
      {"range last minute", range, 0x1000, At(2026, 12, 12, 23, 59, 30), true},
      {"range day after", range, 0x1000, At(2026, 12, 13, 0, 0), false},
      {"across midnight, evening", night, 0x1000, At(2026, 12, 14, 23, 30), true},
      {"across midnight, morning", night, 0x1000, At(2026, 12, 15, 5, 59), true},
      {"across midnight, finish", night, 0x1000, At(2026, 12, 15, 6, 0), false},
      {"across midnight, noon", night, 0x1000, At(2026, 12, 15, 12, 0), false},
      {"equal bounds", empty, 0x1000, At(2026, 12, 15, 8, 0), false},
      {"to 23:59:59 holds the last minute", toMidnight, 0x1000, At(2026, 12, 15, 23, 59, 30), true},
      {"to 23:59:59 ends at midnight", toMidnight, 0x1000, At(2026, 12, 16, 0, 0), false},
      {"slider finish holds its minute", sliderEnd, 0x1000, At(2026, 12, 15, 21, 0, 30), true},
      {"slider finish then ends", sliderEnd, 0x1000, At(2026, 12, 15, 21, 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsActiveAt(c.record, c.state, c.now), c.active) << c.what;
    EXPECT_EQ(IsInactiveAt(c.record, c.state, c.now), c.state != 0 && !c.active) << c.what;
  }
}

TEST_F(ZoneTest, WindowsFollowLocalWallTimeAcrossDaylightSaving) {
  UseZone("Europe/Berlin");
  const ScheduleRecord morning = Window(7, 0, 8, 0);
  // Winter and summer: 07:30 local is inside both times, whatever the offset from UTC.
  EXPECT_TRUE(IsActiveAt(morning, 0x1000, At(2026, 1, 15, 7, 30)));
  EXPECT_TRUE(IsActiveAt(morning, 0x1000, At(2026, 7, 15, 7, 30)));
  EXPECT_FALSE(IsActiveAt(morning, 0x1000, At(2026, 7, 15, 8, 30)));
  // The day the clocks go forward (02:00 -> 03:00 on 2026-03-29).
  const ScheduleRecord early = Window(1, 0, 4, 0);
  EXPECT_TRUE(IsActiveAt(early, 0x1000, At(2026, 3, 29, 3, 30)));
  EXPECT_FALSE(IsActiveAt(early, 0x1000, At(2026, 3, 29, 4, 0)));
}

TEST_F(ZoneTest, Texts) {
  ScheduleRecord r = Always();
  EXPECT_EQ(DescribeDays(r), "All days");
  EXPECT_EQ(DescribeTimes(r), "All Times");
  r.kind = kByWeekday;
  const std::pair<std::uint32_t, const char*> masks[] = {
      {127, "All days"}, {96, "Weekends"}, {31, "Weekdays"}, {0x15, "Mon,Wed,Fri"}, {0, ""}, {0x41, "Mon,Sun"}};
  for (const auto& [mask, text] : masks) {
    r.weekdays = mask;
    EXPECT_EQ(DescribeDays(r), text) << mask;
  }
  r.kind = kByDate;
  r.firstDate = r.lastDate = DayBound(At(1971, 1, 31, 12, 0), false);
  EXPECT_EQ(DescribeDays(r), "01/31/71");
  r.lastDate = DayBound(At(1971, 2, 2, 12, 0), true);
  EXPECT_EQ(DescribeDays(r), "01/31/71 - 02/02/71");
  const ScheduleRecord w = Window(6, 0, 21, 0, 59);
  EXPECT_EQ(DescribeTimes(w), "06:00:00 - 21:00:59");
}

TEST(ScheduleNames, NextNumberFollowsTheHighest) {
  EXPECT_EQ(NextScheduleName({}, "Schedule"), "Schedule 1");
  EXPECT_EQ(NextScheduleName({"Schedule 2", "Schedule 7"}, "Schedule"), "Schedule 8");
  EXPECT_EQ(NextScheduleName({"Schedule", "Schedule x", "Other 9", "Schedule   3"}, "Schedule"), "Schedule 4");
}

}  // namespace
