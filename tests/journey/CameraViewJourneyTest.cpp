// A network camera's Local Display as a user has it open: a camera that gives no picture (gone,
// answering 404, silent) does not look live in it, and a camera of big pictures costs the console
// no more than two of them.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "platform/imaging/tests/JpegTestSupport.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::StatusKb;
using tamrel::testing::WaitUntil;

// A band across the middle of the picture of the camera's Local Display
// (Journey::OpenCameraViewAtStart).
constexpr int kBandX = 1004, kBandY = 194, kBandWidth = 120, kBandHeight = 60;

// What the band shows: the camera's picture (many pixels of colour, in many shades: the test
// pictures are gradients), or the line saying there is none (grey levels only, white letters
// among them). The desktop behind a view not yet shown is coloured too, but of one shade.
struct Band {
  int coloured = 0;
  int bright = 0;
  std::size_t shades = 0;
};
Band ReadBand(const Journey& suite) {
  Band band;
  std::set<long> shades;
  for (long pixel : suite.PixelsIn(kBandX, kBandY, kBandWidth, kBandHeight)) {
    const int r = static_cast<int>((pixel >> 16) & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
              b = static_cast<int>(pixel & 0xFF);
    if (std::max({r, g, b}) - std::min({r, g, b}) > 24) ++band.coloured;
    if (std::min({r, g, b}) > 200) ++band.bright;
    shades.insert(pixel);
  }
  band.shades = shades.size();
  return band;
}
bool ShowsPicture(const Journey& suite) {
  const Band band = ReadBand(suite);
  return band.coloured > kBandWidth * kBandHeight / 2 && band.shades > 16;
}
bool SaysNoPicture(const Journey& suite) {
  const Band band = ReadBand(suite);
  return band.coloured < kBandWidth * kBandHeight / 100 && band.bright > 20;
}

TEST(CameraViewJourney, ACameraThatGoesAwaySaysSoInItsViewWithinTenSeconds) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch")) << suite.Error();
  suite.OpenCameraViewAtStart(1);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return ShowsPicture(suite); }, Journey::kWaitMs)) << suite.Log();

  // The camera is gone: its connection closes and new ones are refused.
  suite.Camera().Stop();
  EXPECT_TRUE(WaitUntil([&] { return SaysNoPicture(suite); }, ScaledMs(10000)))
      << "the view still shows the last picture as if live";
  EXPECT_FALSE(suite.Screenshot("camera-gone").empty());
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// Cameras that never give a picture: the view says so as soon as one would be due.
struct Answer {
  const char* name;
  const char* path;
};
class CameraWithoutPicture : public ::testing::TestWithParam<Answer> {};

TEST_P(CameraWithoutPicture, ItsViewSaysThereIsNoPicture) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch", GetParam().path)) << suite.Error();
  suite.OpenCameraViewAtStart(1);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("Porch") != 0; }, Journey::kWaitMs)) << suite.Log();
  EXPECT_TRUE(WaitUntil([&] { return SaysNoPicture(suite); }, ScaledMs(10000))) << suite.Log();
  EXPECT_FALSE(suite.Screenshot("no-picture").empty());
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

INSTANTIATE_TEST_SUITE_P(Answers, CameraWithoutPicture,
                         ::testing::Values(Answer{"NotFound", "/status/404"}, Answer{"Silent", "/silent"}),
                         [](const auto& each) { return std::string(each.param.name); });

TEST(CameraViewJourney, BigPicturesCostTheConsoleAtMostTwoOfThemWhileTheViewIsOpen) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  // 8000 x 8000 pictures (within the per-side limit): one decoded is 8000 x 8000 x 3 bytes.
  constexpr int kSide = 8000;
  constexpr long kPictureKb = static_cast<long>(kSide) * kSide * 3 / 1024;
  {
    const auto jpeg = platform::testing::EncodeJpeg(platform::testing::PatternRgb(kSide, kSide), kSide, kSide, TJPF_RGB,
                                                    TJSAMP_420);
    const auto dir = tamrel::testing::MakeTempDir("big");
    tamrel::testing::WriteFile(dir / "big.jpg", std::string(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(suite.AddCameraSource(1, "Porch", "/video?interval=200", {"--frames", (dir / "big.jpg").string()}))
        << suite.Error();
  }
  suite.OpenCameraViewAtStart(1);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  const pid_t console = suite.TamrelPid();
  const long atStart = StatusKb(console, "VmRSS");
  const long ownAtStart = StatusKb(console, "RssAnon");
  ASSERT_TRUE(WaitUntil([&] { return ShowsPicture(suite); }, Journey::kBigPictureWaitMs)) << suite.Log();
  // The pointer over the view, as a user looking at it has it: the view shows its overlay.
  suite.Xdo("mousemove " + std::to_string(kBandX + kBandWidth / 2) + " " + std::to_string(kBandY + kBandHeight / 2));
  // Some seconds of big pictures in the view. What the console holds of its own (RssAnon) is
  // bounded by two pictures; its resident size adds the pages of the capture program's frame
  // channel that it reads the pictures from (RssShmem).
  long most = 0, ownMost = 0;
  WaitUntil([&] {
    most = std::max(most, StatusKb(console, "VmRSS"));
    ownMost = std::max(ownMost, StatusKb(console, "RssAnon"));
    return false;
  }, ScaledMs(8000));
  const long peak = StatusKb(console, "VmHWM");
  std::printf("console VmRSS: %ld kB at start, %ld kB at most while big pictures were shown (of it its own: %ld kB at "
              "start, %ld kB at most), peak %ld kB\n", atStart, most, ownAtStart, ownMost, peak);
  if (!tamrel::testing::kSanitizerMemory) {
    EXPECT_LT(ownMost, ownAtStart + 2 * kPictureKb + 100 * 1024);
    EXPECT_LT(peak, atStart + 3 * kPictureKb + 100 * 1024);
  }
  // Still live: a new picture within the view's "No picture" bound, on a busy machine too.
  EXPECT_TRUE(WaitUntil([&] { return ShowsPicture(suite); }, ScaledMs(20000))) << suite.Log();
  EXPECT_FALSE(suite.Screenshot("big-pictures").empty());
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
