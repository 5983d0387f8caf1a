/*
 * Turns a snapshot job into one line of text and back, and keeps that line in the registry under
 * the job's id. A new job takes a RID from AllocateRecordingRid, MakeRecordingId packs it with the
 * device, and SaveRecordingRecord stores the encoded line as a value named by that id.
 * LoadRecordingRecord goes the other way through ParseRecordingRecord. Encoding escapes nothing,
 * so callers must check the texts with IsRecordFieldText before they save.
 */
#include "console/recording/RecordingRecord.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "console/schedule/ManagerCounter.h"
#include "platform/registry/Registry.h"
#include "sourcetree/RecordingItem.h"

namespace {

constexpr char kLocalPrefix[] = "FILE::";
constexpr platform::DWORD kMaxRecord = 16 * 1024;

std::string ManagerKey(const char* sub) {
  const char* product = GetProductKey();
  std::string path = std::string(product ? product : "") + "\\Manager";
  if (sub) path += std::string("\\") + sub;
  return path;
}

// Reads leading digits as strtol does, so "x" gives 0; a value outside the 32-bit int range also
// gives 0 instead of being cut.
int Number(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > 0x7FFFFFFFL || value < -0x7FFFFFFFL - 1) return 0;
  return static_cast<int>(value);
}

}  // namespace

RecordingRecord RecordingRecord::NewFtp() {
  RecordingRecord r;
  r.interval = 20;
  r.count = 1;
  return r;
}

RecordingRecord RecordingRecord::NewLocal(const std::string& folder) {
  RecordingRecord r;
  r.local = true;
  r.host = folder;
  return r;
}

std::string EncodeRecordingRecord(const RecordingRecord& r) {
  std::string line = " ";
  line += r.local ? kLocalPrefix : "";
  for (const std::string* text : {&r.host, &r.user, &r.password, &r.directory, &r.fileName}) {
    // The separator goes before every text but the host, so empty texts still hold their places
    // and later fields do not shift.
    if (text != &r.host) line += "; ";
    line += *text;
  }
  // Seven ints of at most 11 characters, the separators, the fixed 1 and the terminator need 95
  // bytes at most.
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "; %d; %d; 1; %d; %d; %d; %d; %d", r.compression, r.interval,
                r.playSound ? 1 : 0, r.count, r.useRename ? 1 : 0, r.video, r.port);
  return line + numbers;
}

std::optional<RecordingRecord> ParseRecordingRecord(const std::string& line) {
  if (line.empty()) return std::nullopt;
  const auto f = SplitRecordingFields(line);
  if (f.size() != 12 && f.size() != 13) return std::nullopt;
  RecordingRecord r;
  r.local = f[0].rfind(kLocalPrefix, 0) == 0;
  // sizeof counts the terminating zero, so 7 - 1 skips the six characters of the prefix.
  r.host = r.local ? f[0].substr(sizeof kLocalPrefix - 1) : f[0];
  r.user = f[1];
  r.password = f[2];
  r.directory = f[3];
  r.fileName = f[4];
  r.compression = Number(f[5]);
  r.interval = Number(f[6]);
  // f[7] is the fixed 1 that the encoder writes; it is skipped, not checked.
  r.playSound = Number(f[8]) != 0;
  r.count = Number(f[9]);
  r.useRename = Number(f[10]) != 0;
  r.video = Number(f[11]);
  r.port = f.size() == 13 ? Number(f[12]) : 21;
  if (r.port == 0) r.port = 21;
  return r;
}

int RecordingDeviceOfId(int id) {
  const auto uid = static_cast<unsigned>(id);
  return uid >= 0x10000 ? static_cast<int>(uid & 0xFFFF) : static_cast<int>(uid % 10);
}

int MakeRecordingId(int rid, int device) {
  // The mask keeps a negative device out of the RID's half: RID 2 and device 21 give 0x00020015,
  // which is 131093.
  return static_cast<int>(static_cast<unsigned>(rid) << 16 | (static_cast<unsigned>(device) & 0xFFFF));
}

int AllocateRecordingRid() {
  // The RID fills the high half of a positive int32 id.
  const int rid = AllocateManagerId("MaxRID");
  return rid > kMaxRecordingRid ? -1 : rid;
}

bool SaveRecordingRecord(int id, const RecordingRecord& record) {
  CRegKeyEntry key;
  if (key.Create(platform::HKEY_LOCAL_MACHINE, ManagerKey("Recording").c_str(), 0, platform::KEY_ALL_ACCESS) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  return key.SetString(std::to_string(id).c_str(), EncodeRecordingRecord(record).c_str()) == platform::ERROR_SUCCESS;
}

std::optional<RecordingRecord> LoadRecordingRecord(int id) {
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, ManagerKey("Recording").c_str(), platform::KEY_READ) !=
      platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::string name = std::to_string(id);
  // The size is checked before the read, so an oversized value is never loaded into the string.
  if (key.QueryValueSize(name.c_str()) > kMaxRecord) return std::nullopt;
  std::string line;
  if (key.QueryString(name.c_str(), line, nullptr) != platform::ERROR_SUCCESS) return std::nullopt;
  return ParseRecordingRecord(line);
}

bool IsRecordFieldText(const std::string& text) {
  // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 text, pass; as signed
  // chars they would be negative and fail the 0x20 test.
  for (unsigned char c : text) {
    if (c == ';' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}
