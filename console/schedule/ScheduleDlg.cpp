/*
 * Moves a schedule's days and times between the dialog's fields and its controls. OnInitDialog
 * builds the slider, connects the signals and then loads the fields; OnOK writes the controls back
 * before the dialog ends. The pickers and the slider show the same window and update each other,
 * with m_syncing stopping one change from bouncing back. The date range is held as two Julian
 * days, and the calendar merely displays it.
 */
#include "console/schedule/ScheduleDlg.h"

#include <algorithm>
#include <ctime>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QLineEdit>
#include <QTextCharFormat>
#include <QTime>
#include <QTimeEdit>
#include <QWidget>

#include "console/controls/RangeSlider.h"
#include "console/schedule/ScheduleRules.h"
#include "platform/bus/Bus.h"

namespace {

QTime TimeOf(std::int32_t when) {
  const std::tm parts = schedule::LocalParts(when);
  return QTime(parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// std::tm counts years from 1900 and months from 0, while QDate takes the full year and months
// from 1.
QDate DateOf(std::int32_t when) {
  const std::tm parts = schedule::LocalParts(when);
  return QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

// Gives local time 00:00:00, or 23:59:00 for the end of the day, as the seconds stay 0. tm_isdst =
// -1 lets mktime work out whether summer time applies on that date.
std::int32_t TimeOfDate(const QDate& date, bool endOfDay) {
  std::tm parts{};
  parts.tm_year = date.year() - 1900;
  parts.tm_mon = date.month() - 1;
  parts.tm_mday = date.day();
  parts.tm_hour = endOfDay ? 23 : 0;
  parts.tm_min = endOfDay ? 59 : 0;
  parts.tm_isdst = -1;
  return static_cast<std::int32_t>(std::mktime(&parts));
}

// Minute of the day, the slider's unit: 21:30 gives 1290. Seconds are dropped.
int Minutes(const QTime& time) { return time.hour() * 60 + time.minute(); }

// A click into a time picker selects the field under the pointer, so the digits typed next
// replace it (the picker refuses digits typed into the middle of a full field).
class PickerFieldSelector : public QObject {
 public:
  // The picker is also the QObject parent, so the filter is deleted along with it.
  explicit PickerFieldSelector(QTimeEdit* picker) : QObject(picker), m_picker(picker) {}

 protected:
  // Returns false so that the edit still handles the click itself; the filter only adds the
  // selection.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* edit = qobject_cast<QLineEdit*>(watched);
      // A drag that selected text keeps its selection.
      if (edit && !edit->hasSelectedText()) m_picker->setSelectedSection(m_picker->currentSection());
    }
    return false;
  }

 private:
  QTimeEdit* m_picker;
};

}  // namespace

// Both dates start as today, so a range by date begins as a single day.
CScheduleDlg::CScheduleDlg(platform::Wnd* parent) : Dialog(kTemplate, parent) {
  const std::time_t now = std::time(nullptr);
  m_firstDate = m_lastDate = static_cast<std::int32_t>(now);
  // A new schedule is "Always", with 06:00-21:00 offered once Always is cleared.
  m_start = schedule::MakeJan1971(schedule::kAlwaysDay, 6, 0, 0);
  m_finish = schedule::MakeJan1971(schedule::kAlwaysDay, 21, 0, 0);
  Map(this).Message(platform::WM_HELP, &CScheduleDlg::OnHelpKey);
}

platform::LRESULT CScheduleDlg::OnHelpKey(platform::WPARAM, platform::LPARAM) {
  if (onHelp) onHelp();
  return TRUE;
}

CScheduleDlg::~CScheduleDlg() = default;

void CScheduleDlg::SetTarget(const std::string& targetName, const std::string& scheduleName) {
  m_targetName = targetName;
  m_scheduleName = scheduleName;
  UpdateCaption();
}

void CScheduleDlg::UpdateCaption() {
  // Names may be set before the window exists; OnInitDialog calls this again once it does.
  if (!GetSafeHwnd() || m_targetName.empty()) return;
  SetWindowText(m_targetName + " - " + (m_scheduleName.empty() ? ScheduleDlgText::kNewSchedule : m_scheduleName));
}

platform::BOOL CScheduleDlg::OnInitDialog() {
  QWidget* window = Widget();
  // The default of -10000 fails this test and leaves the window where the dialog places it.
  if (m_left > 0 && m_top > 0) window->move(m_left, m_top);

  auto* kinds = GetDlgItemAs<QComboBox>(kKindList);
  if (kinds) {
    kinds->addItem(ScheduleDlgText::kAllDays, 0);
    kinds->addItem(ScheduleDlgText::kByDate, 2);
    kinds->addItem(ScheduleDlgText::kByDay, 1);
    // The entries stand in the order 0, 2, 1, so the kind is looked up by its data and not used as
    // an index: kind 1 is at index 2. An unknown kind falls back to the first entry, "All days".
    const int index = kinds->findData(static_cast<int>(m_kind));
    kinds->setCurrentIndex(index >= 0 ? index : 0);
    // Connected after the index is set, so the initial choice does not run this handler; ShowKind
    // is called further down instead.
    QObject::connect(kinds, &QComboBox::currentIndexChanged, window, [this, kinds](int) {
      m_kind = static_cast<std::uint32_t>(kinds->currentData().toInt());
      ShowKind();
    });
  }
  if (auto* calendar = GetDlgItemAs<QCalendarWidget>(kCalendar)) {
    QObject::connect(calendar, &QCalendarWidget::clicked, window, [this](const QDate& date) { OnCalendarClick(date); });
  }

  // The template's control only marks the place: its rectangle is taken over and it is hidden. The
  // fixed rectangle serves when the template has no such control.
  QWidget* place = GetDlgItem(kSlider);
  const QRect sliderRect = place ? place->geometry() : QRect(266, 156, 178, 40);
  if (place) place->hide();
  m_slider = new CRangeSlider(window);
  m_slider->Create(sliderRect, window, kSlider);
  // The slider draws its selection only once enabled from the disabled state; it waits for
  // EnableTimes like the pickers, so a window of the day shows its band from the start.
  m_slider->setEnabled(false);
  m_slider->onChanged = [this] { SliderChanged(); };

  for (int id : {kStartPicker, kFinishPicker}) {
    if (auto* picker = GetDlgItemAs<QTimeEdit>(id)) {
      QObject::connect(picker, &QTimeEdit::timeChanged, window, [this, id](const QTime&) { PickerChanged(id == kStartPicker); });
      if (QLineEdit* edit = picker->findChild<QLineEdit*>()) edit->installEventFilter(new PickerFieldSelector(picker));
    }
  }
  if (auto* always = GetDlgItemAs<QCheckBox>(kAlwaysBox)) {
    QObject::connect(always, &QCheckBox::toggled, window, [this](bool) { EnableTimes(); });
  }

  // The pickers must be loaded first, because the slider's range is read from them and not from
  // the fields.
  LoadControls();
  if (auto* start = GetDlgItemAs<QTimeEdit>(kStartPicker)) {
    if (auto* finish = GetDlgItemAs<QTimeEdit>(kFinishPicker)) m_slider->SetRange(Minutes(start->time()), Minutes(finish->time()));
  }
  ShowKind();
  // Called directly because toggled fires only when the box changes, which loading need not cause.
  EnableTimes();
  UpdateCaption();
  EnableDlgItem(kAlsoAudioBox, m_alsoAudioEnabled);
  return TRUE;
}

void CScheduleDlg::LoadControls() {
  // Bit n of the mask belongs to the box kFirstWeekday + n: a mask of 5 checks 1100 and 1102.
  for (int bit = 0; bit < 7; ++bit) {
    CheckDlgButton(kFirstWeekday + bit, (m_weekdays >> bit) & 1 ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  }
  SelectDates(DateOf(m_firstDate), DateOf(m_lastDate));
  m_always = schedule::IsAlwaysWindow(m_start, m_finish);
  CheckDlgButton(kAlwaysBox, m_always ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  // Setting the pickers emits timeChanged, and the flag keeps PickerChanged from moving the slider
  // while just one of them is loaded.
  m_syncing = true;
  auto* start = GetDlgItemAs<QTimeEdit>(kStartPicker);
  auto* finish = GetDlgItemAs<QTimeEdit>(kFinishPicker);
  // For Always the pickers show 06:00 and 21:00 instead of the stored times, so clearing the box
  // offers a usable window.
  if (start) start->setTime(m_always ? QTime(6, 0, 0) : TimeOf(m_start));
  if (finish) finish->setTime(m_always ? QTime(21, 0, 0) : TimeOf(m_finish));
  m_syncing = false;
  CheckDlgButton(kAlsoAudioBox, m_alsoAudio ? platform::BST_CHECKED : platform::BST_UNCHECKED);
}

void CScheduleDlg::SaveControls() {
  if (auto* kinds = GetDlgItemAs<QComboBox>(kKindList)) m_kind = static_cast<std::uint32_t>(kinds->currentData().toInt());
  m_weekdays = 0;
  for (int bit = 0; bit < 7; ++bit) {
    if (IsDlgButtonChecked(kFirstWeekday + bit) == platform::BST_CHECKED) m_weekdays |= 1u << bit;
  }
  // The range covers its last day too, so the first date is stored at 00:00 and the last at 23:59.
  m_firstDate = TimeOfDate(QDate::fromJulianDay(m_rangeFirst), false);
  m_lastDate = TimeOfDate(QDate::fromJulianDay(m_rangeLast), true);
  m_always = IsDlgButtonChecked(kAlwaysBox) == platform::BST_CHECKED;
  // Always is stored as 00:00:00 to 23:59:59 on kAlwaysDay and a chosen window on kWindowDay. The
  // picker values are ignored while Always is checked.
  if (m_always) {
    m_start = schedule::MakeJan1971(schedule::kAlwaysDay, 0, 0, 0);
    m_finish = schedule::MakeJan1971(schedule::kAlwaysDay, 23, 59, 59);
  } else {
    const QTime start = GetDlgItemAs<QTimeEdit>(kStartPicker)->time();
    const QTime finish = GetDlgItemAs<QTimeEdit>(kFinishPicker)->time();
    m_start = schedule::MakeJan1971(schedule::kWindowDay, start.hour(), start.minute(), start.second());
    m_finish = schedule::MakeJan1971(schedule::kWindowDay, finish.hour(), finish.minute(), finish.second());
  }
  m_alsoAudio = IsDlgButtonChecked(kAlsoAudioBox) == platform::BST_CHECKED;
}

void CScheduleDlg::ShowKind() {
  // Kinds other than 1 and 2 count as every day, so one of the three views is shown whatever the
  // value.
  const bool everyDay = m_kind != 1 && m_kind != 2;
  if (QWidget* text = GetDlgItem(kEveryDayText)) text->setVisible(everyDay);
  if (QWidget* calendar = GetDlgItem(kCalendar)) calendar->setVisible(m_kind == 2);
  for (int bit = 0; bit < 7; ++bit) {
    if (QWidget* box = GetDlgItem(kFirstWeekday + bit)) box->setVisible(m_kind == 1);
  }
}

void CScheduleDlg::EnableTimes() {
  const bool times = IsDlgButtonChecked(kAlwaysBox) != platform::BST_CHECKED;
  EnableDlgItem(kStartPicker, times);
  EnableDlgItem(kFinishPicker, times);
  if (m_slider) m_slider->setEnabled(times);
}

void CScheduleDlg::SelectDates(const QDate& first, const QDate& last) {
  m_rangeFirst = std::min(first.toJulianDay(), last.toJulianDay());
  m_rangeLast = std::max(first.toJulianDay(), last.toJulianDay());
  // Both ends are included, so the last day may be at most the first plus 99.
  m_rangeLast = std::min(m_rangeLast, m_rangeFirst + kMaxRangeDays - 1);
  if (auto* calendar = GetDlgItemAs<QCalendarWidget>(kCalendar)) calendar->setSelectedDate(QDate::fromJulianDay(m_rangeFirst));
  PaintRange();
}

void CScheduleDlg::OnCalendarClick(const QDate& date) {
  // The first click starts a range, the second ends it (either way round); the next starts anew.
  if (!m_pickingSecond) {
    m_rangeFirst = m_rangeLast = date.toJulianDay();
  } else {
    // The anchor is copied because the next line may overwrite m_rangeFirst, which the end still
    // needs. With the anchor on the 10th and a click on the 5th, the range is the 5th to the 10th.
    // The limit counts from the earlier day, so a click more than 99 days before the anchor leaves
    // the anchor outside.
    const qint64 anchor = m_rangeFirst;
    m_rangeFirst = std::min(anchor, date.toJulianDay());
    m_rangeLast = std::min(std::max(anchor, date.toJulianDay()), m_rangeFirst + kMaxRangeDays - 1);
  }
  m_pickingSecond = !m_pickingSecond;
  PaintRange();
}

void CScheduleDlg::PaintRange() {
  auto* calendar = GetDlgItemAs<QCalendarWidget>(kCalendar);
  if (!calendar) return;
  // A null date clears the formats of all days, which removes the previous range before the new
  // one is painted.
  calendar->setDateTextFormat(QDate(), QTextCharFormat());
  QTextCharFormat inRange;
  inRange.setBackground(calendar->palette().highlight());
  inRange.setForeground(calendar->palette().highlightedText());
  for (qint64 day = m_rangeFirst; day <= m_rangeLast; ++day) calendar->setDateTextFormat(QDate::fromJulianDay(day), inRange);
}

void CScheduleDlg::SliderChanged() {
  if (m_syncing || !m_slider) return;
  // setTime emits timeChanged, which would call PickerChanged and set the slider again in the
  // middle of its own change.
  m_syncing = true;
  GetDlgItemAs<QTimeEdit>(kStartPicker)->setTime(QTime(m_slider->Left() / 60, m_slider->Left() % 60, 0));
  // The finish gets 59 seconds so that its minute belongs to the window: a right end of 1290
  // becomes 21:30:59.
  GetDlgItemAs<QTimeEdit>(kFinishPicker)->setTime(QTime(m_slider->Right() / 60, m_slider->Right() % 60, 59));
  m_syncing = false;
}

void CScheduleDlg::PickerChanged(bool start) {
  if (m_syncing || !m_slider) return;
  const QTime time = GetDlgItemAs<QTimeEdit>(start ? kStartPicker : kFinishPicker)->time();
  // With the flag set, a change reported by the slider does not write back, so seconds typed into
  // the picker are kept.
  m_syncing = true;
  if (start) {
    m_slider->SetLeft(Minutes(time));
  } else {
    m_slider->SetRight(Minutes(time));
  }
  m_syncing = false;
}

void CScheduleDlg::RememberPosition() {
  if (QWidget* window = Widget()) {
    m_left = window->x();
    m_top = window->y();
  }
}

void CScheduleDlg::OnOK() {
  RememberPosition();
  // Has to come before EndDialog, as the caller reads the fields once the dialog has ended.
  SaveControls();
  EndDialog(platform::IDOK);
}

// The position is remembered here as well, but SaveControls is skipped, so dates, weekdays and
// times keep the values they were loaded with.
void CScheduleDlg::OnCancel() {
  RememberPosition();
  EndDialog(platform::IDCANCEL);
}
