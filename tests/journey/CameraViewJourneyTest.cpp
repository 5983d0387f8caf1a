// A network camera's Local Display as a user has it open: a camera that gives no picture (gone,
// answering 404, silent) does not look live in it, a camera of big pictures costs the console
// no more than two of them, the view stays whole on the screen wherever it grows, and a stored
// view opens as the user left it.
#include <algorithm>
#include <optional>
#include <span>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "common/captionbuttons/CaptionButtons.h"
#include "console/localview/LocalViewRecord.h"
#include "platform/imaging/tests/JpegTestSupport.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::StatusKb;
using tamrel::testing::WaitUntil;

using tamrel::testing::ScreenRect;

constexpr int kBandWidth = 120, kBandHeight = 60;

// The client area of the camera's Local Display ("Porch - ..."); all 0 while there is none.
ScreenRect ViewClient(const Journey& suite) {
  ScreenRect client;
  if (const unsigned long view = suite.XWindow("^Porch")) suite.Frame(view, &client);
  return client;
}

// What a band across the middle of the view's picture area (below its caption strip) shows: the
// camera's picture (many pixels of colour, in many shades: the test pictures are gradients), or
// the line saying there is none (grey levels only, white letters among them). Anything else
// behind a view not yet shown may be coloured too, but of one shade.
struct Band {
  int coloured = 0;
  int bright = 0;
  std::size_t shades = 0;
};
Band ReadBand(const Journey& suite, const ScreenRect& client) {
  // No view yet, or one too small to hold the band: nothing of a picture.
  if (client.w < kBandWidth || client.h < 2 * kBandHeight) return {};
  captionbuttons::CaptionButtons buttons;
  buttons.LayoutButtons(client.w, client.h, true);
  const int strip = buttons.Caption().bottom + captionbuttons::Metrics{}.cyFrame;
  Band band;
  std::set<long> shades;
  for (long pixel : suite.PixelsIn(client.x + (client.w - kBandWidth) / 2,
                                   client.y + strip + (client.h - strip - kBandHeight) / 2, kBandWidth, kBandHeight)) {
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
  const Band band = ReadBand(suite, ViewClient(suite));
  return band.coloured > kBandWidth * kBandHeight / 2 && band.shades > 16;
}
bool SaysNoPicture(const Journey& suite) {
  const Band band = ReadBand(suite, ViewClient(suite));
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
  // How long the first picture takes from the view's appearance, for the log: the figure a
  // user waits for.
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Porch") != 0; }, Journey::kWaitMs)) << suite.Log();
  const auto viewShown = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return ShowsPicture(suite); }, Journey::kBigPictureWaitMs)) << suite.Log();
  std::printf("first 8000 x 8000 picture in the view %.1f s after the view appeared\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - viewShown).count());
  // The pointer over the view, as a user looking at it has it: the view shows its overlay.
  const ScreenRect client = ViewClient(suite);
  suite.Xdo("mousemove " + std::to_string(client.x + client.w / 2) + " " + std::to_string(client.y + client.h / 2));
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

namespace {

// The journeys' X screen.
constexpr int kScreenWidth = 1280, kScreenHeight = 800;

bool Whole(const ScreenRect& frame) {
  return frame.w > 0 && frame.x >= 0 && frame.y >= 0 && frame.x + frame.w <= kScreenWidth &&
         frame.y + frame.h <= kScreenHeight;
}

// The window's frame once the window (and its window manager) have left it alone for a second.
ScreenRect SettledFrame(const Journey& suite, unsigned long window) {
  ScreenRect last = suite.Frame(window);
  auto since = std::chrono::steady_clock::now();
  WaitUntil(
      [&] {
        const ScreenRect now = suite.Frame(window);
        if (!(now == last)) since = std::chrono::steady_clock::now();
        last = now;
        return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(ScaledMs(1000));
      },
      Journey::kWaitMs);
  return last;
}

// A click on the restore button of the view's caption strip, laid out as the window lays it out.
void ClickRestore(const Journey& suite, unsigned long window) {
  ScreenRect client;
  suite.Frame(window, &client);
  captionbuttons::CaptionButtons buttons(captionbuttons::Options{captionbuttons::FirstButton::Restore});
  buttons.LayoutButtons(client.w, client.h, true);
  const captionbuttons::Rect& restore = buttons.First();
  suite.Xdo("mousemove --sync " + std::to_string(client.x + (restore.left + restore.right) / 2) + " " +
            std::to_string(client.y + (restore.top + restore.bottom) / 2) + " click 1");
}

struct ViewCase {
  const char* name;
  int width, height;  // the camera's pictures
  bool windowManager;
};
void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }
class ViewOnScreen : public ::testing::TestWithParam<ViewCase> {};

// The camera's view opens at its stored place near the right edge, (900, 100), and its restore
// button gives it the picture's size; then the user makes it small at each corner of the screen in turn and presses
// its restore button. Each time the whole window, the window manager's frame included, is on the
// screen: a picture of its own size when it fits, else the largest that fits.
TEST_P(ViewOnScreen, TheViewStaysWholeOnTheScreenWhereverItGrows) {
  const ViewCase& c = GetParam();
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  if (c.windowManager) {
    ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  }
  if (c.width == 320) {
    ASSERT_TRUE(suite.AddCameraSource(1, "Porch")) << suite.Error();
  } else {
    const auto jpeg = platform::testing::EncodeJpeg(platform::testing::PatternRgb(c.width, c.height), c.width, c.height,
                                                    TJPF_RGB, TJSAMP_420);
    const auto picture = tamrel::testing::MakeTempDir("big") / "big.jpg";
    tamrel::testing::WriteFile(picture, std::string(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(suite.AddCameraSource(1, "Porch", "/video?interval=200", {"--frames", picture.string()}))
        << suite.Error();
  }
  suite.OpenCameraViewAtStart(1);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  unsigned long view = 0;
  ASSERT_TRUE(WaitUntil([&] { return (view = suite.XWindow("^Porch")) != 0; }, Journey::kWaitMs)) << suite.Log();
  // The first picture is fitted into the stored size with its own aspect (none of these cameras
  // has the stored one); on a busy machine it may take a while. The restore button then gives
  // the window the picture's size.
  const auto clientOf = [&] {
    ScreenRect client;
    suite.Frame(view, &client);
    return client;
  };
  ASSERT_TRUE(WaitUntil([&] { return clientOf().w != 340 || clientOf().h != 300; }, Journey::kBigPictureWaitMs))
      << Describe(clientOf());
  const ScreenRect stored = SettledFrame(suite, view);
  EXPECT_TRUE(clientOf().w == 340 || clientOf().h == 300) << "the stored size was not kept: " << Describe(clientOf());
  ClickRestore(suite, view);
  ASSERT_TRUE(WaitUntil([&] { return !(suite.Frame(view) == stored); }, Journey::kWaitMs)) << Describe(stored);
  const ScreenRect opened = SettledFrame(suite, view);
  suite.Screenshot("opened");
  EXPECT_TRUE(Whole(opened)) << "opened at " << Describe(opened);
  // A picture bigger than the screen fills it in one direction.
  const auto largest = [&](const ScreenRect& frame) {
    if (c.width == 320) return frame.w == opened.w && frame.h == opened.h;
    return frame.w >= kScreenWidth - 4 || frame.h >= kScreenHeight - 4;
  };
  EXPECT_TRUE(largest(opened)) << Describe(opened);

  struct Corner {
    const char* name;
    bool right, bottom;
  };
  for (const Corner& corner : {Corner{"top-left", false, false}, Corner{"top-right", true, false},
                               Corner{"bottom-left", false, true}, Corner{"bottom-right", true, true}}) {
    SCOPED_TRACE(corner.name);
    // Small, the picture's aspect kept, and into the corner.
    suite.Xdo("windowsize --sync " + std::to_string(view) + " 200 150");
    ScreenRect small = SettledFrame(suite, view);
    suite.Xdo("windowmove --sync " + std::to_string(view) + " " +
              std::to_string(corner.right ? kScreenWidth - small.w : 0) + " " +
              std::to_string(corner.bottom ? kScreenHeight - small.h : 0));
    small = SettledFrame(suite, view);
    suite.Screenshot(std::string("small-") + corner.name);
    ASSERT_LT(small.w, opened.w) << Describe(small);
    ClickRestore(suite, view);
    EXPECT_TRUE(WaitUntil([&] { return suite.Frame(view).w > small.w; }, Journey::kWaitMs))
        << "the restore button did not act: " << Describe(suite.Frame(view));
    const ScreenRect restored = SettledFrame(suite, view);
    suite.Screenshot(std::string("restored-") + corner.name);
    EXPECT_TRUE(Whole(restored)) << "grew from " << Describe(small) << " to " << Describe(restored);
    EXPECT_TRUE(largest(restored)) << Describe(restored) << ", opened " << Describe(opened);
  }
  EXPECT_TRUE(ShowsPicture(suite)) << Describe(clientOf());
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

INSTANTIATE_TEST_SUITE_P(CameraViewJourney, ViewOnScreen,
                         ::testing::Values(ViewCase{"SmallWithWindowManager", 320, 240, true},
                                           ViewCase{"SmallWithoutWindowManager", 320, 240, false},
                                           ViewCase{"TallWithWindowManager", 1600, 1600, true},
                                           ViewCase{"TallWithoutWindowManager", 1600, 1600, false},
                                           ViewCase{"WideWithWindowManager", 2400, 600, true}),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace

namespace {

struct StoredCase {
  const char* name;
  ScreenRect place;
  bool windowManager;
};
void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }
class StoredPlace : public ::testing::TestWithParam<StoredCase> {};

// A view stored at a corner of a bigger screen, 800 x 800, of a camera that never gives a
// picture (so no picture resizes the window): it opens whole on this screen all the same.
TEST_P(StoredPlace, AViewStoredPastTheScreensEdgeOpensWhole) {
  const StoredCase& c = GetParam();
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  if (c.windowManager) {
    ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  }
  suite.AddUnreachableCameraSource(1, "Porch");
  suite.OpenCameraViewAtStart(1, c.place);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  unsigned long view = 0;
  ASSERT_TRUE(WaitUntil([&] { return (view = suite.XWindow("^Porch")) != 0; }, Journey::kWaitMs)) << suite.Log();
  // Whole once the window manager has framed it, and still whole when the view says it has no
  // picture.
  ScreenRect frame = SettledFrame(suite, view);
  EXPECT_TRUE(Whole(frame)) << Describe(frame);
  suite.Xdo("windowraise " + std::to_string(view));
  EXPECT_TRUE(WaitUntil([&] { return SaysNoPicture(suite); }, ScaledMs(15000)));
  frame = SettledFrame(suite, view);
  suite.Screenshot("opened");
  EXPECT_TRUE(Whole(frame)) << Describe(frame);
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

INSTANTIATE_TEST_SUITE_P(CameraViewJourney, StoredPlace,
                         ::testing::Values(StoredCase{"BottomRightWithWindowManager", {1000, 600, 800, 800}, true},
                                           StoredCase{"BottomRightWithoutWindowManager", {1000, 600, 800, 800}, false},
                                           StoredCase{"TopLeftWithWindowManager", {0, 0, 800, 800}, true},
                                           StoredCase{"BottomLeftWithWindowManager", {0, 420, 800, 800}, true}),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace

namespace {

struct KeptCase {
  const char* name;
  ScreenRect place;
  bool windowManager;
};
void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }
class StoredView : public ::testing::TestWithParam<KeptCase> {};

// The view's record as stored now; none when it cannot be read.
std::optional<LocalViewRecord> StoredViewRecord(Journey& suite) {
  std::uint8_t bytes[kLocalViewRecordSize] = {};
  platform::DWORD size = 0;
  if (suite.Store().GetBinary("Manager\\LocalViews", "1", bytes, sizeof bytes, nullptr, 0, &size) != platform::ERROR_SUCCESS)
    return std::nullopt;
  return DecodeLocalViewRecord(std::span<const std::uint8_t>(bytes, size));
}

// A view the user made 808 x 634 (a 640 x 480 camera's picture at 800 x 600): where that fits
// the screen it opens so and keeps its size with the first picture; where it runs past the
// screen's edge it is moved onto the screen. Either way the exit keeps the user's own place and
// size in the record, not the moved one.
TEST_P(StoredView, AStoredViewOpensAsStoredAndKeepsTheUsersPlace) {
  const KeptCase& c = GetParam();
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  if (c.windowManager) {
    ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  }
  const auto jpeg =
      platform::testing::EncodeJpeg(platform::testing::PatternRgb(640, 480), 640, 480, TJPF_RGB, TJSAMP_420);
  const auto picture = tamrel::testing::MakeTempDir("vga") / "vga.jpg";
  tamrel::testing::WriteFile(picture, std::string(jpeg.begin(), jpeg.end()));
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch", "/video?interval=200", {"--frames", picture.string()})) << suite.Error();
  suite.OpenCameraViewAtStart(1, c.place);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  unsigned long view = 0;
  ASSERT_TRUE(WaitUntil([&] { return (view = suite.XWindow("^Porch")) != 0; }, Journey::kWaitMs)) << suite.Log();
  // On top: a window manager may keep the main window, shown later, above the view.
  ASSERT_TRUE(WaitUntil(
      [&] {
        suite.Xdo("windowraise " + std::to_string(view));
        return ShowsPicture(suite);
      },
      Journey::kBigPictureWaitMs))
      << Describe(ViewClient(suite));
  const ScreenRect frame = SettledFrame(suite, view);
  ScreenRect client;
  suite.Frame(view, &client);
  suite.Screenshot("opened");
  EXPECT_TRUE(Whole(frame)) << Describe(frame);
  EXPECT_EQ(client.w, c.place.w) << Describe(client);
  EXPECT_EQ(client.h, c.place.h) << Describe(client);
  const bool fits = c.place.x + c.place.w <= kScreenWidth && c.place.y + c.place.h <= kScreenHeight;
  if (fits && !c.windowManager) {
    EXPECT_EQ(client.x, c.place.x) << Describe(client);
    EXPECT_EQ(client.y, c.place.y) << Describe(client);
  }
  ASSERT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  const auto record = StoredViewRecord(suite);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(Describe(ScreenRect{record->left, record->top, record->width, record->height}), Describe(c.place));
  EXPECT_EQ(record->open, 1);
}

INSTANTIATE_TEST_SUITE_P(CameraViewJourney, StoredView,
                         ::testing::Values(KeptCase{"FitsWithoutWindowManager", {100, 100, 808, 634}, false},
                                           KeptCase{"FitsWithWindowManager", {100, 100, 808, 634}, true},
                                           KeptCase{"PastTheEdgeWithoutWindowManager", {900, 300, 808, 634}, false},
                                           KeptCase{"PastTheEdgeWithWindowManager", {900, 300, 808, 634}, true}),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
