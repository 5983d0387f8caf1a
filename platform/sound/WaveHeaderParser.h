#pragma once
// The header of a RIFF/WAVE (".wav") file: the "fmt " chunk and where the "data" chunk lies.
// A parser with explicit states, fed the file's first bytes in chunks of any size; it stops at
// the start of the sample data, so a file of any length is parsed by reading its head only.
// Everything it reads is outside input: chunk sizes, counts and formats are checked before they
// size or bound anything, and the bytes it walks through before the samples are bounded.

#include <cstddef>
#include <cstdint>

namespace platform {

enum class WaveSampleFormat {
  Unsigned8,  // PCM 8 bit
  Signed16,   // PCM 16 bit little-endian
  Signed24,   // PCM 24 bit in 3 bytes
  Signed32,   // PCM 32 bit (also 24 valid bits in a 32-bit container)
  Float32,    // IEEE float
  Float64,
  MuLaw,      // G.711, 8 bit
  ALaw,
};

struct WaveFormat {
  WaveSampleFormat sample = WaveSampleFormat::Signed16;
  unsigned channels = 0;       // 1..kMaxChannels
  unsigned rate = 0;           // frames per second, 1..kMaxRate
  unsigned bytesPerFrame = 0;  // the block alignment: channels x bytes per sample
};

enum class WaveStatus {
  NeedMore,      // feed more bytes
  Done,          // the header is complete: Format(), DataOffset(), DataSize()
  NotRiff,       // no "RIFF" tag
  NotWave,       // a RIFF file of another form
  BadFormat,     // a "fmt " chunk that is too short or self-contradictory
  Unsupported,   // a sample format this player does not play
  NoFormat,      // "data" came before "fmt "
  TooLong,       // the chunks before the samples run past kMaxHeaderBytes or kMaxChunks
  Truncated,     // the input ended inside the header (see Finish)
};

class WaveHeaderParser {
 public:
  static constexpr unsigned kMaxChannels = 32;
  static constexpr unsigned kMaxRate = 768000;
  static constexpr std::uint64_t kMaxHeaderBytes = 1u << 20;
  static constexpr unsigned kMaxChunks = 256;

  // Consumes bytes until the header is complete or fails; returns how many were used (the
  // rest, after Done, are sample data). Feeding after a final status uses nothing.
  std::size_t Feed(const std::uint8_t* data, std::size_t size);
  // The input has ended: NeedMore becomes Truncated.
  WaveStatus Finish();

  WaveStatus Status() const { return m_status; }
  const WaveFormat& Format() const { return m_format; }
  // Offset of the first sample byte from the start of the file.
  std::uint64_t DataOffset() const { return m_offset; }
  // The data chunk's declared size; the caller clamps it to what the file holds.
  std::uint32_t DataSize() const { return m_dataSize; }

 private:
  enum class State { RiffHeader, ChunkHeader, FormatBody, SkipBody, Final };

  std::size_t Take(const std::uint8_t* data, std::size_t size, std::size_t wanted);
  void OnRiffHeader();
  void OnChunkHeader();
  void OnFormatBody();
  void Fail(WaveStatus status);

  State m_state = State::RiffHeader;
  WaveStatus m_status = WaveStatus::NeedMore;
  std::uint8_t m_buffer[40] = {};  // the bytes of the current fixed-size piece
  std::size_t m_have = 0;
  std::size_t m_want = 12;
  std::uint64_t m_skip = 0;        // bytes of the current chunk still to pass (body and pad)
  std::uint64_t m_offset = 0;      // bytes consumed so far
  std::uint32_t m_bodySize = 0;    // size of the chunk whose body comes next
  unsigned m_chunks = 0;
  bool m_haveFormat = false;
  WaveFormat m_format;
  std::uint32_t m_dataSize = 0;
};

}  // namespace platform
