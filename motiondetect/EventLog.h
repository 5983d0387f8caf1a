#pragma once
// "events.iml": the binary log of one detection profile's motion events, in the profile's log
// folder. Other programs read it to list a profile's events, so its layout, the name patterns
// and the mutex name are fixed.
//
// Little-endian records laid end to end, no file header. Every record starts with
//   offset 0 u32 0x0DEE6612   offset 4 u32 0xF21199EE   offset 8 u16 size   offset 10 u16 type
// Types 1 (log opened or profile name set) and 2 (log closed), 80 bytes:
//   12 u32 time of writing (s since 1970 UTC)
//   16 char[32] picture name pattern "%Y_%M_%D__%h_%m_%s.jpg", zero-ended
//   48 char[32] clip name pattern "%Y_%M_%D__%h_%m_%s.tmc", zero-ended
// Types 3 (event start) and 4 (event end), 32 bytes:
//   12 u32 time: the event start (3) or its last motion (4)
//   16 u32 level 1 slight, 2 moderate, 3 severe
//   20 u32 picture: bytes of the event's sheet JPEG + 10000, 0 when none
//   24 u32 clip: bytes of the event's clip, 0 when none
//   28 u32 event start (the key of the event's files)
//
// Every access to a profile's file, in any thread or program, is made while holding the named
// mutex "D45CD820-37F4-11d5-975B-0001021CC060-<profile id>", and only while the file is open.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/NamedMutex.h"

inline constexpr std::uint32_t kEventLogMagic1 = 0x0DEE6612;
inline constexpr std::uint32_t kEventLogMagic2 = 0xF21199EE;
inline constexpr std::size_t kEventLogHeaderSize = 12;
inline constexpr std::size_t kEventLogMarkSize = 80;   // types 1 and 2
inline constexpr std::size_t kEventLogEventSize = 32;  // types 3 and 4
inline constexpr std::size_t kEventLogPatternSize = 32;
inline constexpr const char kEventLogFileName[] = "events.iml";
inline constexpr const char kEventPicturePattern[] = "%Y_%M_%D__%h_%m_%s.jpg";
inline constexpr const char kEventClipPattern[] = "%Y_%M_%D__%h_%m_%s.tmc";
inline constexpr platform::DWORD kEventLogMutexWaitMs = 4000;
// A log larger than this is not read into memory (some 2 million events).
inline constexpr std::uint64_t kEventLogMaxFileSize = 64u << 20;
// Added to a sheet JPEG's size in the picture field.
inline constexpr std::uint32_t kEventPictureBias = 10000;

enum EventLogType : std::uint16_t {
  kEventLogOpened = 1,
  kEventLogClosed = 2,
  kEventStart = 3,
  kEventEnd = 4,
};

// Either record shape in memory. Types 1 and 2 use time and the two patterns, types 3 and 4
// time, level, picture, clip and eventStart.
struct EventLogRecord {
  std::uint16_t type = 0;
  std::uint32_t time = 0;
  std::string picturePattern;
  std::string clipPattern;
  std::uint32_t level = 0;
  std::uint32_t picture = 0;
  std::uint32_t clip = 0;
  std::uint32_t eventStart = 0;

  // 80 for types 1 and 2, 32 for types 3 and 4, 0 for any other type.
  std::size_t Size() const;
};

// A type 1 or 2 record with the two standard name patterns.
EventLogRecord MakeEventLogMark(EventLogType type, std::uint32_t time);
// A type 3 or 4 record.
EventLogRecord MakeEventRecord(EventLogType type, std::uint32_t time, std::uint32_t level, std::uint32_t picture,
                               std::uint32_t clip, std::uint32_t eventStart);

// The record's exact bytes, appended to `out`: patterns cut to 31 characters and zero-ended,
// every byte after them 0. False (nothing appended) for a type other than 1 to 4.
bool EncodeEventLogRecord(const EventLogRecord& record, std::vector<std::uint8_t>& out);

// One record found in a log: where it starts and what it holds.
struct EventLogEntry {
  std::size_t offset = 0;
  EventLogRecord record;
};

// The next record at or after `position`, by the reading rule of every reader of the log: where
// the two magic words are not found, move on by 4 bytes; a size below 12 ends the scan, and so
// does a record that runs past the end of the data. Only 80-byte records of types 1 and 2 and
// 32-byte records of types 3 and 4 are accepted; any other record is passed over by its size.
// None when the data holds no further record. The next search starts at offset + size.
std::optional<EventLogEntry> FindEventLogRecord(std::span<const std::uint8_t> data, std::size_t position);

// Every record of the data, in order.
std::vector<EventLogEntry> ScanEventLog(std::span<const std::uint8_t> data);

// A profile's "events.iml", opened under its named mutex. Open and Close on the same thread
// (the mutex belongs to the thread that took it); one thread at a time per object.
class CEventLogFile {
 public:
  // "D45CD820-37F4-11d5-975B-0001021CC060-<id>".
  static std::string MutexName(int profileId);

  CEventLogFile() = default;
  // Closes the file and releases the mutex.
  virtual ~CEventLogFile();
  CEventLogFile(const CEventLogFile&) = delete;
  CEventLogFile& operator=(const CEventLogFile&) = delete;

  // Takes the profile's mutex (at most 4000 ms; a mutex whose holder died counts as taken),
  // then opens or creates "<folder>/events.iml" for reading and writing. False, with nothing
  // held or created, for a profile id of 0 or below, an empty folder, a busy mutex, or a file
  // that cannot be opened or is not a regular file. Closes what was open before.
  bool Open(int profileId, const std::string& folder);
  // Closes the file, then releases and closes the mutex. Safe when nothing is open.
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  // The whole file. False, with `data` empty, for an empty file, a file larger than
  // kEventLogMaxFileSize, a short read or no open file.
  bool Read(std::vector<std::uint8_t>& data);
  // Writes one record at the end. On a failed write the file is cut back to its former end,
  // so no partial record stays behind.
  bool Append(const EventLogRecord& record);
  // Writes `data` from offset 0 and cuts the file at its end.
  bool Rewrite(std::span<const std::uint8_t> data);

 private:
  int m_fd = -1;
  platform::NamedMutex m_mutex;
  bool m_mutexHeld = false;
};

// Open, read the whole file, close: the records for a reader of the log. False as for Open and
// Read.
bool ReadEventLog(int profileId, const std::string& folder, std::vector<std::uint8_t>& data);
// Open, append one record, close. False when the log could not be opened or written; nothing
// is reported.
bool AppendEventLog(int profileId, const std::string& folder, const EventLogRecord& record);
