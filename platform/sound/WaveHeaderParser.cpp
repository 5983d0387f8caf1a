/*
 * Parses the head of a WAVE file as a state machine that gathers one piece at a time in a small
 * buffer. Feed fills the buffer through Take until m_want bytes are there, then calls the handler
 * of the current state, which checks the piece and sets what comes next. Bodies of other chunks,
 * and format bytes past the fortieth, are only counted down in m_skip. Progress lives in members,
 * so the input may be cut anywhere. A data header or an error leads to Final, where Feed takes
 * nothing more.
 */
#include "platform/sound/WaveHeaderParser.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a promoted int cannot hold a byte of 0x80 or more
// shifted by 24. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagALaw = 6;
constexpr std::uint16_t kTagMuLaw = 7;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::size_t kPlainFormatSize = 16;
constexpr std::size_t kExtensibleFormatSize = 40;
// The sub-format GUID of an extensible format is the format tag followed by these bytes.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// For A-law and mu-law, sample is set even when the width is refused, so the caller must go by the
// result alone.
bool SampleFormatOf(std::uint16_t tag, unsigned bits, WaveSampleFormat& sample) {
  switch (tag) {
    case kTagPcm:
      if (bits == 8) sample = WaveSampleFormat::Unsigned8;
      else if (bits == 16) sample = WaveSampleFormat::Signed16;
      else if (bits == 24) sample = WaveSampleFormat::Signed24;
      else if (bits == 32) sample = WaveSampleFormat::Signed32;
      else return false;
      return true;
    case kTagFloat:
      if (bits == 32) sample = WaveSampleFormat::Float32;
      else if (bits == 64) sample = WaveSampleFormat::Float64;
      else return false;
      return true;
    case kTagALaw:
      sample = WaveSampleFormat::ALaw;
      return bits == 8;
    case kTagMuLaw:
      sample = WaveSampleFormat::MuLaw;
      return bits == 8;
    default:
      return false;
  }
}

}  // namespace

std::size_t WaveHeaderParser::Take(const std::uint8_t* data, std::size_t size, std::size_t wanted) {
  // m_have is below wanted on entry and wanted is at most 40, so the copy fits m_buffer.
  const std::size_t n = std::min(size, wanted - m_have);
  std::memcpy(m_buffer + m_have, data, n);
  m_have += n;
  return n;
}

std::size_t WaveHeaderParser::Feed(const std::uint8_t* data, std::size_t size) {
  std::size_t used = 0;
  while (used < size && m_state != State::Final) {
    if (m_state == State::SkipBody) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, size - used));
      m_skip -= n;
      used += n;
      m_offset += n;
      if (m_skip == 0) {
        m_state = State::ChunkHeader;
        m_want = 8;
      }
      continue;
    }
    const std::size_t n = Take(data + used, size - used, m_want);
    used += n;
    // Counted before the handler runs, so that at the data header m_offset already points at the
    // first sample byte.
    m_offset += n;
    if (m_have < m_want) break;  // the input is used up
    // Only the fill count restarts; the handler still reads the whole piece from m_buffer.
    m_have = 0;
    switch (m_state) {
      case State::RiffHeader: OnRiffHeader(); break;
      case State::ChunkHeader: OnChunkHeader(); break;
      case State::FormatBody: OnFormatBody(); break;
      default: break;
    }
  }
  return used;
}

void WaveHeaderParser::OnRiffHeader() {
  if (std::memcmp(m_buffer, "RIFF", 4) != 0) return Fail(WaveStatus::NotRiff);
  // The RIFF size is not trusted: many writers leave it wrong; the chunks and the file decide.
  if (std::memcmp(m_buffer + 8, "WAVE", 4) != 0) return Fail(WaveStatus::NotWave);
  m_state = State::ChunkHeader;
  m_want = 8;
}

void WaveHeaderParser::OnChunkHeader() {
  if (++m_chunks > kMaxChunks) return Fail(WaveStatus::TooLong);
  const std::uint32_t size = U32(m_buffer + 4);
  // Tested before the size limit, which covers only what precedes the samples: a data chunk may
  // declare any size.
  if (std::memcmp(m_buffer, "data", 4) == 0) {
    if (!m_haveFormat) return Fail(WaveStatus::NoFormat);
    m_dataSize = size;
    m_state = State::Final;
    m_status = WaveStatus::Done;
    return;
  }
  // Chunk bodies are padded to an even size.
  const std::uint64_t padded = static_cast<std::uint64_t>(size) + (size & 1u);
  // The sum is 64 bits wide and cannot wrap: a size of 0xFFFFFFFF pads to 0x100000000 and is
  // refused.
  if (m_offset + padded > kMaxHeaderBytes) return Fail(WaveStatus::TooLong);
  if (std::memcmp(m_buffer, "fmt ", 4) == 0) {
    if (size < kPlainFormatSize) return Fail(WaveStatus::BadFormat);
    m_bodySize = size;
    m_want = std::min<std::size_t>(size, kExtensibleFormatSize);
    // A size of 41 pads to 42, so 40 bytes are buffered and 2 skipped; a size of 18 is buffered
    // whole.
    m_skip = padded - m_want;
    m_state = State::FormatBody;
    return;
  }
  m_skip = padded;
  if (m_skip == 0) {
    m_want = 8;
    return;
  }
  m_state = State::SkipBody;
}

void WaveHeaderParser::OnFormatBody() {
  std::uint16_t tag = U16(m_buffer);
  const unsigned channels = U16(m_buffer + 2);
  const std::uint32_t rate = U32(m_buffer + 4);
  const unsigned blockAlign = U16(m_buffer + 12);
  const unsigned bits = U16(m_buffer + 14);
  if (tag == kTagExtensible) {
    // In a shorter body, the buffer past m_bodySize holds nothing of this chunk, so the length is
    // tested before offset 16 is read.
    if (m_bodySize < kExtensibleFormatSize || U16(m_buffer + 16) < 22) return Fail(WaveStatus::BadFormat);
    if (std::memcmp(m_buffer + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
      return Fail(WaveStatus::Unsupported);
    }
    tag = U16(m_buffer + 24);
  }
  if (channels == 0 || rate == 0) return Fail(WaveStatus::BadFormat);
  if (channels > kMaxChannels || rate > kMaxRate) return Fail(WaveStatus::Unsupported);
  WaveSampleFormat sample{};
  if (!SampleFormatOf(tag, bits, sample)) return Fail(WaveStatus::Unsupported);
  // SampleFormatOf has let through only widths of whole bytes, so the division is exact: 2
  // channels of 24 bits need 2 * 3 = 6.
  if (blockAlign != channels * (bits / 8)) return Fail(WaveStatus::BadFormat);
  m_format = WaveFormat{sample, channels, rate, blockAlign};
  m_haveFormat = true;
  if (m_skip > 0) {
    m_state = State::SkipBody;
  } else {
    m_state = State::ChunkHeader;
    m_want = 8;
  }
}

void WaveHeaderParser::Fail(WaveStatus status) {
  m_status = status;
  m_state = State::Final;
}

WaveStatus WaveHeaderParser::Finish() {
  if (m_status == WaveStatus::NeedMore) Fail(WaveStatus::Truncated);
  return m_status;
}

}  // namespace platform
