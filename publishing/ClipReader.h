#pragma once
// Reading ".tmc" clips, as written by the clip recorder: the title, the duration, the streams
// a clip has, its size and its first video frame.
//
// Layout (little-endian unless said otherwise):
//   header (17 bytes)  0: format byte 0x80, 1: u32 magic 0xF3F3C43C, 9: i32 entry count,
//                      13: u32 entry size; then the chunk directory. A file whose first byte is
//                      not 0x80 is a legacy clip: a bare video stream from offset 0.
//   directory entry    0: u32 type (1 clip info, 2 video, 3 audio), 4: u32 subtype,
//                      8: u32 chunk offset, 12: 8 bytes kept
//   clip info chunk    0: u32 size of the fixed part, 4: u32 title offset (from the chunk, 0 =
//                      none), 8: u32 title length with its NUL, 16: u32 duration in ms
//                      (present when the size is 20 or more)
//   video stream       6 bytes, then blocks: a big-endian u32 length L and L bytes beginning
//                      with a big-endian marker: 0xFFFFFFFB title, 0xFFFFFFFC frame,
//                      0xFFFFFFFE end. A frame block holds, big-endian, width at 12, height at
//                      16 and the JPEG length at 24; the JPEG data starts at 36.
//
// A clip is outside input: every length and offset in it is checked against the file's size
// in 64-bit arithmetic before it sizes a read or a buffer.
// The functions keep no state and run on the caller's thread; a handle is used by one thread
// at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Every function's result; any result but Success means the information is missing.
enum class ClipResult : int {
  Success = 0,
  NoFile = 1,         // no file handle, or a required output argument is missing
  ShortRead = 2,      // a read came short, or the title is not NUL-terminated or unreadable
  NotAtStart = 4,     // legacy title: the file position was not at the start of the file
  BadMagic = 5,       // bad magic; or a legacy title block of length 0
  NotFound = 6,       // the file is empty, or no directory entry matches
  NoHeaderVideo = 7,  // legacy clip, and the lookup was for type 2 with subtype 0
  NoHeader = 8,       // legacy clip, any other lookup
  NoTitle = 9,        // title offset 0, or the legacy clip's first block is no title block
};

// An open clip: a file descriptor; kNoClipFile is none.
using ClipFileHandle = int;
inline constexpr ClipFileHandle kNoClipFile = -1;

enum class ClipAccess {
  Read,       // read access, others may read too; the file must exist
  ReadWrite,  // read and write access, no one else may open it; created when absent
};

// Whether FindClipChunk compares the subtype too.
enum class ClipSubtype { Ignore, Match };

// Which blocks the first-frame search reads past: the clip list stops at an end block, the
// thumbnail list passes it over like any other block.
enum class ClipEndBlock { EndsSearch, PassedOver };

inline constexpr std::uint32_t kClipInfoChunk = 1;
inline constexpr std::uint32_t kClipVideoChunk = 2;
inline constexpr std::uint32_t kClipAudioChunk = 3;

// One directory entry. At most its first 20 bytes are read, into a zeroed record, so a
// shorter entry leaves the rest zero.
struct ClipChunkEntry {
  std::uint32_t type = 0;
  std::uint32_t subtype = 0;
  std::uint32_t offset = 0;
  std::uint8_t extra[8] = {};

  static constexpr std::size_t kSize = 20;
  // Decodes kSize little-endian bytes.
  static ClipChunkEntry Decode(const std::uint8_t* bytes);
};

// The first video frame of a clip. Width, height and components come from the JPEG's own
// frame header, so they always describe the data.
struct ClipFrame {
  int width = 0;
  int height = 0;
  int components = 0;  // 1 greyscale, 3 colour
  std::vector<std::uint8_t> jpeg;
};

// Opens a clip; kNoClipFile on failure (missing file for Read, or in use in a way the access
// does not share). The handle is opened for random access and not inherited by children.
ClipFileHandle OpenClipFile(const std::string& path, ClipAccess access);
// Closes the handle; kNoClipFile is ignored.
void CloseClipFile(ClipFileHandle file);

// Fills *entry with the first directory entry of the type (and subtype when asked); the
// entry is zeroed whatever the result. The file position is kept.
ClipResult FindClipChunk(ClipFileHandle file, std::uint32_t type, std::uint32_t subtype, ClipChunkEntry* entry,
                         ClipSubtype match);
// FindClipChunk, then on Success the file position is the chunk's offset; otherwise kept.
ClipResult SeekClipChunk(ClipFileHandle file, std::uint32_t type, std::uint32_t subtype, ClipSubtype match);
// Positions at the video stream: SeekClipChunk(file, 2, 0, Ignore), with NoHeaderVideo turned
// into Success (a legacy clip is its video stream, and the position is kept).
ClipResult SeekClipMedia(ClipFileHandle file);
// *size = the file's size in bytes; leaves the position at 0. NoFile without a file or output.
ClipResult GetClipFileSize(ClipFileHandle file, std::uint64_t* size);

// The title. *length is in/out: in, the capacity of buffer in bytes (at least 1 when a buffer
// is given); out, the bytes the title needs with its NUL. Ask first with buffer null to learn
// the length, then with a buffer of that length. A legacy clip gives the text of its title
// block (truncated to capacity - 1 characters, always NUL-terminated). The position is kept.
ClipResult ReadClipTitle(ClipFileHandle file, char* buffer, std::uint32_t* length);
// The legacy title: same contract; expects the position at 0 (else NotAtStart) and leaves it
// after the title block on Success.
ClipResult ReadLegacyClipTitle(ClipFileHandle file, char* buffer, std::uint32_t* length);
// *milliseconds = the clip info's duration, 0 when the chunk has none; NoHeader for a legacy
// clip. The position is kept.
ClipResult ReadClipDuration(ClipFileHandle file, std::uint32_t* milliseconds);

// A big-endian u32, as it lay in memory, in host order: byte 0 becomes the most significant.
std::uint32_t SwapBytes32(std::uint32_t value);

// Opens the clip at path and finds its first frame block among the first three blocks of
// the video stream. Nothing when the clip has no video stream, the blocks are short or
// corrupt, or the JPEG has no usable frame header.
std::optional<ClipFrame> ReadFirstClipFrame(const std::string& path, ClipEndBlock endBlock);

// Owns an open clip handle and closes it when it goes.
class CScopedClipFile {
 public:
  CScopedClipFile() = default;
  explicit CScopedClipFile(ClipFileHandle file) : m_file(file) {}
  ~CScopedClipFile() { CloseClipFile(m_file); }
  CScopedClipFile(CScopedClipFile&& other) noexcept : m_file(other.Release()) {}
  CScopedClipFile& operator=(CScopedClipFile&& other) noexcept {
    if (this != &other) {
      CloseClipFile(m_file);
      m_file = other.Release();
    }
    return *this;
  }
  CScopedClipFile(const CScopedClipFile&) = delete;
  CScopedClipFile& operator=(const CScopedClipFile&) = delete;

  ClipFileHandle Get() const { return m_file; }
  explicit operator bool() const { return m_file != kNoClipFile; }
  ClipFileHandle Release() {
    const ClipFileHandle file = m_file;
    m_file = kNoClipFile;
    return file;
  }

 private:
  ClipFileHandle m_file = kNoClipFile;
};

// The frames of a clip's video stream one after another, for playing it: blocks of other kinds
// are passed over, and so is a frame block whose picture has no usable frame header. The
// stream ends at its end block, at the end of the file, or at a block whose length does not
// fit the file. One thread at a time.
class CClipFrameReader {
 public:
  // Opens the clip and finds its video stream; false when it cannot be opened or has none.
  bool Open(const std::string& path);
  // The next frame; none once the stream has ended.
  std::optional<ClipFrame> Next();
  // Back to the first block of the stream.
  void Rewind();

 private:
  CScopedClipFile m_file;
  std::uint64_t m_size = 0;
  std::uint64_t m_first = 0;
  std::uint64_t m_position = 0;
  bool m_ended = true;
};
