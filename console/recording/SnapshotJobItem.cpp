/*
 * Builds a tree item for a stored job, loads it from the registry, adds it below the parent and
 * shows it.
 */
#include "console/recording/SnapshotJobItem.h"

#include <memory>

#include "console/model/ConsoleModel.h"
#include "console/recording/SnapshotDlg.h"
#include "console/schedule/ScheduleAdd.h"
#include "sourcetree/RecordingItem.h"

CSourceNode* AddSnapshotJobItem(CConsoleModel& model, CSourceNode* parent, const SnapshotJob& job) {
  if (!parent || job.id == -1) return nullptr;
  auto item = std::make_unique<CRecordingItem>("", kFtpRecordingImage, kNodeFtpRecording, job.id, nullptr);
  if (!item->LoadFromRegistry()) return nullptr;
  // The pointer is taken before the move, which leaves item empty; it is returned only once the
  // model has accepted the child.
  CRecordingItem* raw = item.get();
  std::unique_ptr<CSourceNode> child = std::move(item);
  if (!model.AddChildByCategory(parent, child)) return nullptr;
  ShowNewItem(model, parent, raw, raw->m_image);
  return raw;
}
