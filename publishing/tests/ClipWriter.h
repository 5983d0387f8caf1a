#pragma once
// Test-only writer of ".tmc" clips, good and broken: chunks laid out after a directory,
// video streams made of blocks, and the raw pieces to corrupt them with.

#include <cstdint>
#include <string>
#include <vector>

namespace cliptest {

using Bytes = std::string;

inline void Le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i) & 0xFF);
}
inline void Be32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b += static_cast<char>(v >> (8 * i) & 0xFF);
}

inline constexpr std::uint32_t kMagic = 0xF3F3C43C;
inline constexpr std::uint32_t kTitleMarker = 0xFFFFFFFB;
inline constexpr std::uint32_t kFrameMarker = 0xFFFFFFFC;
inline constexpr std::uint32_t kEndMarker = 0xFFFFFFFE;

struct Chunk {
  std::uint32_t type;
  std::uint32_t subtype;
  Bytes bytes;
};

struct Layout {
  std::uint32_t magic = kMagic;
  std::uint32_t entrySize = 20;  // bytes per entry; entries are cut or zero-padded to it
};

// The 17-byte header alone.
inline Bytes Header(std::int32_t count, std::uint32_t entrySize, std::uint32_t magic = kMagic) {
  Bytes out;
  out += static_cast<char>(0x80);
  Le32(out, magic);
  Le32(out, 0);
  Le32(out, static_cast<std::uint32_t>(count));
  Le32(out, entrySize);
  return out;
}

// Header, directory, then every chunk in order; offsets filled in.
inline Bytes BuildClip(const std::vector<Chunk>& chunks, const Layout& layout = {}) {
  Bytes out = Header(static_cast<std::int32_t>(chunks.size()), layout.entrySize, layout.magic);
  std::uint32_t offset = 17 + static_cast<std::uint32_t>(chunks.size()) * layout.entrySize;
  for (const Chunk& c : chunks) {
    Bytes entry;
    Le32(entry, c.type);
    Le32(entry, c.subtype);
    Le32(entry, offset);
    entry += std::string(8, '\x55');  // bytes 12-19: the recorder's own
    entry.resize(layout.entrySize, '\0');
    out += entry;
    offset += static_cast<std::uint32_t>(c.bytes.size());
  }
  for (const Chunk& c : chunks) out += c.bytes;
  return out;
}

struct Info {
  std::string title = "Front door";  // written with a NUL after it
  bool hasTitle = true;
  std::uint32_t durationMs = 0;
  std::uint32_t size = 20;      // the size field of the fixed part
  int titleLengthDelta = 0;     // added to the title length field
  std::uint32_t titleOffset = 0;  // when not 0, written in place of the real offset
};

// The clip info chunk: the fixed part (20 bytes written whatever the size field says), then
// the title.
inline Bytes InfoChunk(const Info& info) {
  Bytes b;
  Le32(b, info.size);
  Le32(b, info.hasTitle ? (info.titleOffset ? info.titleOffset : 20) : 0);
  Le32(b, static_cast<std::uint32_t>(static_cast<int>(info.title.size()) + 1 + info.titleLengthDelta));
  Le32(b, 0);
  Le32(b, info.durationMs);
  if (info.hasTitle) {
    b += info.title;
    b += '\0';
  }
  return b;
}

inline Bytes Block(std::uint32_t marker, const Bytes& body) {
  Bytes b;
  Be32(b, static_cast<std::uint32_t>(body.size() + 4));
  Be32(b, marker);
  b += body;
  return b;
}

inline Bytes TitleBlock(const std::string& title, bool nul = true) {
  return Block(kTitleMarker, nul ? title + '\0' : title);
}

inline Bytes EndBlock() { return Block(kEndMarker, ""); }

// A frame block claiming width x height, holding jpeg; jpegLengthDelta corrupts the length.
inline Bytes FrameBlock(std::uint32_t width, std::uint32_t height, const Bytes& jpeg, int jpegLengthDelta = 0) {
  Bytes body;
  Be32(body, 0);
  Be32(body, 0);
  Be32(body, width);
  Be32(body, height);
  Be32(body, 0);
  Be32(body, static_cast<std::uint32_t>(static_cast<int>(jpeg.size()) + jpegLengthDelta));
  Be32(body, 0);
  Be32(body, 0);
  body += jpeg;
  return Block(kFrameMarker, body);
}

// A video stream: the 6 leading bytes, then the blocks.
inline Bytes VideoStream(const std::vector<Bytes>& blocks) {
  Bytes b(6, '\x07');
  for (const Bytes& block : blocks) b += block;
  return b;
}

}  // namespace cliptest
