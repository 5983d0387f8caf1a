#include "motiondetect/MotionLogPruning.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <span>

#include "motiondetect/EventLog.h"

namespace {

// Offsets of the fields of a start or end record.
constexpr std::size_t kPictureOffset = 20;
constexpr std::size_t kClipOffset = 24;

void StoreU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t ClampU32(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<EventLogEntry> RecordAt(const std::vector<std::uint8_t>& data, std::size_t position) {
  return FindEventLogRecord(std::span<const std::uint8_t>(data.data(), data.size()), position);
}

void RemoveRecord(std::vector<std::uint8_t>& data, const EventLogEntry& entry) {
  const auto first = data.begin() + static_cast<std::ptrdiff_t>(entry.offset);
  data.erase(first, first + static_cast<std::ptrdiff_t>(entry.record.Size()));
}

// The picture field a start or end record should hold: the sheet's size + 10000, 0 when the
// sheet is gone; the stored field when it is 0 or the size cannot be read.
std::uint32_t CheckedPicture(const EventLogRecord& record, const EventFiles& files) {
  if (record.picture == 0) return 0;
  const std::int64_t size = files.size(record.eventStart, "jpg");
  if (size < 0) return record.picture;
  return size > 0 ? ClampU32(size + kEventPictureBias) : 0;
}

std::uint32_t CheckedClip(const EventLogRecord& record, const EventFiles& files) {
  if (record.clip == 0) return 0;
  const std::int64_t size = files.size(record.eventStart, "tmc");
  return size < 0 ? record.clip : ClampU32(size);
}

// Takes one start or end record's event off the count while the log is being shortened. A
// start takes its picture off and is remembered; its end gives that back and takes the
// complete event's fields off instead. An end whose start is not in the log is a complete
// event of its own, and its files go with it.
class EventRemoval {
 public:
  EventRemoval(std::int64_t& usedBytes, const EventFiles& files) : m_used(usedBytes), m_files(files) {}

  void Remove(const EventLogRecord& record) {
    if (record.type == kEventStart) {
      m_files.remove(record.eventStart);
      m_used -= record.picture;
      m_removedStarts[record.eventStart] = record.picture;
      return;
    }
    const auto start = m_removedStarts.find(record.eventStart);
    if (start != m_removedStarts.end()) {
      m_used += start->second;
      m_removedStarts.erase(start);
    } else {
      m_files.remove(record.eventStart);
    }
    m_used -= static_cast<std::int64_t>(record.picture) + record.clip;
  }

  void Settle() { m_used = std::max<std::int64_t>(m_used, 0); }

 private:
  std::int64_t& m_used;
  const EventFiles& m_files;
  std::map<std::uint32_t, std::uint32_t> m_removedStarts;
};

}  // namespace

std::string EventStamp(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d_%02d_%02d__%02d_%02d_%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

std::time_t EndOfLocalDay(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_sec = 59;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::time_t FirstAgeCheck() {
  std::tm local{};
  local.tm_year = 71;
  local.tm_mday = 1;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

ReconcileOutcome ReconcileLogData(std::vector<std::uint8_t>& data, const EventFiles& files) {
  ReconcileOutcome outcome;
  // Space counted for the starts whose end has not come yet, by event start.
  std::map<std::uint32_t, std::uint32_t> open;
  std::size_t position = 0;
  while (std::optional<EventLogEntry> entry = RecordAt(data, position)) {
    position = entry->offset + entry->record.Size();
    const EventLogRecord& record = entry->record;
    if (record.type != kEventStart && record.type != kEventEnd) continue;
    std::uint8_t* fields = data.data() + entry->offset;
    const std::uint32_t picture = CheckedPicture(record, files);
    if (picture != record.picture) {
      StoreU32(fields + kPictureOffset, picture);
      outcome.changed = true;
    }
    if (record.type == kEventStart) {
      outcome.usedBytes += picture;
      open[record.eventStart] = picture;
      continue;
    }
    if (const auto start = open.find(record.eventStart); start != open.end()) {
      outcome.usedBytes -= start->second;
      open.erase(start);
    }
    const std::uint32_t clip = CheckedClip(record, files);
    if (clip != record.clip) {
      StoreU32(fields + kClipOffset, clip);
      outcome.changed = true;
    }
    outcome.usedBytes += static_cast<std::int64_t>(picture) + clip;
  }

  // Only the last name record of the leading run of name and close records is worth keeping.
  std::optional<std::size_t> lastName;
  position = 0;
  while (std::optional<EventLogEntry> entry = RecordAt(data, position)) {
    if (entry->record.type != kEventLogOpened && entry->record.type != kEventLogClosed) break;
    if (entry->record.type == kEventLogOpened) lastName = entry->offset;
    position = entry->offset + entry->record.Size();
  }
  if (lastName) {
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(*lastName));
    outcome.changed = true;
  }
  return outcome;
}

bool PruneLogByAge(std::vector<std::uint8_t>& data, std::int64_t& usedBytes, std::time_t now,
                   std::int64_t ageLimitSeconds, std::time_t& nextAgeCheck, const EventFiles& files) {
  const std::time_t cutoff = now - static_cast<std::time_t>(ageLimitSeconds);
  if (cutoff < nextAgeCheck) return false;
  nextAgeCheck = EndOfLocalDay(cutoff);

  const std::size_t before = data.size();
  EventRemoval removal(usedBytes, files);
  while (std::optional<EventLogEntry> entry = RecordAt(data, 0)) {
    if (static_cast<std::time_t>(entry->record.time) >= cutoff) break;
    if (entry->record.type == kEventStart || entry->record.type == kEventEnd) removal.Remove(entry->record);
    RemoveRecord(data, *entry);
  }
  removal.Settle();
  return data.size() != before;
}

bool PruneLogBySize(std::vector<std::uint8_t>& data, std::int64_t& usedBytes, std::int64_t sizeLimitBytes,
                    const EventFiles& files) {
  // 1.2 times the limit, exactly: pruning starts there and goes down to the limit.
  if (usedBytes < sizeLimitBytes * 6 / 5) return false;
  const std::size_t before = data.size();
  EventRemoval removal(usedBytes, files);
  std::size_t position = 0;
  while (usedBytes > sizeLimitBytes) {
    std::optional<EventLogEntry> entry = RecordAt(data, position);
    if (!entry) break;
    if (entry->record.type != kEventStart && entry->record.type != kEventEnd) {
      position = entry->offset + entry->record.Size();
      continue;
    }
    removal.Remove(entry->record);
    RemoveRecord(data, *entry);
    position = entry->offset;
  }
  removal.Settle();
  return data.size() != before;
}
