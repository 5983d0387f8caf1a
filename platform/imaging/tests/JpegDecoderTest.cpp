#include "platform/imaging/JpegDecoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/imaging/tests/JpegTestSupport.h"

namespace platform {
namespace {

using testing::ColourJpeg;
using testing::GreyJpeg;
using testing::ReferenceDecode;

constexpr std::uint8_t kUntouched = 0x5A;

TEST(JpegDecoder, ReadsTheHeaderOnly) {
  JpegDecoder decoder;
  const auto colour = ColourJpeg(37, 21);
  const std::optional<JpegHeader> header = decoder.ReadHeader(colour.data(), colour.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 37);
  EXPECT_EQ(header->height, 21);
  EXPECT_EQ(header->components, 3);
  const auto grey = GreyJpeg(8, 9);
  ASSERT_TRUE(decoder.ReadHeader(grey.data(), grey.size()));
  EXPECT_EQ(decoder.ReadHeader(grey.data(), grey.size())->components, 1);
  const std::uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3};
  EXPECT_FALSE(decoder.ReadHeader(junk, sizeof junk));
  EXPECT_FALSE(decoder.ReadHeader(colour.data(), 0));
  EXPECT_FALSE(decoder.ReadHeader(nullptr, 10));
}

// Decodes at (x, y) into a padded buffer and compares with TurboJPEG's own decode, in both ways
// of upsampling (the fast one must differ from the smooth one for subsampled colour, or it is not
// in use); every byte outside the picture must stay as it was.
TEST(JpegDecoder, DecodesAtAnOffsetLikeTurboJpegAndTouchesNothingElse) {
  struct Case { bool grey; int channels; ChannelOrder order; int pixelFormat; int subsampling; };
  const Case cases[] = {
      {false, 3, ChannelOrder::RGB, TJPF_RGB, TJSAMP_420},  {false, 3, ChannelOrder::BGR, TJPF_BGR, TJSAMP_444},
      {false, 4, ChannelOrder::RGB, TJPF_RGBA, TJSAMP_422}, {false, 4, ChannelOrder::BGR, TJPF_BGRA, TJSAMP_420},
      {false, 1, ChannelOrder::RGB, TJPF_GRAY, TJSAMP_420}, {true, 3, ChannelOrder::RGB, TJPF_RGB, TJSAMP_GRAY},
      {true, 1, ChannelOrder::RGB, TJPF_GRAY, TJSAMP_GRAY},
  };
  constexpr int kW = 33, kH = 17, kX = 5, kY = 3, kTargetW = 41, kTargetH = 22;
  for (const JpegUpsampling upsampling : {JpegUpsampling::Smooth, JpegUpsampling::Fast}) {
    JpegDecoder decoder(upsampling);
    for (const Case& c : cases) {
      const auto jpeg = c.grey ? GreyJpeg(kW, kH) : ColourJpeg(kW, kH, c.subsampling);
      const bool fast = upsampling == JpegUpsampling::Fast;
      const auto want = ReferenceDecode(jpeg, kW, kH, c.pixelFormat, fast ? TJFLAG_FASTUPSAMPLE : 0);
      if (fast && !c.grey && c.channels != 1 && c.subsampling != TJSAMP_444) {
        ASSERT_NE(want, ReferenceDecode(jpeg, kW, kH, c.pixelFormat)) << "the fixture shows no upsampling";
      }
      const int stride = kTargetW * c.channels + 6;
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * kTargetH, kUntouched);
      const ImageView target{buffer.data(), kTargetW, kTargetH, c.channels, stride};
      ASSERT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), target, buffer.size(), kX, kY, c.order), JpegStatus::Ok);
      for (int y = 0; y < kTargetH; ++y) {
        for (int b = 0; b < stride; ++b) {
          const int x = b / c.channels - kX;
          const bool inside = y >= kY && y < kY + kH && b >= kX * c.channels && x < kW;
          const std::uint8_t got = buffer[static_cast<std::size_t>(y) * stride + b];
          if (!inside) {
            ASSERT_EQ(got, kUntouched) << "outside at row " << y << " byte " << b;
          } else {
            const std::size_t at = (static_cast<std::size_t>(y - kY) * kW) * c.channels + (b - kX * c.channels);
            ASSERT_EQ(got, want[at]) << c.channels << "ch at row " << y << " byte " << b << (fast ? " (fast)" : "");
          }
        }
      }
    }
  }
}

TEST(JpegDecoder, RefusesTargetsThePictureDoesNotFit) {
  const auto jpeg = ColourJpeg(20, 10);
  constexpr int kStride = 24 * 3;
  std::vector<std::uint8_t> buffer(kStride * 12, kUntouched);
  const ImageView target{buffer.data(), 24, 12, 3, kStride};
  struct Case { ImageView view; std::size_t capacity; int x, y; };
  const Case cases[] = {
      {target, buffer.size(), 5, 0},                        // one column too far right
      {target, buffer.size(), 0, 3},                        // one row too far down
      {target, buffer.size(), -1, 0},
      {target, buffer.size(), 0, -1},
      {target, buffer.size() - 1, 0, 0},                    // the view claims more than the buffer
      {ImageView{buffer.data(), 24, 12, 3, 60}, buffer.size(), 0, 0},  // rows overlap
      {ImageView{buffer.data(), 19, 12, 3, kStride}, buffer.size(), 0, 0},
      {ImageView{nullptr, 24, 12, 3, kStride}, buffer.size(), 0, 0},
  };
  JpegDecoder decoder;
  for (const Case& c : cases) {
    EXPECT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), c.view, c.capacity, c.x, c.y), JpegStatus::DoesNotFit)
        << c.x << "," << c.y << " capacity " << c.capacity;
  }
  for (std::uint8_t b : buffer) ASSERT_EQ(b, kUntouched);
  EXPECT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), target, buffer.size(), 4, 2), JpegStatus::Ok);
}

TEST(JpegDecoder, ReportsDamagedUnsupportedAndForeignData) {
  JpegDecoder decoder;
  const auto jpeg = ColourJpeg(64, 48);
  std::vector<std::uint8_t> buffer(64 * 48 * 3);
  const ImageView target{buffer.data(), 64, 48, 3, 64 * 3};
  // A frame cut short: the decoder fills the rest and says so.
  const std::vector<std::uint8_t> truncated = testing::CutInScan(jpeg);
  EXPECT_EQ(decoder.Decode(truncated.data(), truncated.size(), target, buffer.size(), 0, 0), JpegStatus::Corrupt);
  const std::vector<std::uint8_t> headersOnly(jpeg.begin(), jpeg.begin() + 300);
  EXPECT_EQ(decoder.Decode(headersOnly.data(), headersOnly.size(), target, buffer.size(), 0, 0), JpegStatus::Failed);
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
  EXPECT_EQ(decoder.Decode(text.data(), text.size(), target, buffer.size(), 0, 0), JpegStatus::Failed);
  // CMYK pixels are stored as a 4-component (YCCK) JPEG.
  const std::vector<std::uint8_t> cmyk(16 * 16 * 4, 0x40);
  const auto ycck = testing::EncodeJpeg(cmyk, 16, 16, TJPF_CMYK, TJSAMP_444);
  ASSERT_EQ(decoder.ReadHeader(ycck.data(), ycck.size())->components, 4);
  EXPECT_EQ(decoder.Decode(ycck.data(), ycck.size(), target, buffer.size(), 0, 0), JpegStatus::Unsupported);
  // Still usable afterwards.
  EXPECT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), target, buffer.size(), 0, 0), JpegStatus::Ok);
  // Also after headers that end inside their tables (a camera's part cut short).
  for (const std::size_t cut : {jpeg.size() / 2, std::size_t{20}}) {
    EXPECT_FALSE(decoder.ReadHeader(jpeg.data(), cut));
    EXPECT_TRUE(decoder.ReadHeader(jpeg.data(), jpeg.size())) << cut;
    EXPECT_EQ(decoder.Decode(jpeg.data(), cut, target, buffer.size(), 0, 0), JpegStatus::Failed);
    EXPECT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), target, buffer.size(), 0, 0), JpegStatus::Ok) << cut;
  }
}

// A header may claim a picture far larger than its data can carry: such data is refused before
// anything is sized from it. Whole pictures of every kind pass, however flat (the fewest bits a
// block takes), and so does a picture cut in its scan that still has room for its blocks.
TEST(JpegDecoder, RefusesAHeaderThatClaimsMoreThanItsDataCanHold) {
  const std::vector<std::uint8_t> flatRgb(std::size_t{2048} * 2048 * 3, 0x80);
  const std::vector<std::uint8_t> flatGrey(std::size_t{2048} * 2048, 0x80);
  const std::vector<std::vector<std::uint8_t>> whole = {
      ColourJpeg(37, 21),
      ColourJpeg(64, 48, TJSAMP_444),
      ColourJpeg(64, 48, TJSAMP_422),
      ColourJpeg(32, 16, TJSAMP_420, TJFLAG_PROGRESSIVE),
      GreyJpeg(8, 9),
      testing::EncodeJpeg(flatRgb, 2048, 2048, TJPF_RGB, TJSAMP_420),
      testing::EncodeJpeg(flatRgb, 2048, 2048, TJPF_RGB, TJSAMP_444, TJFLAG_PROGRESSIVE),
      testing::EncodeJpeg(flatGrey, 2048, 2048, TJPF_GRAY, TJSAMP_GRAY),
  };
  JpegDecoder decoder;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_TRUE(JpegDataCanHoldPicture(whole[i].data(), whole[i].size())) << i;
    EXPECT_TRUE(decoder.ReadHeader(whole[i].data(), whole[i].size())) << i;
  }
  const std::vector<std::uint8_t> cut = testing::CutInScan(ColourJpeg(64, 48));
  EXPECT_TRUE(JpegDataCanHoldPicture(cut.data(), cut.size()));

  // A 16 x 16 picture whose header claims 8000 x 8000: a few hundred bytes for a million blocks.
  std::vector<std::uint8_t> claim = ColourJpeg(16, 16);
  for (std::size_t i = 0; i + 9 < claim.size(); ++i) {
    if (claim[i] == 0xFF && claim[i + 1] == 0xC0) {
      claim[i + 5] = claim[i + 7] = 8000 >> 8;
      claim[i + 6] = claim[i + 8] = 8000 & 0xFF;
      break;
    }
  }
  EXPECT_FALSE(JpegDataCanHoldPicture(claim.data(), claim.size()));
  EXPECT_FALSE(decoder.ReadHeader(claim.data(), claim.size()));
  std::vector<std::uint8_t> buffer(64 * 48 * 3);
  EXPECT_EQ(decoder.Decode(claim.data(), claim.size(), ImageView{buffer.data(), 64, 48, 3, 64 * 3}, buffer.size(), 0, 0),
            JpegStatus::Failed);
  // Nor is what cannot be walked to its scan.
  const std::uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3};
  EXPECT_FALSE(JpegDataCanHoldPicture(junk, sizeof junk));
  EXPECT_FALSE(JpegDataCanHoldPicture(claim.data(), 300));
  EXPECT_FALSE(JpegDataCanHoldPicture(nullptr, 10));
  // The decoder is still usable afterwards.
  EXPECT_TRUE(decoder.ReadHeader(whole[0].data(), whole[0].size()));
}

}  // namespace
}  // namespace platform
