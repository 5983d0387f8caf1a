#pragma once
// CScheduleDlg: the "Schedule Event" dialog (template 151). It edits the days (every day, by
// weekday, a range of at most 100 dates) and the time window of one schedule, the window as two
// time pickers and a range slider over the minutes of the day, or "Always".
//
// Callers set the position and, for an existing schedule, the fields before DoModal, and read
// them after IDOK. GUI thread.

#include <cstdint>
#include <functional>
#include <string>

#include <QtGlobal>

#include "platform/ui/Dialog.h"

class CRangeSlider;
class QDate;

namespace ScheduleDlgText {
inline constexpr char kNewSchedule[] = "New Schedule";  // 2090
inline constexpr char kAllDays[] = "All days";          // the kind list: kind 0
inline constexpr char kByDate[] = "By date";            // kind 2
inline constexpr char kByDay[] = "By day";              // kind 1
}  // namespace ScheduleDlgText

class CScheduleDlg : public platform::Dialog {
 public:
  static constexpr int kTemplate = 151;
  static constexpr int kKindList = 1026;
  static constexpr int kCalendar = 1022;
  static constexpr int kFirstWeekday = 1100;
  static constexpr int kEveryDayText = 1060;
  static constexpr int kAlwaysBox = 1025;
  static constexpr int kStartPicker = 1010;
  static constexpr int kFinishPicker = 1011;
  static constexpr int kSlider = 1160;
  static constexpr int kAlsoAudioBox = 1127;
  static constexpr int kMaxRangeDays = 100;
  static constexpr int kHelpTopic = 24;

  explicit CScheduleDlg(platform::Wnd* parent = nullptr);
  ~CScheduleDlg() override;

  // Stores the target's and the schedule's names for the caption ("<target> - <schedule>", or
  // "<target> - New Schedule"); an empty target name leaves the caption.
  void SetTarget(const std::string& targetName, const std::string& scheduleName);

  // The fields (see the schedule record); position -10000 when not known.
  int m_left = -10000;
  int m_top = -10000;
  std::int32_t m_start;
  std::int32_t m_finish;
  std::int32_t m_firstDate;
  std::int32_t m_lastDate;
  std::uint32_t m_weekdays = 0;
  std::uint32_t m_kind = 0;
  bool m_always = true;
  bool m_alsoAudio = false;
  bool m_alsoAudioEnabled = false;

  // F1: the owner posts the Scheduler help topic (WM_TAMREL_HELP(24, 0)) to the main window.
  std::function<void()> onHelp;

  CRangeSlider* Slider() const { return m_slider; }
  // The calendar's selected range (tests).
  void SelectDates(const QDate& first, const QDate& last);

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  platform::LRESULT OnHelpKey(platform::WPARAM, platform::LPARAM);
  void LoadControls();
  void SaveControls();
  void ShowKind();
  void EnableTimes();
  void UpdateCaption();
  void RememberPosition();
  void PaintRange();
  void OnCalendarClick(const QDate& date);
  void SliderChanged();
  void PickerChanged(bool start);

  std::string m_targetName;
  std::string m_scheduleName;
  CRangeSlider* m_slider = nullptr;
  bool m_syncing = false;
  bool m_pickingSecond = false;
  qint64 m_rangeFirst = 0;  // Julian days of the calendar's range
  qint64 m_rangeLast = 0;
};
