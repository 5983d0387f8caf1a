// The Video Settings values: frame rate and period, the "Window" text, the aspect rule, the
// capture device text, the registry with its "CapDevice" defaults, and what the capture window
// is told, in order, after the registry is written.
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/RegKeyTree.h"
#include "common/SuiteMessages.h"
#include "console/sheets/VideoSettingsValues.h"
#include "mediasource/CaptureDeviceText.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestSupport.h"

namespace {

// Used by OpenStore and also by the capture thread of the last test, which opens the same path
// with its own reader.
const std::string kRoot = "Software\\Quorvex, Inc.\\Tamrel\\1";

// Creates the key before opening it, so OpenRoot has something to open. A failed assertion here
// leaves only this helper, not the test.
void OpenStore(CRegKeyTree& store) {
  platform::HKEY key = nullptr;
  platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kRoot.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr);
  platform::RegCloseKey(key);
  ASSERT_TRUE(store.OpenRoot(kRoot.c_str(), platform::KEY_READ | platform::KEY_WRITE));
}

TEST(VideoSettingsValuesTest, FrameRateAndPeriod) {
  // The rate is 1000 / period, kept between 1 and 30: 2000 ms would be half a frame and gives 1,
  // and 1 ms gives 30. A period of 0 means none is set, and the rate then follows the ceiling,
  // within the same limits.
  struct Case {
    platform::DWORD period;
    int ceiling;
    int rate;
  } shown[] = {{40, 128, 25}, {2000, 128, 1}, {33, 128, 30}, {1, 128, 30}, {0, 128, 2}, {0, 384, 5}, {0, 0, 1},
               {0, 100000, 30}};
  for (const Case& c : shown) EXPECT_EQ(FrameRateFromPeriod(c.period, c.ceiling), c.rate) << c.period << " " << c.ceiling;
  // The rate is brought into 1 to 30 before the division, so 0 and -3 count as 1 and give 1000,
  // and 100 counts as 30 and gives 1000 / 30 = 33, rounded down.
  struct Stored {
    int rate;
    platform::DWORD period;
  } stored[] = {{30, 33}, {1, 1000}, {25, 40}, {0, 1000}, {-3, 1000}, {100, 33}};
  for (const Stored& c : stored) EXPECT_EQ(PeriodFromFrameRate(c.rate), c.period) << c.rate;
}

TEST(VideoSettingsValuesTest, WindowTextAndAspect) {
  ScreenWindow w = ParseWindowText("10 20 640 480 320 240 0");
  EXPECT_EQ(FormatWindowText(w), "10 20 640 480 320 240 0");
  EXPECT_TRUE(ParseWindowText("0 0 320 240 320 240").outputCapturedSize) << "a missing seventh number reads 1";
  // A size beyond the int range is capped, never wrapped.
  w = ParseWindowText("0 0 9999999999999999999 240 320 240 1");
  EXPECT_EQ(w.width, INT_MAX);
  // Capping the width does not disturb the numbers that follow it.
  EXPECT_EQ(w.height, 240);
  // Past 767 characters nothing is read.
  EXPECT_EQ(ParseWindowText(std::string(767, ' ') + "5 5 5 5 5 5 0").left, 0);

  // The flag chooses which output side is recomputed from the other. For 1000 x 1 with an output
  // width of 5, the height is 5 * 1 / 1000 = 0, raised to 1. In the last case 50000 * 50000 is
  // 2,500,000,000, more than a 32-bit int holds.
  struct Case {
    int w, h, ow, oh;
    bool changeHeight;
    int wantOw, wantOh;
  } cases[] = {
      {640, 240, 320, 240, false, 640, 240},  // capture width 640 with fixed aspect
      {320, 480, 320, 240, true, 320, 480},   // capture height 480
      {320, 240, 320, 240, true, 320, 240},   // already in proportion
      {1000, 1, 5, 5, true, 5, 1},            // 0 becomes 1
      {0, 240, 320, 100, true, 320, 100},     // zero divisor: unchanged
      {50000, 50000, 50000, 1, true, 50000, 50000},  // no overflow in the product
  };
  for (const Case& c : cases) {
    int ow = c.ow, oh = c.oh;
    AdjustAspect(c.w, c.h, ow, oh, c.changeHeight);
    EXPECT_EQ(ow, c.wantOw) << c.w << "x" << c.h;
    EXPECT_EQ(oh, c.wantOh) << c.w << "x" << c.h;
  }
}

TEST(VideoSettingsValuesTest, CaptureDeviceTextAndDriverEntries) {
  // The text is a number, a dot, a type and, after a colon, an optional detail, shown as the
  // detail with the type in brackets. Blanks around it are dropped, and a number that does not
  // parse gives an empty name.
  EXPECT_EQ(DriverName("21. DirectShow Device: Cam"), "Cam (DirectShow Device)");
  EXPECT_EQ(DriverName("  12. Screen Capture Device  "), "Screen Capture Device");
  EXPECT_EQ(DriverName("2x. DirectShow Device: Cam"), "");
  EXPECT_EQ(DriverName("no number"), "");
  CaptureDeviceFields fields;
  ASSERT_EQ(ParseCaptureDevice("21. DirectShow Device: Cam: 2", fields), CaptureDeviceParse::Ok);
  // Only the first colon separates type and detail; later ones belong to the detail.
  EXPECT_EQ(fields.detail, "Cam: 2");
  // 0x6 has bits 1 and 2 set, and the bit numbers are the entries.
  EXPECT_EQ(DriverSettingsEntries(0x6), (std::vector<int>{1, 2}));
  EXPECT_EQ(DriverSettingsEntries(0x80000001u), (std::vector<int>{})) << "bits 0 and 31 are not entries";
}

TEST(VideoSettingsValuesTest, LoadTakesDeviceDefaultsAndSaveWritesTheRegistry) {
  CRegKeyTree store;
  OpenStore(store);
  VideoSource source{"MediaSource1\\Source0", 21, 1, false, 0};
  VideoSettingsValues values;
  // Even when loading fails, the values hold usable defaults, such as one connection.
  EXPECT_FALSE(LoadVideoSettings(store, source, 128, values)) << "no key: nothing loaded";
  EXPECT_EQ(values.maxConnections, 1);
  EXPECT_FALSE(SaveVideoSettings(store, VideoSource{}, values));

  store.SetDword(source.nodeKey.c_str(), "Period", 40);
  // The device defaults sit in a key named after the device number, 21 here. The limit is stored
  // as text and still loads as the number 9.
  store.SetString("CapDevice21", "Max Connections", "9");
  ASSERT_TRUE(LoadVideoSettings(store, source, 128, values));
  // Compression and viewing time are in neither key, so these are the built-in defaults. The frame
  // rate is 1000 / 40 = 25.
  EXPECT_EQ(values.compression, 65);
  EXPECT_EQ(values.maxConnections, 9);
  EXPECT_EQ(values.maxViewingTime, 30);
  EXPECT_EQ(values.frameRate, 25);

  values.frameRate = 10;
  values.fullFrame = 1;
  ASSERT_TRUE(SaveVideoSettings(store, source, values));
  EXPECT_EQ(store.GetDwordDefault(source.nodeKey.c_str(), "Period", 0), 100u);
  // The 9 came from the device's key; saving writes it into the source's own key.
  EXPECT_EQ(store.GetDwordDefault(source.nodeKey.c_str(), "Max Connections", 0), 9u);
  EXPECT_EQ(store.GetDwordDefault(source.nodeKey.c_str(), "Full Frame", 0), 1u);
  EXPECT_EQ(store.GetStringDefault(source.nodeKey.c_str(), "Window", "none"), "none") << "not a screen source";
}

// A capture window on its own thread that answers GET_PARAM and records SET_PARAM with the
// registry's "Window" as it stood when the message came.
TEST(VideoSettingsValuesTest, ScreenSourceTellsTheCaptureProcessAfterWriting) {
  CRegKeyTree store;
  OpenStore(store);
  const std::string nodeKey = "MediaSource2\\Source1";
  // Only six numbers, so the output is taken to have the captured size, which is checked after
  // loading.
  store.SetString(nodeKey.c_str(), "Window", "0 0 320 240 320 240");

  // Guards seen, which the window's thread fills while the test's thread polls its size.
  std::mutex lock;
  std::vector<std::string> seen;
  platform::HWND window = 0;
  // Hands the window's handle to the test, which waits in get() until the window exists.
  std::promise<platform::HWND> created;
  std::atomic<bool> quit{false};
  // The window is created, served and destroyed on this one thread, since a window's messages go
  // to the thread that created it.
  std::thread thread([&] {
    CRegKeyTree reader;
    reader.OpenRoot(kRoot.c_str(), platform::KEY_READ);
    const platform::HWND hwnd = platform::CreateWindow(
        "TestCapture", "capture", [&](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
          if (m == WM_TAMREL_GET_PARAM) return w == 4 ? 7 : w == 3 ? 150 : 0;
          if (m == WM_TAMREL_SET_PARAM) {
            // The root is opened anew for each message, so that the text recorded is the one in
            // the registry at that moment.
            reader.ForgetSubkey(nullptr);
            reader.OpenRoot(kRoot.c_str(), platform::KEY_READ);
            std::lock_guard guard(lock);
            seen.push_back(std::to_string(w) + ":" + std::to_string(l) + " " +
                           reader.GetStringDefault(nodeKey.c_str(), "Window", ""));
            return 0;
          }
          return platform::DefWindowProc(h, m, w, l);
        });
    created.set_value(hwnd);
    // Polls instead of waiting for a message, so that quit is noticed even when none arrives.
    while (!quit) {
      platform::MSG msg;
      while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    platform::DestroyWindow(hwnd);
  });
  window = created.get_future().get();

  VideoSource source{nodeKey, 12, 2, true, window};
  VideoSettingsValues values;
  ASSERT_TRUE(LoadVideoSettings(store, source, 128, values));
  EXPECT_EQ(values.precapture, 7);
  EXPECT_EQ(values.switchingDelay, 150);
  EXPECT_TRUE(values.window.outputCapturedSize);

  values.window = ParseWindowText("8 9 640 480 640 480 0");
  // This and the next value are out of range on purpose. Saving corrects them in the caller's
  // values too, to 0 and to the upper limit of 10000 ms.
  values.precapture = -5;
  values.switchingDelay = 1 << 30;
  ASSERT_TRUE(SaveVideoSettings(store, source, values));
  EXPECT_EQ(values.precapture, 0);
  EXPECT_EQ(values.switchingDelay, kMaxSwitchingDelayMs);
  // The messages may arrive after the save has returned, so wait up to 1000 * 10 ms, about ten
  // seconds. The inner block drops the lock before sleeping, so the window's thread can add
  // entries.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard guard(lock);
      if (seen.size() >= 4) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Must come before join, or the thread's loop would not end. After join, seen can be read
  // without the lock.
  quit = true;
  thread.join();
  // The same new text is expected with all four messages, which shows that the registry was
  // written before the first was handled.
  const std::string w = "8 9 640 480 640 480 0";
  // Input 2 is the capture process's source 1.
  EXPECT_EQ(seen, (std::vector<std::string>{"4:0 " + w, "3:10000 " + w, "5:0 " + w, "9:1 " + w}));
}

}  // namespace
