// A remote viewer watches the webcast in a browser: tamrel with a screen source and its web
// server; headless Chromium opens the index and the camera's page, whose pictures are the frame
// programs' live streams. The screenshots show the screen's pixels and change between two; the
// capture program lists the viewer while it watches and forgets it after; with "Max
// Connections" 1 a second viewer gets the busy picture. A network camera webcast beside the
// screen shows its own picture on its page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "Loopback.h"
#include "common/CaptureWindowMessages.h"
#include "common/ConnectionTable.h"
#include "common/JpegImage.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/tests/JpegTestSupport.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

// Headless Chromium on a page of the web server, its screenshot taken after `waitMs` (the
// page's pictures are streams, which never end loading). Runs in the background.
tamrel::testing::Process StartChromium(int port, const std::string& path, const fs::path& png) {
  const std::string chromium = tamrel::testing::FindExecutable("chromium");
  const fs::path profile = tamrel::testing::MakeTempDir("chromium");
  fs::remove(png);
  return tamrel::testing::SpawnProgram(
      {"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>&1", (profile / "output").string(), chromium, "--headless", "--no-sandbox",
       "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update",
       "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + profile.string(), "--window-size=900,700",
       "--timeout=" + std::to_string(tamrel::testing::ScaledMs(6000)), "--screenshot=" + png.string(),
       "http://127.0.0.1:" + std::to_string(port) + path});
}

// A PNG as RGB pixels (through a JPEG of it); empty when it cannot be read.
platform::Image ReadPng(const fs::path& png) {
  platform::Image image;
  const fs::path jpg = tamrel::testing::MakeTempDir("shot") / "shot.jpg";
  auto run = tamrel::testing::SpawnProgram({tamrel::testing::FindExecutable("convert"), png.string(), "-quality", "95", jpg.string()});
  if (run.Wait(tamrel::testing::ScaledMs(20000)) != 0) return image;
  const std::string bytes = tamrel::testing::ReadFile(jpg);
  DecodeJpegToImage(bytes.data(), bytes.size(), &image, 0, 0);
  return image;
}

// Pixels within 24 of each channel of `rgb` (0xRRGGBB).
int PixelsOfColour(const platform::Image& image, long rgb) {
  int count = 0;
  for (int y = 0; y < image.Height() && image.Channels() == 3; ++y) {
    for (int x = 0; x < image.Width() * 3; x += 3) {
      const std::uint8_t* p = image.Row(y) + x;
      if (std::abs(p[0] - (rgb >> 16 & 0xFF)) <= 24 && std::abs(p[1] - (rgb >> 8 & 0xFF)) <= 24 &&
          std::abs(p[2] - (rgb & 0xFF)) <= 24)
        ++count;
    }
  }
  return count;
}

// How many of 4096 colour boxes a picture shows: the screen's picture many, the broken-picture
// icon or the no-picture image few.
int ColourBoxes(const platform::Image& image) {
  std::vector<bool> seen(4096);
  int boxes = 0;
  for (int y = 0; y < image.Height() && image.Channels() == 3; ++y) {
    const std::uint8_t* row = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      const std::uint8_t* p = row + x * 3;
      const std::size_t box = static_cast<std::size_t>((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
      if (!seen[box]) {
        seen[box] = true;
        ++boxes;
      }
    }
  }
  return boxes;
}

// Pixels that differ clearly between two pictures of one size.
int DifferentPixels(const platform::Image& a, const platform::Image& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Channels() != 3 || b.Channels() != 3) return -1;
  int different = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width() * 3; x += 3) {
      if (std::abs(a.Row(y)[x] - b.Row(y)[x]) + std::abs(a.Row(y)[x + 1] - b.Row(y)[x + 1]) > 120) ++different;
    }
  }
  return different;
}

// A viewer that opens a stream and reads nothing more than the kernel takes in: it holds its
// place until the descriptor is closed; -1 when it cannot connect.
int HoldStream(int port, const std::string& path) { return tamrel::testing::OpenHttpGet(port, path); }

// Viewers of the screen device in the connection table (their slots carry the device number).
int ViewerSlots() {
  CConnectionTable table;
  if (!table.Init(CConnectionTable::kReadOnly, 0, 0) || !table.Lock()) return -1;
  int used = 0;
  for (int i = 1; i <= kConnectionLastSlot; ++i) {
    ConnectionSlot slot;
    if (table.ReadSlot(i, slot) && slot.used && slot.address == static_cast<platform::DWORD>(Journey::kScreenDevice)) ++used;
  }
  table.Unlock();
  return used;
}

TEST(FrameProgramsJourney, ChromiumWatchesTheScreenAndTheCaptureProgramListsItsViewer) {
  if (tamrel::testing::FindExecutable("chromium").empty()) GTEST_SKIP() << "chromium is not installed";
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const int port = suite.UseWebServer();
  ASSERT_NE(port, 0);
  suite.AddScreenSource();
  suite.Store().SetDword("MediaSource1\\Source0", "Max Connections", 1);
  // Not the first start: nothing webcasts until the user starts it.
  suite.Store().SetDword("Manager", "Setup", 1);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  platform::HWND capture = 0;
  ASSERT_TRUE(WaitUntil([&] { return (capture = suite.CaptureWindow(Journey::kScreenDevice)) != 0; }, Journey::kWaitMs))
      << suite.Log();
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
  ASSERT_TRUE(WaitUntil([&] { return WebcastInput(suite) != 0; }, Journey::kWaitMs));
  ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, "/index.html").status == 200; }, Journey::kWaitMs))
      << suite.Log();
  // The pages name the screen's picture once the webcast has been written into them.
  const fs::path web = suite.InstallFolder() / "webcast";
  ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::ReadFile(web / "index.html").find("nph-still.exe") != std::string::npos; },
                        Journey::kWaitMs))
      << tamrel::testing::ReadFile(web / "index.html");
  std::string cameraPage, listing;
  for (const auto& entry : fs::recursive_directory_iterator(web)) {
    listing += entry.path().string() + "\n";
    const std::string name = entry.path().filename().string();
    if (name != "index.html" && entry.path().extension() == ".html" &&
        tamrel::testing::ReadFile(entry.path()).find("nph-still.exe?-") != std::string::npos) {
      cameraPage = "/" + fs::relative(entry.path(), web).string();
    }
  }
  ASSERT_FALSE(cameraPage.empty()) << "no camera page:\n" << listing;
  const auto clients = [&] { return platform::SendMessage(capture, WM_CAPTURE_CLIENT_COUNT, 0, 0); };
  const platform::LRESULT before = clients();

  const fs::path shots = "/tmp/shots/journey";
  fs::create_directories(shots);
  const fs::path first = shots / "FrameProgramsJourney-index.png";
  {
    auto chromium = StartChromium(port, "/index.html", first);
    // While the page is open, the capture program has the viewer, and the table its slot.
    ASSERT_TRUE(WaitUntil([&] { return clients() == before + 1 && ViewerSlots() == 1; }, Journey::kWaitMs)) << suite.Log();
    EXPECT_FALSE(suite.Screenshot("while-watching").empty());
    EXPECT_EQ(chromium.Wait(Journey::kWaitMs * 2), 0);
  }
  // Gone with the browser.
  EXPECT_TRUE(WaitUntil([&] { return clients() == before && ViewerSlots() == 0; }, Journey::kWaitMs));

  // The input admits one viewer: while one watches, the next gets the busy picture.
  {
    const int held = HoldStream(port, "/cgi/nph-still.exe?-device+12+-video+0");
    ASSERT_GE(held, 0);
    ASSERT_TRUE(WaitUntil([&] { return ViewerSlots() == 1; }, Journey::kWaitMs));
    const tamrel::testing::HttpReply busy = tamrel::testing::HttpGet(port, "/cgi/nph-still.exe?-dev+12+-vid+0");
    ::close(held);
    ASSERT_EQ(busy.status, 200);
    platform::Image picture;
    ASSERT_GT(DecodeJpegToImage(busy.body.data(), busy.body.size(), &picture, 0, 0), 0u);
    EXPECT_EQ(picture.Width(), 240);
    EXPECT_EQ(picture.Height(), 180);
  }
  EXPECT_TRUE(WaitUntil([&] { return clients() == before && ViewerSlots() == 0; }, Journey::kWaitMs));

  // The camera's own page, again and again: the moving square moves between two of them. It
  // passes behind the console's window at times, and a viewer paced to its share of the
  // bandwidth may be shown the same picture twice, so each shot is set against every one before.
  const platform::Image index = ReadPng(first);
  EXPECT_GT(ColourBoxes(index), 40);
  std::vector<platform::Image> pages;
  int changed = 0;
  for (int shot = 0; shot < 8 && changed <= 500; ++shot) {
    const fs::path png = shots / ("FrameProgramsJourney-camera-page-" + std::to_string(shot) + ".png");
    auto chromium = StartChromium(port, cameraPage, png);
    EXPECT_EQ(chromium.Wait(Journey::kWaitMs * 2), 0);
    platform::Image later = ReadPng(png);
    EXPECT_GT(ColourBoxes(later), 40);
    for (const platform::Image& earlier : pages) changed = std::max(changed, DifferentPixels(earlier, later));
    pages.push_back(std::move(later));
  }
  EXPECT_GT(changed, 500);
  EXPECT_TRUE(WaitUntil([&] { return clients() == before && ViewerSlots() == 0; }, Journey::kWaitMs));
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// A network camera webcast beside the screen: its own page shows the camera's picture (a solid
// colour no other picture of the suite has), not the no-picture image.
TEST(FrameProgramsJourney, ChromiumWatchesANetworkCameraBesideTheScreen) {
  if (tamrel::testing::FindExecutable("chromium").empty()) GTEST_SKIP() << "chromium is not installed";
  constexpr long kCameraColour = 0x2CB45A;
  const fs::path frame = tamrel::testing::SolidCameraFrame(kCameraColour);

  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const int port = suite.UseWebServer();
  ASSERT_NE(port, 0);
  suite.AddScreenSource();
  ASSERT_TRUE(suite.AddCameraSource(2, "Porch", "/video", {"--frames", frame.string()})) << suite.Error();
  suite.Store().SetDword("Manager", "Setup", 1);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kCameraDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
  ASSERT_TRUE(WaitUntil([&] { return WebcastInput(suite) != 0; }, Journey::kWaitMs));

  // The camera's page, once the webcast has been written into the pages.
  const fs::path web = suite.InstallFolder() / "webcast";
  std::string cameraPage, listing;
  ASSERT_TRUE(WaitUntil([&] {
    listing.clear();
    for (const auto& entry : fs::recursive_directory_iterator(web)) {
      listing += entry.path().string() + "\n";
      const std::string text = entry.path().extension() == ".html" ? tamrel::testing::ReadFile(entry.path()) : "";
      if (entry.path().filename() != "index.html" && text.find("nph-still.exe?-device+31+") != std::string::npos)
        cameraPage = "/" + fs::relative(entry.path(), web).string();
    }
    return !cameraPage.empty();
  }, Journey::kWaitMs)) << "no page of device 31:\n" << listing;
  ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, cameraPage).status == 200; }, Journey::kWaitMs))
      << suite.Log();

  const fs::path png = "/tmp/shots/journey/FrameProgramsJourney-network-camera-page.png";
  fs::create_directories(png.parent_path());
  auto chromium = StartChromium(port, cameraPage, png);
  EXPECT_EQ(chromium.Wait(Journey::kWaitMs * 2), 0);
  const platform::Image page = ReadPng(png);
  // Most of the 320 x 240 picture is the camera's colour.
  EXPECT_GT(PixelsOfColour(page, kCameraColour), 320 * 240 / 2) << cameraPage << "\n" << suite.Log();
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
