#pragma once
// Adding a schedule from the values of the "Schedule Event" dialog: the item is named
// "Schedule N", given an id from "MaxSID", stored, put below its target in the trees and
// appended to the schedule list. The target is checked before anything is stored, so a refused
// target leaves no record behind.
//
// Main window's thread only.

#include "console/schedule/ScheduleDlg.h"

class CConsoleModel;
class CSourceNode;
class CScheduleItem;
struct ScheduleRecord;

namespace ScheduleAddText {
inline constexpr char kNoId[] = "The schedule could not be added: no schedule number could be stored.";
inline constexpr char kCaption[] = "Tamrel";  // 2056
}  // namespace ScheduleAddText

enum class AddScheduleResult {
  Added,
  WrongTarget,  // not a source or an item: a schedule cannot hang below it
  NoId,         // "MaxSID" could not be read or written
  NotSaved,     // the record could not be written
};

// The audio target of "Also add this schedule to Audio": the first child of the first sound
// card that has children; null when there is none.
CSourceNode* AudioScheduleTarget(const CConsoleModel& model);
// The box is offered for a screen, video or network-camera input, and only when there is an
// audio target to add to.
bool AlsoAudioOffered(const CConsoleModel& model, const CSourceNode* target);

// Shows an item just added below parent: its source-tree item (when the parent has one), its
// module-tree entry, selected and scrolled into view, and the module captions refreshed.
void ShowNewItem(CConsoleModel& model, CSourceNode* parent, CSourceNode* item, int image);

// The days and times of a schedule record into the dialog (an existing schedule's edit), and
// those of the dialog after OK into a record.
void ShowDaysAndTimes(const ScheduleRecord& record, CScheduleDlg& dlg);
void TakeDaysAndTimes(const CScheduleDlg& dlg, ScheduleRecord& record);

// Adds one schedule with the dialog's days and times below target; *added gets the new item.
AddScheduleResult AddSchedule(CConsoleModel& model, CSourceNode* target, const CScheduleDlg& values,
                              CScheduleItem** added = nullptr);
