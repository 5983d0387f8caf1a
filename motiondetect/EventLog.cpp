/*
 * Encodes, finds and stores the fixed-layout records of a profile's event log. Writing goes from a
 * record through EncodeEventLogRecord to CEventLogFile::Append; reading loads the whole file into
 * memory, where ScanEventLog calls FindEventLogRecord repeatedly to pick out the valid records.
 * CEventLogFile holds the profile's named mutex from Open to Close, so a read or a change made
 * through it is not mixed with that of another holder. ReadEventLog and AppendEventLog wrap one
 * such session each.
 */
#include "motiondetect/EventLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/LittleEndian.h"

using namespace platform;

namespace {


// The 0 for an unknown type makes the encoder refuse the record and lets the search pass over it,
// since no stored size below 12 gets as far as the comparison.
std::size_t SizeOfType(std::uint16_t type) {
  switch (type) {
    case kEventLogOpened:
    case kEventLogClosed:
      return kEventLogMarkSize;
    case kEventStart:
    case kEventEnd:
      return kEventLogEventSize;
    default:
      return 0;
  }
}

void StorePattern(std::uint8_t* p, const std::string& pattern) {
  // The field is zero-filled already; the text keeps room for its terminating zero.
  std::memcpy(p, pattern.data(), std::min(pattern.size(), kEventLogPatternSize - 1));
}

// When the field holds no zero, the text is all 32 bytes; the search never leaves the field.
std::string LoadPattern(const std::uint8_t* p) {
  const std::uint8_t* end = std::find(p, p + kEventLogPatternSize, std::uint8_t{0});
  return std::string(p, end);
}

// Does no bounds checks: the caller must have verified that the record's size fits its type and
// lies inside the data.
EventLogRecord DecodeRecord(const std::uint8_t* p, std::uint16_t type) {
  EventLogRecord record;
  record.type = type;
  record.time = LoadU32(p + 12);
  if (SizeOfType(type) == kEventLogMarkSize) {
    record.picturePattern = LoadPattern(p + 16);
    record.clipPattern = LoadPattern(p + 48);
  } else {
    record.level = LoadU32(p + 16);
    record.picture = LoadU32(p + 20);
    record.clip = LoadU32(p + 24);
    record.eventStart = LoadU32(p + 28);
  }
  return record;
}

// Continues after a short write: if 80 bytes are due at offset 160 and pwrite takes 50, the next
// turn writes the other 30 at offset 210. An interrupted call is repeated; a result of 0 counts as
// failure, which keeps the loop from spinning.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

std::size_t EventLogRecord::Size() const { return SizeOfType(type); }

EventLogRecord MakeEventLogMark(EventLogType type, std::uint32_t time) {
  EventLogRecord record;
  record.type = type;
  record.time = time;
  record.picturePattern = kEventPicturePattern;
  record.clipPattern = kEventClipPattern;
  return record;
}

// The picture value is stored as passed; kEventPictureBias is not added here.
EventLogRecord MakeEventRecord(EventLogType type, std::uint32_t time, std::uint32_t level, std::uint32_t picture,
                               std::uint32_t clip, std::uint32_t eventStart) {
  EventLogRecord record;
  record.type = type;
  record.time = time;
  record.level = level;
  record.picture = picture;
  record.clip = clip;
  record.eventStart = eventStart;
  return record;
}

bool EncodeEventLogRecord(const EventLogRecord& record, std::vector<std::uint8_t>& out) {
  const std::size_t size = record.Size();
  if (size == 0) return false;
  const std::size_t start = out.size();
  // The new bytes are zeroed, which StorePattern relies on for the terminator and the padding. The
  // pointer is taken only afterwards, because resize may move the buffer.
  out.resize(start + size, 0);
  std::uint8_t* p = out.data() + start;
  StoreU32(p, kEventLogMagic1);
  StoreU32(p + 4, kEventLogMagic2);
  StoreU16(p + 8, static_cast<std::uint16_t>(size));
  StoreU16(p + 10, record.type);
  StoreU32(p + 12, record.time);
  if (size == kEventLogMarkSize) {
    StorePattern(p + 16, record.picturePattern);
    StorePattern(p + 48, record.clipPattern);
  } else {
    StoreU32(p + 16, record.level);
    StoreU32(p + 20, record.picture);
    StoreU32(p + 24, record.clip);
    StoreU32(p + 28, record.eventStart);
  }
  return true;
}

std::optional<EventLogEntry> FindEventLogRecord(std::span<const std::uint8_t> data, std::size_t position) {
  // The first test keeps the unsigned subtraction from wrapping when position lies beyond the end.
  while (position < data.size() && data.size() - position >= kEventLogHeaderSize) {
    const std::uint8_t* p = data.data() + position;
    if (LoadU32(p) != kEventLogMagic1 || LoadU32(p + 4) != kEventLogMagic2) {
      position += 4;
      continue;
    }
    const std::size_t size = LoadU16(p + 8);
    const std::uint16_t type = LoadU16(p + 10);
    // The lower limit also guarantees progress: a stored size of 0 would otherwise leave position
    // unchanged and loop forever.
    if (size < kEventLogHeaderSize || size > data.size() - position) return std::nullopt;
    // A size that does not fit the type would make readers take fields from outside the record.
    if (SizeOfType(type) == size) return EventLogEntry{position, DecodeRecord(p, type)};
    // A type 3 record with a stored size of 80 ends up here, as its type calls for 32; the search
    // resumes 80 bytes on.
    position += size;
  }
  return std::nullopt;
}

std::vector<EventLogEntry> ScanEventLog(std::span<const std::uint8_t> data) {
  std::vector<EventLogEntry> entries;
  std::size_t position = 0;
  while (std::optional<EventLogEntry> entry = FindEventLogRecord(data, position)) {
    // Computed before the entry is moved from. Size() equals the stored size, because the search
    // accepts only records where the two agree.
    position = entry->offset + entry->record.Size();
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::string CEventLogFile::MutexName(int profileId) {
  char name[64];
  std::snprintf(name, sizeof name, "D45CD820-37F4-11d5-975B-0001021CC060-%d", profileId);
  return name;
}

CEventLogFile::~CEventLogFile() { Close(); }

bool CEventLogFile::Open(int profileId, const std::string& folder) {
  Close();
  if (profileId <= 0 || folder.empty()) return false;
  if (m_mutex.Create(MutexName(profileId)) != ERROR_SUCCESS) return false;
  const DWORD wait = m_mutex.Wait(kEventLogMutexWaitMs);
  // An abandoned mutex is owned by this thread just like a normally acquired one, so it must be
  // released too.
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0) {
    m_mutex.Close();
    return false;
  }
  m_mutexHeld = true;
  const std::string path = folder + "/" + kEventLogFileName;
  // Non-blocking so that a FIFO planted under the name cannot hang the open.
  m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  struct stat info {};
  // The check is made on the open descriptor and not on the path, so it concerns the very file
  // that will be used. Close also gives back the mutex.
  if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    return false;
  }
  ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_RANDOM);
  return true;
}

void CEventLogFile::Close() {
  // The file is closed before the mutex is released, so the next holder never meets this
  // descriptor still open.
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (m_mutexHeld) {
    m_mutex.Release();
    m_mutexHeld = false;
  }
  m_mutex.Close();
}

bool CEventLogFile::Read(std::vector<std::uint8_t>& data) {
  data.clear();
  struct stat info {};
  if (m_fd < 0 || ::fstat(m_fd, &info) != 0) return false;
  if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > kEventLogMaxFileSize) return false;
  data.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pread(m_fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the file ended before the size fstat reported; partial data is dropped
    // and not handed out.
    if (n <= 0) {
      data.clear();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool CEventLogFile::Append(const EventLogRecord& record) {
  std::vector<std::uint8_t> bytes;
  if (m_fd < 0 || !EncodeEventLogRecord(record, bytes)) return false;
  // Serves both as the place to write and as the length to return to if the write fails. The mutex
  // keeps other users of the log from moving the end in between.
  const off_t end = ::lseek(m_fd, 0, SEEK_END);
  if (end < 0) return false;
  if (WriteAll(m_fd, bytes.data(), bytes.size(), end)) return true;
  // Should even the cut fail, readers pass over the partial record by the magic words.
  [[maybe_unused]] const int cut = ::ftruncate(m_fd, end);
  return false;
}

bool CEventLogFile::Rewrite(std::span<const std::uint8_t> data) {
  if (m_fd < 0) return false;
  if (!data.empty() && !WriteAll(m_fd, data.data(), data.size(), 0)) return false;
  // Cuts off what remains of longer old contents: 160 new bytes over a 240-byte file leave 160.
  // With empty data nothing is written and the file becomes empty.
  return ::ftruncate(m_fd, static_cast<off_t>(data.size())) == 0;
}

bool ReadEventLog(int profileId, const std::string& folder, std::vector<std::uint8_t>& data) {
  data.clear();
  CEventLogFile log;
  // Open creates a missing log, so a first read leaves an empty file behind and returns false. The
  // local object's destructor closes the file and releases the mutex.
  return log.Open(profileId, folder) && log.Read(data);
}

bool AppendEventLog(int profileId, const std::string& folder, const EventLogRecord& record) {
  CEventLogFile log;
  return log.Open(profileId, folder) && log.Append(record);
}
