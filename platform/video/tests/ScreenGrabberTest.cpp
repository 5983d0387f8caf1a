// The screen grab against a private X server at depths 24 and 16, with and without MIT-SHM.
#include "platform/video/ScreenGrabber.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "Xvfb.h"

namespace platform {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;

// A colour as the server stores it at a depth, and what the grab must make of it.
struct Colour {
  unsigned long pixel24;
  unsigned long pixel16;
  Rgb rgb24;
  Rgb rgb16;
};

// 5-6-5 widening repeats the high bits: r 0x15 -> 0xAD, g 0x2A -> 0xAA, b 0x0A -> 0x52.
const Colour kBackground{0x000000, 0x0000, {0, 0, 0}, {0, 0, 0}};
const Colour kRed{0xFF0000, 0xF800, {255, 0, 0}, {255, 0, 0}};
const Colour kGreen{0x00FF00, 0x07E0, {0, 255, 0}, {0, 255, 0}};
const Colour kBlue{0x0000FF, 0x001F, {0, 0, 255}, {0, 0, 255}};
const Colour kMixed{0x123456, 0xAD4A, {0x12, 0x34, 0x56}, {0xAD, 0xAA, 0x52}};

struct Box {
  int x, y, w, h;
  const Colour* colour;
};

// Later boxes lie over earlier ones.
const Box kPattern[] = {
    {0, 0, kScreenWidth, kScreenHeight, &kBackground},
    {10, 20, 100, 50, &kRed},
    {200, 0, 120, 240, &kGreen},
    {60, 60, 90, 120, &kBlue},
    {0, 230, 17, 10, &kMixed},  // the bottom-left corner, 17 wide for the kernels' tails
    {151, 101, 1, 1, &kMixed},  // one pixel
};

struct Mode {
  int depth;
  ScreenSharedMemory shared;
};

std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
  return "Depth" + std::to_string(info.param.depth) +
         (info.param.shared == ScreenSharedMemory::Auto ? "Shm" : "GetImage");
}

class ScreenGrabberTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start(kScreenWidth, kScreenHeight, GetParam().depth)) << server.Error();
    // The painter stays connected: the server resets the screen when its last client leaves.
    painter = XOpenDisplay(nullptr);
    ASSERT_NE(painter, nullptr);
    const Window root = DefaultRootWindow(painter);
    GC gc = XCreateGC(painter, root, 0, nullptr);
    for (const Box& box : kPattern) {
      XSetForeground(painter, gc, GetParam().depth == 16 ? box.colour->pixel16 : box.colour->pixel24);
      XFillRectangle(painter, root, gc, box.x, box.y, static_cast<unsigned>(box.w), static_cast<unsigned>(box.h));
    }
    XFreeGC(painter, gc);
    XSync(painter, False);  // drawn before the grabber's requests are read
    ASSERT_TRUE(grabber.Open({}, GetParam().shared)) << grabber.Error();
  }

  void TearDown() override {
    grabber.Close();
    if (painter) XCloseDisplay(painter);
  }

  // The colour the pattern gives the screen pixel (x, y); black off the screen.
  Rgb Expected(int x, int y) const {
    Rgb rgb{0, 0, 0};
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return rgb;
    for (const Box& box : kPattern) {
      if (x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h) {
        rgb = GetParam().depth == 16 ? box.colour->rgb16 : box.colour->rgb24;
      }
    }
    return rgb;
  }

  // Compares every pixel of a grab of `area`; the number of wrong pixels, the first reported.
  int CountWrong(const Rect& area, const Image& image) const {
    int wrong = 0;
    for (int y = 0; y < area.height; ++y) {
      for (int x = 0; x < area.width; ++x) {
        const std::uint8_t* p = image.Row(y) + 3 * x;
        const Rgb want = Expected(area.x + x, area.y + y);
        if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) {
          if (wrong++ == 0) {
            ADD_FAILURE() << "pixel (" << area.x + x << ", " << area.y + y << ") is " << int(p[0]) << "," << int(p[1])
                          << "," << int(p[2]) << ", want " << int(want[0]) << "," << int(want[1]) << ","
                          << int(want[2]);
          }
        }
      }
    }
    return wrong;
  }

  tamrel::testing::XvfbServer server;
  Display* painter = nullptr;
  ScreenGrabber grabber;
};

TEST_P(ScreenGrabberTest, WholeScreenArrivesAsTopDownRgbIntoTheSameImage) {
  EXPECT_EQ(grabber.ScreenWidth(), kScreenWidth);
  EXPECT_EQ(grabber.ScreenHeight(), kScreenHeight);
  EXPECT_EQ(grabber.Depth(), GetParam().depth);
  EXPECT_EQ(grabber.UsesSharedMemory(), GetParam().shared == ScreenSharedMemory::Auto)
      << "Xvfb offers MIT-SHM; Off must not use it";
  Image image;
  ASSERT_TRUE(grabber.GrabScreen(image)) << grabber.Error();
  EXPECT_EQ(image.Width(), kScreenWidth);
  EXPECT_EQ(image.Height(), kScreenHeight);
  EXPECT_EQ(image.Channels(), 3);
  EXPECT_EQ(CountWrong({0, 0, kScreenWidth, kScreenHeight}, image), 0);

  const std::uint8_t* memory = image.Data();
  ASSERT_TRUE(grabber.GrabScreen(image));
  EXPECT_EQ(image.Data(), memory) << "an image of the right layout is reused";
  EXPECT_EQ(CountWrong({0, 0, kScreenWidth, kScreenHeight}, image), 0);
}

TEST_P(ScreenGrabberTest, AreaGrabsStartAtTheAreasCornerAndBlackenWhatLiesOffScreen) {
  const Rect areas[] = {
      {50, 40, 101, 61},      // across the red, blue and background, odd sizes
      {151, 101, 1, 1},       // the single pixel
      {-10, 200, 40, 80},     // off the left and bottom edges
      {300, -5, 64, 20},      // off the right and top edges
      {-100, -100, 500, 500}, // the whole screen inside a larger area
      {400, 300, 16, 16},     // entirely off the screen
  };
  Image image;
  for (const Rect& area : areas) {
    ASSERT_TRUE(grabber.Grab(area, image)) << grabber.Error();
    ASSERT_EQ(image.Width(), area.width);
    ASSERT_EQ(image.Height(), area.height);
    EXPECT_EQ(CountWrong(area, image), 0) << "area " << area.x << "," << area.y << " " << area.width << "x"
                                          << area.height;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenGrabberTest,
                         ::testing::Values(Mode{24, ScreenSharedMemory::Auto}, Mode{24, ScreenSharedMemory::Off},
                                           Mode{16, ScreenSharedMemory::Auto}, Mode{16, ScreenSharedMemory::Off}),
                         ModeName);

TEST(ScreenGrabber, RefusesBadAreasAClosedGrabberAndAMissingDisplay) {
  ScreenGrabber grabber;
  Image image;
  EXPECT_FALSE(grabber.Grab({0, 0, 10, 10}, image));
  EXPECT_FALSE(grabber.Error().empty());
  EXPECT_FALSE(grabber.Open(":987"));
  EXPECT_FALSE(grabber.IsOpen());

  tamrel::testing::XvfbServer server;
  ASSERT_TRUE(server.Start(64, 48, 24)) << server.Error();
  ASSERT_TRUE(grabber.Open()) << grabber.Error();
  for (const Rect& bad : {Rect{0, 0, 0, 10}, Rect{0, 0, 10, -1}, Rect{0, 0, Image::kMaxDimension + 1, 1},
                          Rect{0, 0, 1, Image::kMaxDimension + 1}}) {
    EXPECT_FALSE(grabber.Grab(bad, image)) << bad.width << "x" << bad.height;
  }
  EXPECT_TRUE(grabber.Grab({0x7FFFFFF0, 0x7FFFFFF0, 16, 16}, image)) << "far off the screen, without overflow";
}

TEST(ScreenGrabber, LostServerFailsTheGrabWithoutEndingTheProcess) {
  tamrel::testing::XvfbServer server;
  ASSERT_TRUE(server.Start(64, 48, 24)) << server.Error();
  ScreenGrabber grabber;
  ASSERT_TRUE(grabber.Open()) << grabber.Error();
  Image image;
  ASSERT_TRUE(grabber.GrabScreen(image));
  server.Stop();
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return !grabber.GrabScreen(image); }, 20000));
  EXPECT_FALSE(grabber.GrabScreen(image));
  grabber.Close();
  EXPECT_FALSE(grabber.IsOpen());
}

}  // namespace
}  // namespace platform
