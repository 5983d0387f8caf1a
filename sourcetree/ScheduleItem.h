#pragma once
// CScheduleItem: a schedule below its target node (type 9), stored as the REG_BINARY record
// named by its id under "<product key>\Manager\Schedules":
//   start, finish, first date, last date, kind, weekday mask, enabled (0x1000 or 0), target
//   type, target id (each 4 bytes little-endian), name length n with its zero, name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sourcetree/InputNode.h"

inline constexpr int kScheduleImage = 7;
inline constexpr std::size_t kScheduleRecordHeader = 40;

struct ScheduleRecord {
  std::int32_t start = 0, finish = 0, firstDate = 0, lastDate = 0;
  std::uint32_t kind = 0, weekdays = 0, enabled = 0x1000;
  std::int32_t targetType = 0, targetId = 0;
  std::string name;
};
// None for fewer than 40 bytes or a name length that runs past the value.
std::optional<ScheduleRecord> DecodeScheduleRecord(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> EncodeScheduleRecord(const ScheduleRecord& record);
// Start and finish are of the stored form: local times of January 1971, days 1 to 3.
bool HasStoredTimeForm(const ScheduleRecord& record);

class CScheduleItem : public CInputNode {
 public:
  CScheduleItem(const char* name, int image, int type, int id, CSourceNode* parent);
  ~CScheduleItem() override;

  // Reads the record; false when it is missing or malformed. The state follows "enabled".
  bool LoadFromRegistry();
  bool Reload(CManagerDlg*) override { return LoadFromRegistry(); }
  bool DeleteFromRegistry() const;
  bool SaveToRegistry() const;

  ScheduleRecord m_record;
};
