/*
 * Strings serve as byte buffers here: PutU16 and PutU32 append little-endian numbers, Chunk wraps
 * a body made with them, and Riff puts the file header before the joined chunks. No value is
 * checked, so tests can also build headers that a parser must refuse.
 */
#pragma once
// Builds small RIFF/WAVE files for tests: a format chunk, optional extra chunks, sample data.

#include <cstdint>
#include <string>

namespace tamrel::testing {

inline void PutU16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void PutU32(std::string& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

inline std::string Chunk(const std::string& id, const std::string& body) {
  std::string out = id;
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  // The pad byte is not part of the size written above: a body of 7 bytes declares 7 and takes up
  // 8.
  if (body.size() % 2 != 0) out += '\0';
  return out;
}

inline std::string FormatBody(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
  std::string body;
  PutU16(body, tag);
  PutU16(body, channels);
  PutU32(body, rate);
  PutU32(body, rate * channels * bits / 8);
  PutU16(body, channels * bits / 8);
  PutU16(body, bits);
  return body;
}

inline std::string Riff(const std::string& chunks) {
  std::string out = "RIFF";
  PutU32(out, static_cast<std::uint32_t>(4 + chunks.size()));
  return out + "WAVE" + chunks;
}

// A 16-bit PCM file of `frames` frames of silence-like bytes.
inline std::string PcmWave(unsigned channels, std::uint32_t rate, std::uint32_t frames) {
  std::string data(static_cast<std::size_t>(frames) * channels * 2, '\0');
  // The bytes step by 31 modulo 256, so byte 9 is 279 - 256 = 23.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  return Riff(Chunk("fmt ", FormatBody(1, channels, rate, 16)) + Chunk("data", data));
}

}  // namespace tamrel::testing
