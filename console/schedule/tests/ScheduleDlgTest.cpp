// The Schedule Event dialog offscreen: a new schedule confirmed unchanged is "Always" every day;
// the kind shows its controls; the slider and the pickers follow each other; an older Always
// record reads as Always; the date range is at most 100 days; a schedule with a window of the
// day shows its band at once, and digits typed after one click into a picker's field replace it.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

#include "console/controls/RangeSlider.h"
#include "console/schedule/ScheduleDlg.h"
#include "console/schedule/ScheduleRules.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using D = CScheduleDlg;

class ScheduleDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
  }
  // Runs check on the shown dialog, then presses the button; the DoModal result.
  static platform::INT_PTR Run(D& dlg, std::function<void(D&)> check, int button, const char* shot = nullptr) {
    platform::uitest::Later(0, [&dlg, check, button, shot] {
      check(dlg);
      if (shot) {
        std::filesystem::create_directories("/tmp/shots/sched");
        dlg.Widget()->grab().save(QString("/tmp/shots/sched/") + shot);
      }
      dlg.SendMessage(platform::WM_COMMAND, static_cast<platform::WPARAM>(button), 0);
    });
    return dlg.DoModal();
  }
};

TEST_F(ScheduleDlgTest, ANewScheduleConfirmedUnchangedIsAlwaysEveryDay) {
  D dlg;
  dlg.SetTarget("Desktop", "");
  const auto result = Run(
      dlg,
      [](D& d) {
        EXPECT_EQ(d.GetWindowText(), "Desktop - New Schedule");
        EXPECT_EQ(d.IsDlgButtonChecked(D::kAlwaysBox), platform::BST_CHECKED);
        EXPECT_FALSE(d.GetDlgItem(D::kStartPicker)->isEnabled());
        EXPECT_FALSE(d.Slider()->IsSliderEnabled());
        EXPECT_EQ(d.GetDlgItemAs<QTimeEdit>(D::kStartPicker)->time(), QTime(6, 0));
        EXPECT_EQ(d.Slider()->Left(), 360);
        EXPECT_EQ(d.Slider()->Right(), 1260);
        EXPECT_TRUE(d.GetDlgItem(D::kEveryDayText)->isVisible());
        EXPECT_FALSE(d.GetDlgItem(D::kCalendar)->isVisible());
        EXPECT_FALSE(d.GetDlgItem(D::kAlsoAudioBox)->isEnabled());
        auto* kinds = d.GetDlgItemAs<QComboBox>(D::kKindList);
        ASSERT_EQ(kinds->count(), 3);
        EXPECT_EQ(kinds->itemText(1), "By date");
        EXPECT_EQ(kinds->itemData(1).toInt(), 2);
      },
      platform::IDOK, "schedule-new.png");
  EXPECT_EQ(result, platform::IDOK);
  EXPECT_EQ(dlg.m_start, 31708800);
  EXPECT_EQ(dlg.m_finish, 31795199);
  EXPECT_EQ(dlg.m_kind, 0u);
  EXPECT_TRUE(dlg.m_always);
  ScheduleRecord r;
  r.start = dlg.m_start;
  r.finish = dlg.m_finish;
  EXPECT_EQ(schedule::DescribeDays(r), "All days");
  EXPECT_EQ(schedule::DescribeTimes(r), "All Times");
}

TEST_F(ScheduleDlgTest, AWindowByWeekdayFromTheSliderAndPickers) {
  D dlg;
  dlg.m_alsoAudioEnabled = true;
  const auto result = Run(
      dlg,
      [](D& d) {
        d.GetDlgItemAs<QComboBox>(D::kKindList)->setCurrentIndex(2);  // "By day"
        EXPECT_TRUE(d.GetDlgItem(D::kFirstWeekday)->isVisible());
        EXPECT_FALSE(d.GetDlgItem(D::kEveryDayText)->isVisible());
        d.CheckDlgButton(D::kFirstWeekday + 0, platform::BST_CHECKED);
        d.CheckDlgButton(D::kFirstWeekday + 6, platform::BST_CHECKED);
        d.GetDlgItemAs<QAbstractButton>(D::kAlwaysBox)->click();
        EXPECT_TRUE(d.GetDlgItem(D::kStartPicker)->isEnabled());
        EXPECT_TRUE(d.Slider()->IsSliderEnabled());
        // The slider's change sets both pickers, the finish to the end of its minute.
        d.Slider()->SetRange(22 * 60, 6 * 60);
        d.Slider()->onChanged();
        EXPECT_EQ(d.GetDlgItemAs<QTimeEdit>(D::kFinishPicker)->time(), QTime(6, 0, 59));
        // A picker moves its thumb.
        d.GetDlgItemAs<QTimeEdit>(D::kStartPicker)->setTime(QTime(21, 30, 0));
        EXPECT_EQ(d.Slider()->Left(), 21 * 60 + 30);
        d.CheckDlgButton(D::kAlsoAudioBox, platform::BST_CHECKED);
      },
      platform::IDOK, "schedule-by-day.png");
  EXPECT_EQ(result, platform::IDOK);
  EXPECT_EQ(dlg.m_kind, 1u);
  EXPECT_EQ(dlg.m_weekdays, 0x41u);
  EXPECT_FALSE(dlg.m_always);
  EXPECT_TRUE(dlg.m_alsoAudio);
  ScheduleRecord r;
  r.start = dlg.m_start;
  r.finish = dlg.m_finish;
  EXPECT_EQ(schedule::DescribeTimes(r), "21:30:00 - 06:00:59");
  EXPECT_EQ(schedule::LocalParts(dlg.m_start).tm_mday, schedule::kWindowDay);
}

TEST_F(ScheduleDlgTest, AnOlderAlwaysRecordStaysAlwaysAndCancelChangesNothing) {
  D dlg;
  dlg.m_start = schedule::MakeJan1971(schedule::kOlderFormDay, 0, 0, 0);
  dlg.m_finish = schedule::MakeJan1971(schedule::kOlderFormDay, 23, 59, 0);
  dlg.m_left = 120;
  dlg.m_top = 80;
  const auto start = dlg.m_start;
  const auto result =
      Run(dlg, [](D& d) { EXPECT_EQ(d.IsDlgButtonChecked(D::kAlwaysBox), platform::BST_CHECKED); }, platform::IDCANCEL);
  EXPECT_EQ(result, platform::IDCANCEL);
  EXPECT_EQ(dlg.m_start, start);
  EXPECT_NE(dlg.m_left, -10000);  // the position is remembered whatever the result
}

TEST_F(ScheduleDlgTest, TheDateRangeHoldsAtMostOneHundredDays) {
  D dlg;
  dlg.m_kind = 2;
  const auto result = Run(
      dlg,
      [](D& d) {
        EXPECT_TRUE(d.GetDlgItem(D::kCalendar)->isVisible());
        d.SelectDates(QDate(2027, 1, 1), QDate(2027, 12, 31));
      },
      platform::IDOK, "schedule-by-date.png");
  EXPECT_EQ(result, platform::IDOK);
  EXPECT_EQ(dlg.m_kind, 2u);
  const std::tm first = schedule::LocalParts(dlg.m_firstDate);
  const std::tm last = schedule::LocalParts(dlg.m_lastDate);
  EXPECT_EQ(first.tm_yday, 0);
  EXPECT_EQ(last.tm_yday, 99);
  EXPECT_EQ(last.tm_hour, 23);
  EXPECT_EQ(last.tm_min, 59);
}

// Opened on a schedule with a window of the day, 08:00 to 17:00.
void OpenOnAWindow(D& dlg) {
  dlg.m_start = schedule::MakeJan1971(schedule::kWindowDay, 8, 0, 0);
  dlg.m_finish = schedule::MakeJan1971(schedule::kWindowDay, 17, 0, 0);
}

TEST_F(ScheduleDlgTest, AWindowOfTheDayShowsItsBandAtOnce) {
  D dlg;
  OpenOnAWindow(dlg);
  QColor band, outside;
  const auto result = Run(
      dlg,
      [&](D& d) {
        EXPECT_EQ(d.IsDlgButtonChecked(D::kAlwaysBox), platform::BST_UNCHECKED);
        ASSERT_TRUE(d.Slider()->IsSliderEnabled());
        const QImage shot = d.Slider()->grab().toImage();
        const int y = d.Slider()->InnerRect().center().y();
        band = shot.pixelColor(d.Slider()->ThumbX(12 * 60 + 30) + 6, y);
        outside = shot.pixelColor(d.Slider()->ThumbX(2 * 60) + 6, y);
      },
      platform::IDCANCEL, "schedule-window.png");
  EXPECT_EQ(result, platform::IDCANCEL);
  EXPECT_EQ(band, QColor(0x00, 0xC0, 0xC0));  // 0xC0C000 as a COLORREF
  EXPECT_EQ(outside, QColor(Qt::white));
}

// One click into a field of a picker, then digits: they replace that field.
TEST_F(ScheduleDlgTest, DigitsTypedAfterOneClickReplaceTheField) {
  struct Case {
    int picker;
    int field;  // 0 hours, 1 minutes, 2 seconds
    const char* keys;
    QTime expected;
    int left, right;  // the slider's thumbs afterwards
  };
  const Case cases[] = {
      {D::kStartPicker, 0, "09", QTime(9, 0, 0), 9 * 60, 17 * 60},
      {D::kStartPicker, 1, "45", QTime(8, 45, 0), 8 * 60 + 45, 17 * 60},
      {D::kFinishPicker, 0, "02", QTime(2, 0, 0), 8 * 60, 2 * 60},
      {D::kFinishPicker, 2, "30", QTime(17, 0, 30), 8 * 60, 17 * 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    D dlg;
    OpenOnAWindow(dlg);
    QTime typed;
    int left = -1, right = -1;
    Run(
        dlg,
        [&](D& d) {
          auto* picker = d.GetDlgItemAs<QTimeEdit>(c.picker);
          auto* edit = picker->findChild<QLineEdit*>();
          ASSERT_NE(edit, nullptr);
          // The middle of the field's two digits in "HH:mm:ss".
          const QFontMetrics metrics(edit->font());
          const int x = 4 + metrics.horizontalAdvance(QString("00:00:00").left(c.field * 3)) +
                        metrics.horizontalAdvance("0");
          QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(x, edit->height() / 2));
          QTest::keyClicks(edit, c.keys);
          typed = picker->time();
          left = d.Slider()->Left();
          right = d.Slider()->Right();
        },
        platform::IDCANCEL);
    EXPECT_EQ(typed, c.expected);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
}

}  // namespace
