#include "publishing/ClipReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/imaging/JpegDecoder.h"
#include "publishing/JpegFrameHeader.h"

namespace {

constexpr std::uint8_t kFormatByte = 0x80;
constexpr std::uint32_t kClipMagic = 0xF3F3C43C;
constexpr std::size_t kHeaderSize = 17;
constexpr std::uint64_t kStreamPrefix = 6;  // bytes before the first block of a video stream
constexpr std::uint32_t kTitleBlock = 0xFFFFFFFB;
constexpr std::uint32_t kFrameBlock = 0xFFFFFFFC;
constexpr std::uint32_t kEndBlock = 0xFFFFFFFE;
constexpr std::size_t kFrameBlockHeader = 36;
constexpr std::size_t kInfoFixedMax = 20;
// Directory reads are this large at most; a real directory (a few entries) is one read.
constexpr std::size_t kDirectoryChunk = 64 * 1024;

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Reads up to size bytes at offset, without moving the position; the count read.
std::size_t ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  std::size_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool ReadAllAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  return ReadAt(fd, offset, buffer, size) == size;
}

// The file's size and position; false for a handle that is not an open, seekable file.
struct FileView {
  std::uint64_t size = 0;
  std::uint64_t position = 0;
};

bool View(int fd, FileView* view) {
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return false;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return false;
  view->size = static_cast<std::uint64_t>(st.st_size);
  view->position = static_cast<std::uint64_t>(position);
  return true;
}

void SetPosition(int fd, std::uint64_t position) { ::lseek(fd, static_cast<off_t>(position), SEEK_SET); }

bool Matches(const ClipChunkEntry& e, std::uint32_t type, std::uint32_t subtype, ClipSubtype match) {
  return e.type == type && (match == ClipSubtype::Ignore || e.subtype == subtype);
}

// The fixed part of a clip info chunk, as far as its size field says it reaches.
struct ClipInfoChunk {
  std::uint32_t size = 0;
  std::uint32_t titleOffset = 0;
  std::uint32_t titleLength = 0;
  std::uint32_t durationMs = 0;
};

// Reads the chunk at offset with two reads: the size, then min(size, 20) - 4 bytes.
ClipResult ReadInfoChunk(int fd, std::uint64_t offset, ClipInfoChunk* info) {
  std::uint8_t bytes[kInfoFixedMax] = {};
  if (!ReadAllAt(fd, offset, bytes, 4)) return ClipResult::ShortRead;
  info->size = Le32(bytes);
  // A size below 4 names no field; the fields then read as zero.
  const std::size_t fixed = std::min<std::size_t>(info->size, kInfoFixedMax);
  if (fixed > 4 && !ReadAllAt(fd, offset + 4, bytes + 4, fixed - 4)) return ClipResult::ShortRead;
  info->titleOffset = Le32(bytes + 4);
  info->titleLength = Le32(bytes + 8);
  info->durationMs = fixed >= 20 ? Le32(bytes + 16) : 0;
  return ClipResult::Success;
}

// Walks count entries of entrySize bytes from offset 17 for the first match.
ClipResult WalkDirectory(int fd, std::uint64_t count, std::uint32_t entrySize, std::uint32_t type,
                         std::uint32_t subtype, ClipSubtype match, ClipChunkEntry* entry) {
  const std::size_t copy = std::min<std::size_t>(entrySize, ClipChunkEntry::kSize);
  if (entrySize == 0) {
    // Every entry is empty: it reads as type 0, subtype 0.
    return Matches(ClipChunkEntry{}, type, subtype, match) ? ClipResult::Success : ClipResult::NotFound;
  }
  const std::uint64_t perRead = entrySize < kDirectoryChunk ? kDirectoryChunk / entrySize : 1;
  std::vector<std::uint8_t> buffer;
  std::uint64_t index = 0;
  while (index < count) {
    const std::uint64_t n = std::min(perRead, count - index);
    const std::uint64_t offset = kHeaderSize + index * entrySize;
    // Short entries come in whole runs; an entry past the chunk size gives only its first bytes.
    const std::size_t bytes = entrySize < kDirectoryChunk ? static_cast<std::size_t>(n * entrySize) : copy;
    buffer.resize(bytes);
    if (!ReadAllAt(fd, offset, buffer.data(), bytes)) return ClipResult::ShortRead;
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint8_t record[ClipChunkEntry::kSize] = {};
      const std::size_t at = entrySize < kDirectoryChunk ? static_cast<std::size_t>(i * entrySize) : 0;
      std::memcpy(record, buffer.data() + at, copy);
      const ClipChunkEntry candidate = ClipChunkEntry::Decode(record);
      if (Matches(candidate, type, subtype, match)) {
        *entry = candidate;
        return ClipResult::Success;
      }
    }
    index += n;
  }
  return ClipResult::NotFound;
}

}  // namespace

ClipChunkEntry ClipChunkEntry::Decode(const std::uint8_t* bytes) {
  ClipChunkEntry e;
  e.type = Le32(bytes);
  e.subtype = Le32(bytes + 4);
  e.offset = Le32(bytes + 8);
  std::memcpy(e.extra, bytes + 12, sizeof e.extra);
  return e;
}

std::uint32_t SwapBytes32(std::uint32_t value) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  return Be32(bytes);
}

ClipFileHandle OpenClipFile(const std::string& path, ClipAccess access) {
  if (path.empty()) return kNoClipFile;
  const bool write = access == ClipAccess::ReadWrite;
  // Non-blocking open and a regular-file test: a FIFO named like a clip must not hang the list.
  const int fd = ::open(path.c_str(), (write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return kNoClipFile;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNoClipFile;
  }
  // The sharing of the two modes: readers share with readers, a writer with no one.
  if (::flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(fd);
    return kNoClipFile;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  return fd;
}

void CloseClipFile(ClipFileHandle file) {
  if (file != kNoClipFile) ::close(file);
}

ClipResult FindClipChunk(ClipFileHandle file, std::uint32_t type, std::uint32_t subtype, ClipChunkEntry* entry,
                         ClipSubtype match) {
  if (entry != nullptr) *entry = ClipChunkEntry{};
  FileView view;
  if (entry == nullptr || !View(file, &view)) return ClipResult::NoFile;
  // Every read below is positional, so the file position stays where the caller had it.
  if (view.size == 0) return ClipResult::NotFound;
  std::uint8_t header[kHeaderSize];
  if (!ReadAllAt(file, 0, header, 1)) return ClipResult::ShortRead;
  if (header[0] != kFormatByte) {
    return type == kClipVideoChunk && subtype == 0 ? ClipResult::NoHeaderVideo : ClipResult::NoHeader;
  }
  if (!ReadAllAt(file, 0, header, kHeaderSize)) return ClipResult::ShortRead;
  if (Le32(header + 1) != kClipMagic) return ClipResult::BadMagic;
  const auto count = static_cast<std::int32_t>(Le32(header + 9));
  const std::uint32_t entrySize = Le32(header + 13);
  if (count <= 0) return ClipResult::NotFound;
  // The directory must lie inside the file: what it claims beyond would be a short read.
  const std::uint64_t directoryBytes = static_cast<std::uint64_t>(count) * entrySize;
  if (directoryBytes > view.size - kHeaderSize) return ClipResult::ShortRead;
  return WalkDirectory(file, static_cast<std::uint64_t>(count), entrySize, type, subtype, match, entry);
}

ClipResult SeekClipChunk(ClipFileHandle file, std::uint32_t type, std::uint32_t subtype, ClipSubtype match) {
  ClipChunkEntry entry;
  const ClipResult r = FindClipChunk(file, type, subtype, &entry, match);
  if (r == ClipResult::Success) SetPosition(file, entry.offset);
  return r;
}

ClipResult SeekClipMedia(ClipFileHandle file) {
  const ClipResult r = SeekClipChunk(file, kClipVideoChunk, 0, ClipSubtype::Ignore);
  return r == ClipResult::NoHeaderVideo ? ClipResult::Success : r;
}

ClipResult GetClipFileSize(ClipFileHandle file, std::uint64_t* size) {
  FileView view;
  if (size == nullptr || !View(file, &view)) return ClipResult::NoFile;
  *size = view.size;
  SetPosition(file, 0);
  return ClipResult::Success;
}

ClipResult ReadLegacyClipTitle(ClipFileHandle file, char* buffer, std::uint32_t* length) {
  FileView view;
  if (length == nullptr || !View(file, &view)) return ClipResult::NoFile;
  const std::uint32_t capacity = *length;
  if (buffer != nullptr && capacity == 0) return ClipResult::NoFile;
  if (view.position != 0) {
    SetPosition(file, view.position + kStreamPrefix);
    return ClipResult::NotAtStart;
  }
  std::uint64_t pos = kStreamPrefix;
  std::uint8_t word[4];
  const bool haveLength = ReadAllAt(file, pos, word, 4);
  if (!haveLength) {
    SetPosition(file, view.size);
    return ClipResult::ShortRead;
  }
  pos += 4;
  const std::uint32_t blockLength = Be32(word);
  if (blockLength == 0) {
    SetPosition(file, pos);
    return ClipResult::BadMagic;
  }
  if (blockLength > view.size - std::min(view.size, pos)) {
    SetPosition(file, view.size);
    return ClipResult::ShortRead;
  }
  const std::uint64_t blockEnd = pos + blockLength;
  SetPosition(file, blockEnd);
  if (blockLength < 4 || !ReadAllAt(file, pos, word, 4) || Be32(word) != kTitleBlock) return ClipResult::NoTitle;

  // The title runs to its NUL or to the block's end; read it piecewise, keeping what fits.
  const std::uint64_t textBegin = pos + 4;
  std::uint64_t textLength = 0;
  char piece[4096];
  for (std::uint64_t at = textBegin; at < blockEnd;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, blockEnd - at));
    if (!ReadAllAt(file, at, piece, want)) return ClipResult::ShortRead;
    const void* nul = std::memchr(piece, 0, want);
    const std::size_t text = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece) : want;
    if (buffer != nullptr && textLength < capacity - 1) {
      const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(text, capacity - 1 - textLength));
      std::memcpy(buffer + textLength, piece, keep);
    }
    textLength += text;
    if (nul) break;
    at += want;
  }
  *length = static_cast<std::uint32_t>(textLength + 1);
  if (buffer != nullptr) buffer[std::min<std::uint64_t>(textLength, capacity - 1)] = '\0';
  return ClipResult::Success;
}

ClipResult ReadClipTitle(ClipFileHandle file, char* buffer, std::uint32_t* length) {
  FileView view;
  if (length == nullptr || !View(file, &view)) return ClipResult::NoFile;
  const std::uint32_t capacity = *length;
  if (buffer != nullptr) {
    if (capacity == 0) return ClipResult::NoFile;
    std::memset(buffer, 0, capacity);
  } else {
    *length = 1;
  }
  const std::uint64_t start = view.position;
  const auto restore = [&](ClipResult r) {
    SetPosition(file, start);
    return r;
  };

  ClipChunkEntry info;
  ClipResult r = FindClipChunk(file, kClipInfoChunk, 0, &info, ClipSubtype::Match);
  if (r == ClipResult::NoHeader || r == ClipResult::NotFound) {
    // No info chunk: the title may stand in a title block at the head of the video stream,
    // which a legacy read takes only when that stream starts the file.
    const ClipResult video = SeekClipChunk(file, kClipVideoChunk, 0, ClipSubtype::Match);
    if (video != ClipResult::Success && video != ClipResult::NoHeaderVideo) return restore(r);
    *length = capacity;
    return restore(ReadLegacyClipTitle(file, buffer, length));
  }
  if (r != ClipResult::Success) return restore(r);

  ClipInfoChunk chunk;
  r = ReadInfoChunk(file, info.offset, &chunk);
  if (r != ClipResult::Success) return restore(r);
  if (chunk.titleOffset == 0) return restore(ClipResult::NoTitle);
  // The title must lie inside the file, so the length it asks callers to allocate is bounded.
  const std::uint64_t titleStart = static_cast<std::uint64_t>(info.offset) + chunk.titleOffset;
  if (chunk.titleLength == 0 || titleStart > view.size || chunk.titleLength > view.size - titleStart) {
    return restore(ClipResult::ShortRead);
  }
  *length = chunk.titleLength;
  if (buffer != nullptr) {
    const std::size_t got = ReadAt(file, titleStart, buffer, capacity);
    if (buffer[capacity - 1] != '\0' || got == 0) return restore(ClipResult::ShortRead);
  }
  return restore(ClipResult::Success);
}

ClipResult ReadClipDuration(ClipFileHandle file, std::uint32_t* milliseconds) {
  FileView view;
  if (milliseconds == nullptr || !View(file, &view)) return ClipResult::NoFile;
  *milliseconds = 0;
  ClipChunkEntry info;
  ClipResult r = FindClipChunk(file, kClipInfoChunk, 0, &info, ClipSubtype::Match);
  if (r != ClipResult::Success) return r;
  ClipInfoChunk chunk;
  r = ReadInfoChunk(file, info.offset, &chunk);
  if (r == ClipResult::Success) *milliseconds = chunk.durationMs;
  return r;
}

namespace {

// The frame block of blockLength bytes at offset: its JPEG data with the JPEG's own size.
std::optional<ClipFrame> ReadFrameBlock(int fd, std::uint64_t offset, std::uint32_t blockLength) {
  if (blockLength < kFrameBlockHeader) return std::nullopt;
  std::uint8_t head[kFrameBlockHeader];
  if (!ReadAllAt(fd, offset, head, sizeof head)) return std::nullopt;
  const std::uint32_t jpegLength = Be32(head + 24);
  if (jpegLength == 0 || jpegLength > blockLength - kFrameBlockHeader) return std::nullopt;
  ClipFrame frame;
  frame.jpeg.resize(jpegLength);
  if (!ReadAllAt(fd, offset + kFrameBlockHeader, frame.jpeg.data(), jpegLength)) return std::nullopt;
  // The block's own width and height (offsets 12 and 16) are the recorder's word; a decoder
  // is sized from the JPEG, which is what it will produce.
  JpegFrameHeader sof;
  if (!ReadJpegFrameHeader(frame.jpeg.data(), frame.jpeg.size(), &sof)) return std::nullopt;
  // Nor from a header that claims a picture its data cannot hold.
  if (!platform::JpegDataCanHoldPicture(frame.jpeg.data(), frame.jpeg.size())) return std::nullopt;
  frame.width = sof.width;
  frame.height = sof.height;
  frame.components = sof.components;
  return frame;
}

// The block at *position of a stream in a file of `size` bytes: its length and marker (0 for a
// block too short to hold one); *position moves to the block's body. False for a short read, a
// length of 0 or a block that runs past the end of the file.
bool NextBlock(int fd, std::uint64_t size, std::uint64_t* position, std::uint32_t* length, std::uint32_t* marker) {
  std::uint8_t word[4];
  if (!ReadAllAt(fd, *position, word, 4)) return false;
  *length = Be32(word);
  *position += 4;
  if (*length == 0 || *position > size || *length > size - *position) return false;
  const bool hasMarker = *length >= 4 && ReadAllAt(fd, *position, word, 4);
  *marker = hasMarker ? Be32(word) : 0;
  return true;
}

// The position of the first block of the clip's video stream; false when it has none.
bool FindStreamStart(int fd, FileView* view) {
  const ClipResult r = SeekClipChunk(fd, kClipVideoChunk, 0, ClipSubtype::Match);
  if (r != ClipResult::Success && r != ClipResult::NoHeaderVideo) return false;
  if (!View(fd, view)) return false;
  view->position += kStreamPrefix;
  return true;
}

}  // namespace

std::optional<ClipFrame> ReadFirstClipFrame(const std::string& path, ClipEndBlock endBlock) {
  const CScopedClipFile file(OpenClipFile(path, ClipAccess::Read));
  if (!file) return std::nullopt;
  FileView view;
  if (!FindStreamStart(file.Get(), &view)) return std::nullopt;

  std::uint64_t pos = view.position;
  for (int block = 0; block < 3; ++block) {
    std::uint32_t length = 0;
    std::uint32_t marker = 0;
    if (!NextBlock(file.Get(), view.size, &pos, &length, &marker)) return std::nullopt;
    if (marker == kFrameBlock) return ReadFrameBlock(file.Get(), pos, length);
    if (marker == kEndBlock && endBlock == ClipEndBlock::EndsSearch) return std::nullopt;
    pos += length;
  }
  return std::nullopt;
}

bool CClipFrameReader::Open(const std::string& path) {
  m_file = CScopedClipFile(OpenClipFile(path, ClipAccess::Read));
  m_ended = true;
  if (!m_file) return false;
  FileView view;
  if (!FindStreamStart(m_file.Get(), &view)) {
    m_file = CScopedClipFile();
    return false;
  }
  m_size = view.size;
  m_first = view.position;
  Rewind();
  return true;
}

void CClipFrameReader::Rewind() {
  m_position = m_first;
  m_ended = !m_file;
}

std::optional<ClipFrame> CClipFrameReader::Next() {
  while (!m_ended) {
    std::uint32_t length = 0;
    std::uint32_t marker = 0;
    if (!NextBlock(m_file.Get(), m_size, &m_position, &length, &marker) || marker == kEndBlock) break;
    const std::uint64_t body = m_position;
    m_position += length;
    if (marker != kFrameBlock) continue;
    // A frame whose picture cannot be used is passed over; the stream goes on after it.
    if (std::optional<ClipFrame> frame = ReadFrameBlock(m_file.Get(), body, length)) return frame;
  }
  m_ended = true;
  return std::nullopt;
}
