// The .wav header parser: formats it accepts, malformed and hostile headers it refuses, and
// byte-at-a-time feeding.
#include "platform/sound/WaveHeaderParser.h"

#include <gtest/gtest.h>

#include "platform/sound/tests/WavBuilder.h"

namespace platform {
namespace {

using namespace tamrel::testing;

// Feeds everything in one call and then ends the input, so a header that is cut short comes back
// as Truncated instead of NeedMore.
WaveHeaderParser ParseAll(const std::string& bytes) {
  WaveHeaderParser parser;
  parser.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  parser.Finish();
  return parser;
}

// Builds the 40-byte format body: 16 plain bytes, then 2 for the extra size, 2 for the valid bits,
// 4 for the channel mask and 16 for the GUID. The container width goes into the plain bits field,
// which is the one the parser goes by, so 24 valid bits in a 32-bit container are expected as
// Signed32.
std::string Extensible(unsigned subTag, unsigned channels, unsigned container, unsigned valid) {
  std::string body = FormatBody(0xFFFE, channels, 48000, container);
  PutU16(body, 22);
  PutU16(body, valid);
  PutU32(body, 3);
  PutU16(body, subTag);
  // The explicit length is needed because the literal starts with a zero byte, at which a plain
  // conversion to a string would stop.
  body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return body;
}

TEST(WaveHeaderParser, AcceptedFormats) {
  struct Case {
    std::string fmt;
    WaveSampleFormat sample;
    unsigned channels;
    unsigned bytesPerFrame;
  };
  const Case cases[] = {
      {FormatBody(1, 1, 8000, 8), WaveSampleFormat::Unsigned8, 1, 1},
      {FormatBody(1, 2, 44100, 16), WaveSampleFormat::Signed16, 2, 4},
      {FormatBody(1, 2, 48000, 24), WaveSampleFormat::Signed24, 2, 6},
      {FormatBody(1, 1, 48000, 32), WaveSampleFormat::Signed32, 1, 4},
      {FormatBody(3, 2, 48000, 32), WaveSampleFormat::Float32, 2, 8},
      {FormatBody(3, 1, 48000, 64), WaveSampleFormat::Float64, 1, 8},
      {FormatBody(7, 1, 8000, 8), WaveSampleFormat::MuLaw, 1, 1},
      {FormatBody(6, 1, 8000, 8), WaveSampleFormat::ALaw, 1, 1},
      {Extensible(1, 2, 32, 24), WaveSampleFormat::Signed32, 2, 8},
      {Extensible(3, 6, 32, 32), WaveSampleFormat::Float32, 6, 24},
      // An 18-byte format chunk (with cbSize 0) is the plain form too.
      {FormatBody(1, 1, 22050, 16) + std::string(2, '\0'), WaveSampleFormat::Signed16, 1, 2},
  };
  for (const Case& c : cases) {
    // 96 bytes are a whole number of frames in each case, down to 4 frames of the 24-byte format.
    const std::string file = Riff(Chunk("fmt ", c.fmt) + Chunk("data", std::string(96, 'x')));
    const WaveHeaderParser parser = ParseAll(file);
    ASSERT_EQ(parser.Status(), WaveStatus::Done) << c.fmt.size();
    EXPECT_EQ(parser.Format().sample, c.sample);
    EXPECT_EQ(parser.Format().channels, c.channels);
    EXPECT_EQ(parser.Format().bytesPerFrame, c.bytesPerFrame);
    EXPECT_EQ(parser.DataSize(), 96u);
    // The data chunk comes last and needs no pad byte, so the samples are the file's final 96
    // bytes. With a 16-byte format body they start at 12 + 24 + 8 = 44.
    EXPECT_EQ(parser.DataOffset(), file.size() - 96);
  }
}

// Chunks before, between and after: a LIST chunk with an odd size is passed with its pad byte.
TEST(WaveHeaderParser, SkipsOtherChunksAndFindsTheDataByteAtATime) {
  // The samples start at 72: 12 bytes of file header, 16 for LIST with its pad, 24 for the format
  // chunk, 12 for fact and 8 for the data header. If the pad were not skipped, the next header
  // would be read one byte early.
  const std::string file = Riff(Chunk("LIST", std::string(7, 'i')) + Chunk("fmt ", FormatBody(1, 2, 44100, 16)) +
                                Chunk("fact", std::string(4, '\0')) + Chunk("data", "ABCD") + "trailer");
  WaveHeaderParser parser;
  std::size_t used = 0;
  for (char c : file) {
    const auto byte = static_cast<std::uint8_t>(c);
    used += parser.Feed(&byte, 1);
    // The status turns to Done on the last byte of the data header, so the loop ends before a
    // sample byte is fed.
    if (parser.Status() != WaveStatus::NeedMore) break;
  }
  ASSERT_EQ(parser.Status(), WaveStatus::Done);
  EXPECT_EQ(used, parser.DataOffset());
  EXPECT_EQ(file.substr(parser.DataOffset(), 4), "ABCD");
  EXPECT_EQ(parser.Format().rate, 44100u);
}

TEST(WaveHeaderParser, RefusesMalformedAndUnsupportedHeaders) {
  const std::string fmt = Chunk("fmt ", FormatBody(1, 2, 44100, 16));
  const std::string data = Chunk("data", "abcd");
  std::string wrongAlign = FormatBody(1, 2, 44100, 16);
  // Offset 12 is the low byte of the block alignment; 2 channels of 16 bits give 4, so 3
  // contradicts the other fields.
  wrongAlign[12] = 3;
  struct Case {
    const char* what;
    std::string bytes;
    WaveStatus status;
  };
  // Each case has one defect for its status, and the bytes before it must pass. The file header is
  // judged only once 12 bytes are in, hence the zero filling in the first tag cases. Offset 30 of
  // the extensible body falls in the fixed part of the GUID, and the cut at 30 leaves 10 of the 16
  // format bytes.
  const Case cases[] = {
      {"empty", "", WaveStatus::Truncated},
      {"not riff", "RIFX" + std::string(8, '\0'), WaveStatus::NotRiff},
      {"not wave", "RIFF" + std::string(4, '\0') + "AVI ", WaveStatus::NotWave},
      {"no chunks", Riff(""), WaveStatus::Truncated},
      {"data first", Riff(data + fmt), WaveStatus::NoFormat},
      {"short fmt", Riff(Chunk("fmt ", std::string(14, '\0')) + data), WaveStatus::BadFormat},
      {"zero channels", Riff(Chunk("fmt ", FormatBody(1, 0, 44100, 16)) + data), WaveStatus::BadFormat},
      {"zero rate", Riff(Chunk("fmt ", FormatBody(1, 1, 0, 16)) + data), WaveStatus::BadFormat},
      {"wrong block align", Riff(Chunk("fmt ", wrongAlign) + data), WaveStatus::BadFormat},
      {"12-bit pcm", Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 12)) + data), WaveStatus::Unsupported},
      {"adpcm", Riff(Chunk("fmt ", FormatBody(2, 1, 8000, 4)) + data), WaveStatus::Unsupported},
      {"too many channels", Riff(Chunk("fmt ", FormatBody(1, 33, 8000, 16)) + data), WaveStatus::Unsupported},
      {"short extensible", Riff(Chunk("fmt ", FormatBody(0xFFFE, 1, 8000, 16) + std::string(2, '\0')) + data),
       WaveStatus::BadFormat},
      {"foreign sub-format", Riff(Chunk("fmt ", Extensible(1, 1, 16, 16).replace(30, 1, "\x11")) + data),
       WaveStatus::Unsupported},
      {"cut inside fmt", Riff(fmt).substr(0, 30), WaveStatus::Truncated},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseAll(c.bytes).Status(), c.status) << c.what;
}

// A header that claims huge chunks, or consists of endless empty ones, ends without reading on.
TEST(WaveHeaderParser, BoundsTheBytesBeforeTheSamples) {
  // Only the chunk header is present, so the refusal must come from the declared size. The header
  // ends at offset 44, and 44 + 0xFFFFFFF0 would wrap to 28 in 32 bits and pass the limit.
  std::string huge = "junk";
  PutU32(huge, 0xFFFFFFF0u);
  EXPECT_EQ(ParseAll(Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 16)) + huge)).Status(), WaveStatus::TooLong);

  std::string many;
  // These chunks add just 2400 bytes, far below the byte limit, so the chunk count has to stop
  // them: the format chunk is the first, and the 256th empty one is number 257.
  for (int i = 0; i < 300; ++i) many += Chunk("pad ", "");
  EXPECT_EQ(ParseAll(Riff(Chunk("fmt ", FormatBody(1, 1, 8000, 16)) + many + Chunk("data", "ab"))).Status(),
            WaveStatus::TooLong);
}

}  // namespace
}  // namespace platform
