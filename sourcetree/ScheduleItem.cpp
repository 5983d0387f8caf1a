/*
 * Converts a schedule between its binary record and a ScheduleRecord, and loads, saves or deletes
 * that record in the registry as a value named by the item's id. Loading passes the bytes through
 * DecodeScheduleRecord and then HasStoredTimeForm before anything reaches the item. After that
 * m_name and m_state hold the current name and enabled state, so saving puts them over the fields
 * of m_record before EncodeScheduleRecord lays out the bytes.
 */
#include "sourcetree/ScheduleItem.h"

#include <cstring>
#include <ctime>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "platform/base/LittleEndian.h"
#include "platform/registry/Registry.h"

namespace {

// The size comes from the registry, so this bound is applied before a buffer of that size is
// allocated.
constexpr platform::DWORD kMaxRecord = 64 * 1024;

std::string SchedulesKey() {
  const char* product = GetProductKey();
  return std::string(product ? product : "") + "\\Manager\\Schedules";
}

// The caller must make sure that offset + 4 bytes exist. Low byte first: 00 10 00 00 gives 0x1000.
std::uint32_t Word(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

bool HasStoredTimeForm(const ScheduleRecord& record) {
  // Start and finish are local date-times of 1971-01-01 (the older form), 01-02 (a window) or
  // 01-03 (the whole day); anything else is no time the program or its dialog wrote.
  for (std::int32_t when : {record.start, record.finish}) {
    const std::time_t time = when;
    std::tm parts{};
    // tm_year counts from 1900 and tm_mon from 0, so 71 and 0 mean January 1971. In a UTC zone
    // 31536000 is 1971-01-01 00:00 and passes, while 3600 falls in 1970 and fails.
    if (!localtime_r(&time, &parts) || parts.tm_year != 71 || parts.tm_mon != 0 || parts.tm_mday < 1 || parts.tm_mday > 3) {
      return false;
    }
  }
  return true;
}

std::optional<ScheduleRecord> DecodeScheduleRecord(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kScheduleRecordHeader) return std::nullopt;
  ScheduleRecord r;
  r.start = static_cast<std::int32_t>(Word(bytes, 0));
  r.finish = static_cast<std::int32_t>(Word(bytes, 4));
  r.firstDate = static_cast<std::int32_t>(Word(bytes, 8));
  r.lastDate = static_cast<std::int32_t>(Word(bytes, 12));
  r.kind = Word(bytes, 16);
  r.weekdays = Word(bytes, 20);
  r.enabled = Word(bytes, 24);
  r.targetType = static_cast<std::int32_t>(Word(bytes, 28));
  r.targetId = static_cast<std::int32_t>(Word(bytes, 32));
  const std::uint32_t length = Word(bytes, 36);
  const std::size_t room = bytes.size() - kScheduleRecordHeader;
  // Comparing with the room left needs no addition that could overflow. A record of 47 bytes
  // leaves room for 7, so a length of 8 is refused.
  if (length > room) return std::nullopt;
  const char* name = reinterpret_cast<const char*>(bytes.data() + kScheduleRecordHeader);
  // strnlen stops at the first zero or at the length, so a name stored without its zero is still
  // read within bounds, and length 0 gives an empty name.
  r.name.assign(name, strnlen(name, length));
  return r;
}

std::vector<std::uint8_t> EncodeScheduleRecord(const ScheduleRecord& r) {
  std::vector<std::uint8_t> out;
  // The order of this list is the layout: an entry's position times 4 is the offset
  // DecodeScheduleRecord reads, so the two must change together.
  for (std::uint32_t v : {static_cast<std::uint32_t>(r.start), static_cast<std::uint32_t>(r.finish),
                          static_cast<std::uint32_t>(r.firstDate), static_cast<std::uint32_t>(r.lastDate), r.kind,
                          r.weekdays, r.enabled, static_cast<std::uint32_t>(r.targetType),
                          static_cast<std::uint32_t>(r.targetId), static_cast<std::uint32_t>(r.name.size() + 1)}) {
    PutWord(out, v);
  }
  out.insert(out.end(), r.name.begin(), r.name.end());
  out.push_back(0);
  return out;
}

CScheduleItem::CScheduleItem(const char* name, int image, int type, int id, CSourceNode* parent)
    : CInputNode(name, image, type, id, parent) {}

CScheduleItem::~CScheduleItem() = default;

bool CScheduleItem::LoadFromRegistry() {
  if (m_id == -1) return false;
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, SchedulesKey().c_str(), platform::KEY_READ) != platform::ERROR_SUCCESS) {
    return false;
  }
  const std::string name = std::to_string(m_id);
  const platform::DWORD size = key.QueryValueSize(name.c_str());
  if (size == 0 || size > kMaxRecord) return false;
  std::vector<std::uint8_t> bytes(size);
  platform::DWORD type = 0;
  platform::DWORD got = size;
  if (key.QueryValue(name.c_str(), &type, bytes.data(), &got) != platform::ERROR_SUCCESS ||
      type != platform::REG_BINARY) {
    return false;
  }
  // Keeps just the bytes delivered, so that the length check in the decoder does not count the
  // buffer's zero fill as data.
  bytes.resize(got);
  auto record = DecodeScheduleRecord(bytes);
  // A record whose times are not of the stored form is damaged: it is not loaded (nor run).
  if (!record || !HasStoredTimeForm(*record)) return false;
  // Reached after every check has passed, so a failed load leaves the item as it was.
  m_record = *record;
  if (!m_record.name.empty()) m_name = m_record.name;
  m_state = m_record.enabled != 0 ? kStateStopped : kStateDisabled;
  return true;
}

bool CScheduleItem::SaveToRegistry() const {
  if (m_id == -1) return false;
  CRegKeyEntry key;
  if (key.Create(platform::HKEY_LOCAL_MACHINE, SchedulesKey().c_str(), 0, platform::KEY_ALL_ACCESS) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  ScheduleRecord record = m_record;
  // A state other than disabled is stored as enabled; a running schedule therefore loads again as
  // stopped.
  record.enabled = m_state != kStateDisabled ? 0x1000u : 0u;
  record.name = m_name;
  const auto bytes = EncodeScheduleRecord(record);
  return key.SetBinary(std::to_string(m_id).c_str(), bytes.data(), static_cast<platform::DWORD>(bytes.size())) ==
         platform::ERROR_SUCCESS;
}

bool CScheduleItem::DeleteFromRegistry() const {
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, SchedulesKey().c_str(), platform::KEY_ALL_ACCESS) != platform::ERROR_SUCCESS) {
    return false;
  }
  return key.DeleteValue(std::to_string(m_id).c_str()) == platform::ERROR_SUCCESS;
}
