/*
 * Tests the JPEG encoder against the format's byte layout and against TurboJPEG as an independent
 * decoder and encoder. A generated scene goes through Encode, comes back through DecodeWithTurbo,
 * and Psnr measures what was lost; Segments walks the header so that single markers can be
 * checked. Other tests cover output capacity, refused input and CMYK. The last one goes through
 * WriteJpegFile and checks the files it leaves, including after a failed write.
 */
#include "motiondetect/JpegEncoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

#include "TestSupport.h"

namespace {

// A scene with smooth shading, hard edges and a little noise: what a thumbnail sheet holds.
platform::Image SyntheticScene(int width, int height, unsigned seed = 7) {
  // The alignment of 8 can pad rows, so callers pass the image's stride rather than three times
  // its width.
  platform::Image image(width, height, 3, 8);
  // A fixed seed gives the same scene on each run, so the quality thresholds do not fluctuate.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.Row(y);
    for (int x = 0; x < width; ++x) {
      // Whole 40 x 30 tiles switch on along diagonals: tile (0, 0) is a box, (1, 0) and (2, 0) are
      // not, (3, 0) is again. Their borders are the hard edges.
      const bool box = (x / 40 + y / 30) % 3 == 0;
      const int r = 60 + 120 * x / std::max(width, 1) + (box ? 70 : 0);
      const int g = 40 + 150 * y / std::max(height, 1);
      const int b = box ? 200 : 90 + static_cast<int>(50 * std::sin(x * 0.07) * std::cos(y * 0.05));
      row[3 * x + 0] = static_cast<std::uint8_t>(std::clamp(r + noise(rng), 0, 255));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(g + noise(rng), 0, 255));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(b + noise(rng), 0, 255));
    }
  }
  return image;
}

// Encodes into a buffer of the encoder's own worst-case size and trims it to the length reported.
// A failure gives an empty vector; a caller that needs the code itself passes result.
std::vector<std::uint8_t> Encode(const platform::Image& image, int quality, int sampling, int colour,
                                 int restart = 0, int* result = nullptr) {
  CJpegEncoder encoder;
  encoder.SetSource(image.Data(), image.Width(), image.Height(), 3, image.Stride(), CJpegEncoder::kSourceRgb);
  encoder.SetParams(quality, sampling, colour, restart);
  // The size is asked for after source and parameters are set, since it is the bound for this
  // particular image.
  std::vector<std::uint8_t> out(encoder.WorstCaseSize());
  // Goes in as the capacity and comes back as the number of bytes written.
  int size = static_cast<int>(out.size());
  const int r = encoder.Encode(out.data(), size);
  if (result != nullptr) *result = r;
  out.resize(r == 0 ? static_cast<std::size_t>(size) : 0);
  return out;
}

// Starts with values that no valid picture has, so a header that cannot be read fails the callers'
// size checks; rgb stays empty unless the pixels decoded too.
struct Decoded {
  int width = 0, height = 0, subsampling = -1, colourspace = -1;
  std::vector<std::uint8_t> rgb;
};

Decoded DecodeWithTurbo(const std::vector<std::uint8_t>& jpeg, int pixelFormat = TJPF_RGB) {
  Decoded d;
  tjhandle h = tjInitDecompress();
  if (tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &d.width, &d.height, &d.subsampling, &d.colourspace) == 0) {
    // One byte per pixel for grey, three for RGB and four for CMYK, so the buffer fits whichever
    // format the caller asks for.
    const int channels = tjPixelSize[pixelFormat];
    d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * channels);
    if (tjDecompress2(h, jpeg.data(), jpeg.size(), d.rgb.data(), d.width, 0, d.height, pixelFormat, TJFLAG_ACCURATEDCT) != 0)
      d.rgb.clear();
  }
  tjDestroy(h);
  return d;
}

// Peak signal-to-noise ratio in decibels over all three channels; higher means closer. The decoded
// rows must be packed RGB of the original's size, because rgb is indexed without a bounds check.
double Psnr(const platform::Image& original, const std::vector<std::uint8_t>& rgb) {
  double sum = 0;
  for (int y = 0; y < original.Height(); ++y)
    for (int x = 0; x < original.Width() * 3; ++x) {
      const double e = original.Row(y)[x] - rgb[static_cast<std::size_t>(y) * original.Width() * 3 + x];
      sum += e * e;
    }
  const double mse = sum / (static_cast<double>(original.Width()) * original.Height() * 3);
  // Identical pictures would divide by zero, so they get a fixed high value. As a scale, a mean
  // squared error of 65 gives about 30 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Offsets of the markers in the header, up to SOS.
std::vector<std::pair<int, std::size_t>> Segments(const std::vector<std::uint8_t>& f) {
  std::vector<std::pair<int, std::size_t>> out;
  // Skips the two SOI bytes, which carry no length field.
  std::size_t p = 2;
  while (p + 4 <= f.size() && f[p] == 0xFF) {
    const int marker = f[p + 1];
    out.push_back({marker, p});
    // Coded data follows SOS and cannot be walked by segment lengths.
    if (marker == 0xDA) break;
    // The big-endian length counts its own two bytes but not the marker's two: an APP0 of length
    // 16 moves p by 18.
    p += 2 + (f[p + 2] << 8 | f[p + 3]);
  }
  return out;
}

TEST(JpegEncoder, ThumbnailSheetHasTheExactHeaderAndDecodes) {
  const platform::Image sheet = SyntheticScene(563, 475);
  CJpegEncoder encoder;
  encoder.SetSource(sheet.Data(), 563, 475, 3, sheet.Stride(), CJpegEncoder::kSourceRgb);
  encoder.SetParams(50, CJpegEncoder::kSampling422, CJpegEncoder::kJpegYCbCr, 0);
  // With 4:2:2 an MCU covers 16 x 8 pixels. 563 columns need 36 MCUs, or 576 columns, 13 of them
  // padding; 475 rows need 60, or 480 rows, 5 of them padding.
  EXPECT_EQ(encoder.McusPerRow(), 36);
  EXPECT_EQ(encoder.McuRows(), 60);
  EXPECT_EQ(encoder.PadColumns(), 13);
  EXPECT_EQ(encoder.PadRows(), 5);

  const std::vector<std::uint8_t> f = Encode(sheet, 50, CJpegEncoder::kSampling422, CJpegEncoder::kJpegYCbCr);
  ASSERT_GT(f.size(), 1000u);
  // SOI, then a 16-byte APP0: "JFIF" with its zero, version 1.02, no density unit, a 1:1 aspect
  // and no thumbnail.
  const std::vector<std::uint8_t> soiApp0 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                                             0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  EXPECT_TRUE(std::equal(soiApp0.begin(), soiApp0.end(), f.begin()));
  EXPECT_EQ(f[f.size() - 2], 0xFF);
  EXPECT_EQ(f[f.size() - 1], 0xD9);

  const auto segs = Segments(f);
  std::vector<int> order;
  for (auto [m, at] : segs) order.push_back(m);
  // APP0, COM, two DQT, SOF0, four DHT and SOS. The fixed indexes into segs below rely on this
  // order.
  EXPECT_EQ(order, (std::vector<int>{0xE0, 0xFE, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  ASSERT_EQ(segs.size(), 10u);

  // COM: the text, one zero byte, and a length that counts both and itself.
  const std::size_t com = segs[1].second;
  const int comLength = f[com + 2] << 8 | f[com + 3];
  // Of comLength, two bytes are the length itself and one is the closing zero, which leaves
  // comLength - 3 for the text.
  const std::string text(reinterpret_cast<const char*>(&f[com + 4]), static_cast<std::size_t>(comLength - 3));
  EXPECT_EQ(text.rfind("JPEG encoder based on ippJP [", 0), 0u) << text;
  EXPECT_NE(text.find("] - "), std::string::npos);
  EXPECT_EQ(f[com + 2 + comLength - 1], 0x00);

  // DQT at quality 50 carries the base tables themselves, in zig-zag order.
  const std::size_t dqt0 = segs[2].second, dqt1 = segs[3].second;
  // Length 0x43 is 67: two length bytes, one for the table number and 64 entries. Zig-zag order
  // goes from the first entry to its right neighbour and then to the one below, hence 16, 11, 12.
  EXPECT_EQ(std::vector<int>(f.begin() + dqt0, f.begin() + dqt0 + 8), (std::vector<int>{0xFF, 0xDB, 0, 0x43, 0, 16, 11, 12}));
  EXPECT_EQ(std::vector<int>(f.begin() + dqt1, f.begin() + dqt1 + 8), (std::vector<int>{0xFF, 0xDB, 0, 0x43, 1, 17, 18, 18}));

  const std::size_t sof = segs[4].second;
  // SOF0 puts height before width: 0x01DB is 475 and 0x0233 is 563. Component 0 has sampling 0x21,
  // twice the horizontal resolution of components 1 and 2 at 0x11, which is 4:2:2.
  EXPECT_EQ(std::vector<int>(f.begin() + sof, f.begin() + sof + 19),
            (std::vector<int>{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xDB, 0x02, 0x33, 0x03, 0x00, 0x21, 0x00, 0x01,
                              0x11, 0x01, 0x02, 0x11, 0x01}));
  // DHT in the order DC 0, DC 1, AC 0, AC 1.
  const int dhtHeads[4][3] = {{0x00, 0x1F, 0x00}, {0x00, 0x1F, 0x01}, {0x00, 0xB5, 0x10}, {0x00, 0xB5, 0x11}};
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = segs[5 + static_cast<std::size_t>(i)].second;
    EXPECT_EQ(std::vector<int>(f.begin() + at + 2, f.begin() + at + 5), std::vector<int>(dhtHeads[i], dhtHeads[i] + 3));
  }
  const std::size_t sos = segs[9].second;
  // Component 0 uses Huffman tables 0 and the two chroma components tables 1. The scan covers
  // coefficients 0 to 63 (0x3F), as a baseline scan must.
  EXPECT_EQ(std::vector<int>(f.begin() + sos, f.begin() + sos + 14),
            (std::vector<int>{0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x01, 0x11, 0x02, 0x11, 0x00, 0x3F, 0x00}));

  const Decoded d = DecodeWithTurbo(f);
  ASSERT_EQ(d.width, 563);
  ASSERT_EQ(d.height, 475);
  EXPECT_EQ(d.subsampling, TJSAMP_422);
  ASSERT_FALSE(d.rgb.empty());
  EXPECT_GT(Psnr(sheet, d.rgb), 30.0);
}

TEST(JpegEncoder, QualityMatchesTurboJpegAtTheSameSettings) {
  const platform::Image sheet = SyntheticScene(563, 475, 11);
  const std::vector<std::uint8_t> ours = Encode(sheet, 50, CJpegEncoder::kSampling422, CJpegEncoder::kJpegYCbCr);
  tjhandle h = tjInitCompress();
  // A null pointer makes TurboJPEG allocate the output itself, so it has to be released with
  // tjFree.
  unsigned char* theirs = nullptr;
  unsigned long theirSize = 0;
  ASSERT_EQ(tjCompress2(h, sheet.Data(), 563, sheet.Stride(), 475, TJPF_RGB, &theirs, &theirSize, TJSAMP_422, 50,
                        TJFLAG_ACCURATEDCT),
            0);
  const std::vector<std::uint8_t> reference(theirs, theirs + theirSize);
  tjFree(theirs);
  tjDestroy(h);
  const double ourPsnr = Psnr(sheet, DecodeWithTurbo(ours).rgb);
  const double theirPsnr = Psnr(sheet, DecodeWithTurbo(reference).rgb);
  // Both files go through the same decoder, so the difference comes from the encoders. Half a
  // decibel allows for rounding in the transforms.
  EXPECT_GT(ourPsnr, theirPsnr - 0.5);
  // The same tables: the sizes are close.
  EXPECT_LT(std::fabs(static_cast<double>(ours.size()) - static_cast<double>(reference.size())), reference.size() * 0.1)
      << ours.size() << " vs " << reference.size();
}

TEST(JpegEncoder, EverySamplingAndOddSizesDecode) {
  struct Case { int width, height, sampling, colour, restart, tjSampling; };
  // Sampling 0, 1 and 2 stand for 4:4:4, 4:2:2 and 4:2:0. Most sizes are not whole MCUs, which
  // exercises edge padding. The grey case asks for 4:2:0 but must decode as grey, having no chroma
  // to subsample.
  for (const Case& c : {Case{1, 1, 1, 3, 0, TJSAMP_422}, Case{7, 5, 1, 3, 0, TJSAMP_422},
                        Case{17, 9, 0, 3, 0, TJSAMP_444}, Case{33, 31, 2, 3, 0, TJSAMP_420},
                        Case{100, 37, 1, 3, 3, TJSAMP_422}, Case{64, 48, 2, 3, 1, TJSAMP_420},
                        Case{45, 29, 2, 1, 0, TJSAMP_GRAY}, Case{160, 120, 0, 3, 7, TJSAMP_444}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " sampling " << c.sampling << " colour "
                                      << c.colour << " restart " << c.restart);
    const platform::Image image = SyntheticScene(c.width, c.height, 3);
    // A value other than 0, so that the check below cannot pass unless Encode's result was stored.
    int result = -99;
    const std::vector<std::uint8_t> f = Encode(image, 75, c.sampling, c.colour, c.restart, &result);
    ASSERT_EQ(result, 0);
    const Decoded d = DecodeWithTurbo(f, c.colour == 1 ? TJPF_GRAY : TJPF_RGB);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.subsampling, c.tjSampling);
    ASSERT_FALSE(d.rgb.empty());
    // Psnr expects three channels, and the grey picture was decoded to one.
    if (c.colour == 3) {
      EXPECT_GT(Psnr(image, d.rgb), 26.0);
    }
    if (c.restart != 0) {
      // RST markers cycle 0..7 in the coded data.
      int markers = 0;
      // Coded data puts a zero after each 0xFF byte of its own, so 0xFF followed by 0xD0 to 0xD7
      // is a real restart marker there.
      for (std::size_t i = 0; i + 1 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] >= 0xD0 && f[i + 1] <= 0xD7) {
          EXPECT_EQ(f[i + 1], 0xD0 + markers % 8);
          ++markers;
        }
      EXPECT_GT(markers, 0);
    }
  }
}

TEST(JpegEncoder, ExactCapacityFitsAndOneByteLessIsRefused) {
  const platform::Image image = SyntheticScene(48, 40, 5);
  const std::vector<std::uint8_t> whole = Encode(image, 50, 1, 3);
  ASSERT_FALSE(whole.empty());
  CJpegEncoder encoder;
  encoder.SetSource(image.Data(), 48, 40, 3, image.Stride(), CJpegEncoder::kSourceRgb);
  encoder.SetParams(50, 1, 3, 0);
  std::vector<std::uint8_t> out(whole.size());
  int size = static_cast<int>(out.size());
  ASSERT_EQ(encoder.Encode(out.data(), size), 0);
  // A buffer with no spare byte must give the same file as the roomy one.
  EXPECT_EQ(out, whole);
  // One byte short fails at the very end, while 300 and 10 run out inside the header, whose tables
  // and frame segments alone take over 600 bytes.
  for (int capacity : {static_cast<int>(whole.size()) - 1, static_cast<int>(whole.size()) / 2, 300, 10, 0}) {
    // The additional byte keeps data() usable at capacity 0, so that case tests the capacity and
    // not a null pointer.
    std::vector<std::uint8_t> small(static_cast<std::size_t>(capacity) + 1);
    // Set anew each time, because a refused call leaves size at 0.
    size = capacity;
    EXPECT_EQ(encoder.Encode(small.data(), size), CJpegEncoder::kBufferTooSmall) << capacity;
    EXPECT_EQ(size, 0);
  }
}

TEST(JpegEncoder, RefusedColourModelsAndBadSources) {
  const platform::Image image = SyntheticScene(16, 16);
  std::vector<std::uint8_t> out(100000);
  // Uses a fresh encoder for each case, so no setting carries over from the one before.
  auto run = [&](const std::uint8_t* pixels, int w, int h, int channels, int step, int source, int colour) {
    CJpegEncoder e;
    e.SetSource(pixels, w, h, channels, step, source);
    e.SetParams(50, 1, colour, 0);
    int size = static_cast<int>(out.size());
    return e.Encode(out.data(), size);
  };
  EXPECT_EQ(run(image.Data(), 16, 16, 3, image.Stride(), 2, 2), CJpegEncoder::kBadColour);
  EXPECT_EQ(run(image.Data(), 16, 16, 3, image.Stride(), 2, 5), CJpegEncoder::kBadColour);
  EXPECT_EQ(run(nullptr, 16, 16, 3, 48, 2, 3), CJpegEncoder::kFailed);
  EXPECT_EQ(run(image.Data(), 0, 16, 3, image.Stride(), 2, 3), CJpegEncoder::kFailed);
  // 16 pixels of three channels need 48 bytes, so 47 is one short.
  EXPECT_EQ(run(image.Data(), 16, 16, 3, 47, 2, 3), CJpegEncoder::kFailed);  // row step shorter than a row
  EXPECT_EQ(run(image.Data(), 16, 16, 4, image.Stride(), 2, 3), CJpegEncoder::kFailed);
}

TEST(JpegEncoder, CmykToYcckDecodesBackToTheColours) {
  // A flat CMYK patch: YCCK with Adobe transform 2 round-trips through the decoder.
  std::vector<std::uint8_t> cmyk(32 * 16 * 4);
  for (std::size_t i = 0; i < cmyk.size(); i += 4) {
    cmyk[i] = 30;
    cmyk[i + 1] = 200;
    cmyk[i + 2] = 90;
    cmyk[i + 3] = 40;
  }
  CJpegEncoder e;
  // The row step is 32 * 4 = 128 bytes, without padding.
  e.SetSource(cmyk.data(), 32, 16, 4, 128, CJpegEncoder::kSourceCmyk);
  e.SetParams(95, 1, CJpegEncoder::kJpegYcck, 0);
  std::vector<std::uint8_t> out(e.WorstCaseSize());
  int size = static_cast<int>(out.size());
  ASSERT_EQ(e.Encode(out.data(), size), 0);
  out.resize(static_cast<std::size_t>(size));
  const Decoded d = DecodeWithTurbo(out, TJPF_CMYK);
  // Shows that the file really holds YCCK and was not stored as plain CMYK, which could pass the
  // colour checks as well.
  ASSERT_EQ(d.colourspace, TJCS_YCCK);
  ASSERT_FALSE(d.rgb.empty());
  // The patch is flat, so chroma subsampling costs nothing, and a tolerance of 3 covers conversion
  // and quantisation at quality 95.
  EXPECT_NEAR(d.rgb[0], 30, 3);
  EXPECT_NEAR(d.rgb[1], 200, 3);
  EXPECT_NEAR(d.rgb[2], 90, 3);
  EXPECT_NEAR(d.rgb[3], 40, 3);
}

TEST(WriteJpegFile, SmallImagesGetAFileAndFailuresLeaveNone) {
  const std::filesystem::path dir = tamrel::testing::MakeTempDir("jpeg");
  // The output buffer holds the headers of a tiny image as well.
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {25, 25}, {563, 475}}) {
    char name[32];
    // Names use the width alone, so widths added to the list have to stay distinct.
    std::snprintf(name, sizeof name, "sheet%d.jpg", w);
    const std::filesystem::path path = dir / name;
    const platform::Image image = SyntheticScene(w, h);
    const int bytes = WriteJpegFile(image, path.string());
    ASSERT_GT(bytes, 0) << w << "x" << h;
    // The return value is the file's length in bytes; failures return 0.
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(bytes));
    const std::string content = tamrel::testing::ReadFile(path);
    const Decoded d = DecodeWithTurbo(std::vector<std::uint8_t>(content.begin(), content.end()));
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
  }
  // Noise, the costliest content, still fits.
  platform::Image noise(64, 64, 3, 8);
  std::mt19937 rng(1);
  // Fills the whole buffer, including any row padding. Random bytes compress badly, which tests
  // the output bound.
  for (std::size_t i = 0; i < noise.SizeBytes(); ++i) noise.Data()[i] = static_cast<std::uint8_t>(rng());
  EXPECT_GT(WriteJpegFile(noise, (dir / "noise.jpg").string()), 0);

  EXPECT_EQ(WriteJpegFile(SyntheticScene(8, 8), (dir / "missing" / "x.jpg").string()), 0);
  // A single-channel image is refused before a file appears.
  EXPECT_EQ(WriteJpegFile(platform::Image(8, 8, 1), (dir / "grey.jpg").string()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "grey.jpg"));

  // A write that fails part way (file size limit) leaves neither the file nor a temporary one.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // 512 bytes is less than the header needs, so the write cannot complete.
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // A directory of its own, since dir already holds pictures; being empty afterwards rules out
  // leftovers under any name.
  const std::filesystem::path cut = dir / "cut" ;
  std::filesystem::create_directory(cut);
  EXPECT_EQ(WriteJpegFile(SyntheticScene(200, 100), (cut / "big.jpg").string()), 0);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(std::filesystem::is_empty(cut));
}

}  // namespace
