/*
 * Creates a schedule from the dialog's values and makes it visible in the console. AddSchedule
 * works in a fixed order: check the target, pick a name, allocate an id, save the record, hang the
 * item below the target, then list and show it. A failure at any step returns before the later
 * ones, and a record already saved is deleted again if the target refuses the item.
 */
#include "console/schedule/ScheduleAdd.h"

#include <memory>

#include "console/model/ConsoleModel.h"
#include "console/schedule/ManagerCounter.h"
#include "console/schedule/ScheduleRules.h"
#include "sourcetree/ScheduleItem.h"

CSourceNode* AudioScheduleTarget(const CConsoleModel& model) {
  // A sound card without children is passed over, so a later card can still supply the target.
  for (const auto& media : model.MediaSources()) {
    if (media->Type() == kNodeSoundCard && media->ChildCount() > 0) return media->ChildAt(0);
  }
  return nullptr;
}

bool AlsoAudioOffered(const CConsoleModel& model, const CSourceNode* target) {
  if (!target) return false;
  const int type = target->Type();
  const bool video = type == kNodeScreenCapture || type == kNodeVideoInput || type == kNodeNetworkCamera;
  return video && AudioScheduleTarget(model) != nullptr;
}

void ShowNewItem(CConsoleModel& model, CSourceNode* parent, CSourceNode* item, int image) {
  if (model.HasTreeItem(ConsoleTree::Source, parent)) model.AddTreeItem(ConsoleTree::Source, item, parent, image);
  model.View().AddModuleTreeItem(item);
  model.View().SelectNode(item);
  model.View().RefreshCategoryCaptions();
}

void ShowDaysAndTimes(const ScheduleRecord& record, CScheduleDlg& dlg) {
  dlg.m_start = record.start;
  dlg.m_finish = record.finish;
  dlg.m_firstDate = record.firstDate;
  dlg.m_lastDate = record.lastDate;
  dlg.m_kind = record.kind;
  dlg.m_weekdays = record.weekdays;
  // The record has no flag for Always; it is worked out from the start and finish times.
  dlg.m_always = schedule::IsAlwaysWindow(record.start, record.finish);
}

void TakeDaysAndTimes(const CScheduleDlg& dlg, ScheduleRecord& record) {
  record.start = dlg.m_start;
  record.finish = dlg.m_finish;
  record.firstDate = dlg.m_firstDate;
  record.lastDate = dlg.m_lastDate;
  record.kind = dlg.m_kind;
  record.weekdays = dlg.m_weekdays;
}

AddScheduleResult AddSchedule(CConsoleModel& model, CSourceNode* target, const CScheduleDlg& values,
                              CScheduleItem** added) {
  if (added) *added = nullptr;
  if (!target || (target->Category() != kCategorySource && target->Category() != kCategoryItem)) {
    return AddScheduleResult::WrongTarget;
  }
  // The names in use are collected first so that the new one can be chosen against them.
  std::vector<std::string> names;
  for (const CSourceNode* other : model.Schedules()) names.push_back(other->m_name);
  const std::string name = schedule::NextScheduleName(names, ConsoleText::kSchedule);

  // A schedule without a number would be stored under "-1" and lost at the next start.
  const int id = AllocateManagerId("MaxSID");
  if (id == -1) return AddScheduleResult::NoId;

  auto item = std::make_unique<CScheduleItem>(name.c_str(), kScheduleImage, kNodeSchedule, id, nullptr);
  ScheduleRecord& r = item->m_record;
  // This fills just the days and times; the state, target and name are set here, and all of it
  // must be in place before the save.
  TakeDaysAndTimes(values, r);
  r.enabled = kStateStopped;
  r.targetType = target->Type();
  r.targetId = target->GetId();
  r.name = name;
  if (!item->SaveToRegistry()) return AddScheduleResult::NotSaved;

  // Ownership moves to child and then to the target, so raw is kept for the steps that follow. The
  // refusal branch uses raw too and needs the item to be still alive then.
  CScheduleItem* raw = item.get();
  std::unique_ptr<CSourceNode> child = std::move(item);
  if (!model.AddChildByCategory(target, child)) {
    raw->DeleteFromRegistry();
    return AddScheduleResult::WrongTarget;
  }
  model.AppendSchedule(raw);
  ShowNewItem(model, target, raw, NodeImageIndex(kNodeSchedule, raw->m_state));
  if (added) *added = raw;
  return AddScheduleResult::Added;
}
