// The screen device against a private X server: the "Window" value, the set-up of its sources,
// and the frames it writes at depths 24 and 16.
#include "capture/screen/ScreenCapDevice.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "TestSupport.h"
#include "Xvfb.h"
#include "capture/device/CaptureMessages.h"
#include "common/ProductRegistry.h"

namespace {

using platform::DWORD;
using tamrel::testing::WaitUntil;
using Rgb = std::array<std::uint8_t, 3>;

TEST(ScreenWindowSetting, ParsesSevenNumbersWithTheirBaseAndFallsBackOnBadText) {
  struct Case {
    const char* text;
    platform::Rect area;
    int outputWidth, outputHeight, flag;
  };
  // The bad rows fail at two different places. "99999999999" does not fit an int, so reading stops
  // before the first number and the count is too low; "99999" is read like the others and fails
  // the check of the width. In the second row 0x10 is 16, 010 is 8 and 0x140 is 320.
  const Case cases[] = {
      {"100 50 640 480 320 240 1", {100, 50, 640, 480}, 320, 240, 1},
      {"0x10 010 0x140 240 320 240 0", {16, 8, 320, 240}, 320, 240, 0},  // hexadecimal and octal
      {"  -20\t-10 64 48 64 48", {-20, -10, 64, 48}, 64, 48, 1},           // no flag: its default
      {"0 0 640 480 0 0 1", {0, 0, 640, 480}, 640, 480, 1},               // no output size: the area's
      {"", {0, 0, 320, 240}, 320, 240, 1},
      {"1 2 3 4 5", {0, 0, 320, 240}, 320, 240, 1},                       // too few numbers
      {"0 0 0 240 320 240 1", {0, 0, 320, 240}, 320, 240, 1},             // no width
      {"0 0 -640 480 320 240 1", {0, 0, 320, 240}, 320, 240, 1},
      {"0 0 99999 480 320 240 1", {0, 0, 320, 240}, 320, 240, 1},         // beyond any image
      {"0 0 640 480 320 -240 1", {0, 0, 320, 240}, 320, 240, 1},
      {"99999999999 0 640 480 320 240 1", {0, 0, 320, 240}, 320, 240, 1},
      {"width height", {0, 0, 320, 240}, 320, 240, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ScreenWindowSetting s = ParseScreenWindow(c.text);
    EXPECT_EQ(s.area, c.area);
    EXPECT_EQ(s.outputWidth, c.outputWidth);
    EXPECT_EQ(s.outputHeight, c.outputHeight);
    EXPECT_EQ(s.flag, c.flag);
  }
  // The area of 640 x 480 differs from the output of 320 x 240; in the default text both are 320 x
  // 240.
  EXPECT_TRUE(ParseScreenWindow("100 50 640 480 320 240 1").Resizes());
  EXPECT_FALSE(ParseScreenWindow(kScreenWindowDefault).Resizes());
}

constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\1";
constexpr int kScreenDevice = 12;

// A failed ASSERT_EQ leaves only this helper, which must return void for it; the caller runs on
// with the test marked as failed.
void SetString(const std::string& path, const char* name, const std::string& text) {
  using namespace platform;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
  // The size counts the terminating zero, so "Desk" is stored as 5 bytes.
  RegSetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

// The screen's pattern: four quadrants of the area at (100, 50) of 640 x 480.
struct Box {
  // pixel24 holds eight bits per colour as 0xRRGGBB; pixel16 holds 5, 6 and 5 bits, so full red is
  // 0xF800, full green 0x07E0 and full blue 0x001F.
  int x, y, w, h;
  unsigned long pixel24, pixel16;
};
// Painted in this order: the black box covers the whole 1024 x 768 screen and has to come first,
// or it would wipe out the coloured ones.
const Box kPattern[] = {
    {0, 0, 1024, 768, 0x000000, 0x0000},
    {100, 50, 320, 240, 0xFF0000, 0xF800},   // red
    {420, 50, 320, 240, 0x00FF00, 0x07E0},   // green
    {100, 290, 320, 240, 0x0000FF, 0x001F},  // blue
    {420, 290, 320, 240, 0xFFFFFF, 0xFFFF},  // white
};

// Gives each test a server of its own at the depth passed as parameter, with the pattern painted
// and the source keys written before the test body runs. The member order matters: clients is
// declared before devices and so outlives them, and the server goes last.
class ScreenCapDeviceTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start(1024, 768, GetParam())) << server.Error();
    painter = XOpenDisplay(nullptr);  // kept open: the server resets when its last client leaves
    ASSERT_NE(painter, nullptr);
    const Window root = DefaultRootWindow(painter);
    GC gc = XCreateGC(painter, root, 0, nullptr);
    for (const Box& box : kPattern) {
      XSetForeground(painter, gc, GetParam() == 16 ? box.pixel16 : box.pixel24);
      XFillRectangle(painter, root, gc, box.x, box.y, static_cast<unsigned>(box.w), static_cast<unsigned>(box.h));
    }
    XFreeGC(painter, gc);
    // Waits until the server has carried out the drawing; without it the requests could still sit
    // in this client's buffer when a test grabs the screen.
    XSync(painter, False);

    ASSERT_TRUE(SetProductKey(kProduct));
    media = std::string(kProduct) + "\\MediaSource3";
    SetString(media + "\\Source0", "Window", "100 50 640 480 320 240 1");
    SetString(media + "\\Source0", "Title", "Desk");
    SetString(media + "\\source2", "Title", "Corner");  // no "Window": the default area
    SetString(media + "\\Sourcex", "Title", "number 0 again");
    SetString(media + "\\Source-1", "Title", "skipped");
    SetString(media + "\\Switch1", "Title", "not a source");
  }

  void TearDown() override {
    // The threads end, the last device first, before the devices are destroyed and before the
    // painter's connection closes. QuitThread is also expected to succeed for devices whose thread
    // was not started.
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) EXPECT_TRUE((*it)->QuitThread(60000));
    devices.clear();
    if (painter) XCloseDisplay(painter);
  }

  // Sets up media source 3 and starts every device that the set-up hands over.
  bool SetUpDevices(bool start = true) {
    CScreenCapDevice prototype(kScreenDevice, &clients);
    // Ownership moves into the vector, so the devices outlive the prototype, which ends with this
    // function. A device whose thread does not start is destroyed with the callback's argument.
    return prototype.SetUp(3, [&](std::unique_ptr<CCaptureDevice> device) {
      if (start && !device->StartThread()) return false;
      devices.push_back(std::move(device));
      return true;
    }, nullptr);
  }

  // The first match wins: with "Source0" and "Sourcex" both numbered 0, this gives the one handed
  // over first. The pointer stays owned by the vector.
  CScreenCapDevice* Source(int number) {
    for (auto& d : devices) {
      if (d->SourceNumber() == number) return static_cast<CScreenCapDevice*>(d.get());
    }
    return nullptr;
  }

  // Asks for frames of a source until one is there, then reads it from the channel.
  bool ReadFrame(int source, std::vector<std::uint8_t>& pixels, int& width, int& height, int& rowBytes) {
    CScreenCapDevice* device = Source(source);
    if (!device) return false;
    const DWORD id = device->AddClient(kClientTagMainProgram);
    // Repeats the request for up to 20 seconds, since a device just started may have no frame yet.
    if (!WaitUntil([&] { return IsCaptureClientReply(device->RequestFrame(id)); }, 20000)) return false;
    CFrameChannel reader(FrameChannelRole::Reader);
    if (!reader.Open(kScreenDevice, source)) return false;
    // 4 MiB is ample for the frames here (320 x 240 x 3 is 230400 bytes). The vector keeps this
    // size after the read, so callers must go by width, height and rowBytes and not by its length.
    pixels.assign(4 << 20, 0);
    DWORD stamp = 0;
    return reader.Read(pixels.data(), pixels.size(), stamp, width, height, rowBytes);
  }

  tamrel::testing::XvfbServer server;
  Display* painter = nullptr;
  std::string media;
  CaptureClientList clients;
  std::vector<std::unique_ptr<CCaptureDevice>> devices;
};

// Three bytes per pixel, rows rowBytes apart: (80, 60) with rows of 960 bytes starts at 60 * 960 +
// 240 = 57840. The caller keeps x and y inside the frame.
Rgb At(const std::vector<std::uint8_t>& pixels, int rowBytes, int x, int y) {
  const std::uint8_t* p = pixels.data() + static_cast<std::size_t>(y) * rowBytes + 3 * x;
  return {p[0], p[1], p[2]};
}

TEST_P(ScreenCapDeviceTest, EachSourceKeyIsADeviceOfItsOwnWithItsWindow) {
  ASSERT_TRUE(SetUpDevices(false));
  std::vector<int> numbers;
  for (auto& d : devices) numbers.push_back(d->SourceNumber());
  EXPECT_EQ(numbers, (std::vector<int>{0, 2, 0}));  // "Source0", "source2", "Sourcex" in name order
  CScreenCapDevice* desk = Source(0);
  ASSERT_NE(desk, nullptr);
  EXPECT_TRUE(desk->IsOwnCaptureOwner());
  EXPECT_EQ(desk->Title(), "Desk");
  // The height is in the high 16 bits and the width in the low ones. It is the output size, 320 x
  // 240, and not the 640 x 480 of the area.
  EXPECT_EQ(desk->GetFrameSize(), (240u << 16) | 320u);
  EXPECT_EQ(desk->Window().area, (platform::Rect{100, 50, 640, 480}));
  CScreenCapDevice* corner = Source(2);
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->Window().area, (platform::Rect{0, 0, 320, 240}));
  EXPECT_FALSE(corner->Window().Resizes());
  CScreenCapDevice prototype(kScreenDevice, &clients);
  // The callback would accept any device, so the failure comes from media source 9 having no key.
  EXPECT_FALSE(prototype.SetUp(9, [](std::unique_ptr<CCaptureDevice>) { return true; }, nullptr));
}

TEST_P(ScreenCapDeviceTest, TheAreaIsGrabbedResizedAndStoredTopDownRgb) {
  // The third source "Sourcex" would be a second writer of source 0: it is left out.
  CScreenCapDevice prototype(kScreenDevice, &clients);
  ASSERT_TRUE(prototype.SetUp(3, [&](std::unique_ptr<CCaptureDevice> device) {
    // Refusing a device whose channel did not open drops it without failing the set-up: SetUp
    // still returns true, and two of the three devices remain.
    if (!device->ChannelOpened() || !device->StartThread()) return false;
    devices.push_back(std::move(device));
    return true;
  }, nullptr));
  ASSERT_EQ(devices.size(), 2u);

  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0, rowBytes = 0;
  ASSERT_TRUE(ReadFrame(0, pixels, width, height, rowBytes));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  // 320 pixels of 3 bytes, with no padding at the row's end.
  EXPECT_EQ(rowBytes, 960);
  // Halved: each quadrant is 160 x 120; their centres keep the pure colours (which a 16-bit
  // screen widens back to themselves).
  EXPECT_EQ(At(pixels, rowBytes, 80, 60), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(pixels, rowBytes, 240, 60), (Rgb{0, 255, 0}));
  EXPECT_EQ(At(pixels, rowBytes, 80, 180), (Rgb{0, 0, 255}));
  EXPECT_EQ(At(pixels, rowBytes, 240, 180), (Rgb{255, 255, 255}));

  ASSERT_TRUE(ReadFrame(2, pixels, width, height, rowBytes));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(At(pixels, rowBytes, 10, 10), (Rgb{0, 0, 0}));
  // This source is not resized and starts at (0, 0), so frame positions equal screen positions.
  // The checks at x = 100 and x = 99 pin the left edge of the red box to the pixel.
  EXPECT_EQ(At(pixels, rowBytes, 200, 150), (Rgb{255, 0, 0}));  // the red box from (100, 50)
  EXPECT_EQ(At(pixels, rowBytes, 100, 50), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(pixels, rowBytes, 99, 50), (Rgb{0, 0, 0}));

  // A changed "Window" is read at the next run.
  SetString(media + "\\source2", "Window", "420 290 64 32 64 32 1");
  EXPECT_TRUE(Source(2)->Stop());
  // Repeats the whole read until the width is 64, so a frame still in the old size of 320 x 240
  // does not end the test.
  ASSERT_TRUE(WaitUntil([&] { return ReadFrame(2, pixels, width, height, rowBytes) && width == 64; }, 20000));
  EXPECT_EQ(height, 32);
  // (420, 290) is the top left corner of the white box, and 64 x 32 stays inside it.
  EXPECT_EQ(At(pixels, rowBytes, 0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(Source(2)->GetFrameSize(), (32u << 16) | 64u);
}

// Runs each test of the fixture twice, under names ending in Depth24 and Depth16.
INSTANTIATE_TEST_SUITE_P(Depths, ScreenCapDeviceTest, ::testing::Values(24, 16),
                         [](const ::testing::TestParamInfo<int>& param) { return "Depth" + std::to_string(param.param); });

}  // namespace
