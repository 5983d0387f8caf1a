// Live video as remote viewers get it: tamrel webcasting a network camera of 15 frames/s through
// its web server, and viewers reading the camera's stream as the pages' pictures do. Twenty
// viewers each get the camera's rate for a minute; a viewer moving from the index to the camera's
// page, or reloading it, at "Max Connections" 1 sees the camera, not the busy picture; a viewer
// that stops reading gives its place to the next within 15 s; a lowered budget holds at the
// viewers' sockets; "Max Viewing Time" ends a stream; "Output BW" makes the pictures grey.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "Journey.h"
#include "Loopback.h"
#include "StreamViewers.h"
#include "common/ConnectionTable.h"
#include "platform/bus/Bus.h"
#include "platform/imaging/tests/JpegTestSupport.h"

namespace live_video {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::PictureKind;
using tamrel::testing::ScaledMs;
using tamrel::testing::StreamViewer;
using tamrel::testing::StreamViewers;
using tamrel::testing::WaitUntil;

// The camera's rate, and the least a viewer must get of it on a busy machine (less in the
// sanitizer builds, whose programs take several times the processor time).
constexpr double kCameraRate = 15;
constexpr double kLeastRate = 0.8 * kCameraRate / tamrel::testing::kTimeScale;
// The camera's input as its page streams it.
const std::string kStream = "/cgi/nph-still.exe?-device+31+-video+0";
// The camera's input as one picture.
const std::string kStill = "/cgi/nph-still.exe?-dev+31+-vid+0";
// The camera's settings, as the Video Settings sheet stores them.
const char* const kCameraNode = "MediaSource1\\Source0";

// The camera's picture: 640 x 480, colours across it and a fine texture, about the size of a
// real camera's JPEG (a smooth picture would be a few kilobytes, and no budget would bind).
fs::path CameraFrame() {
  constexpr int kWidth = 640, kHeight = 480;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int grain = static_cast<int>(noise >> 27) - 16;
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / (kWidth - 1) + grain, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / (kHeight - 1) + grain, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(255 - x * 255 / (kWidth - 1) + grain, 0, 255));
    }
  }
  const auto jpeg = platform::testing::EncodeJpeg(rgb, kWidth, kHeight, TJPF_RGB, TJSAMP_420);
  const fs::path file = tamrel::testing::MakeTempDir("camera") / "camera.jpg";
  tamrel::testing::WriteFile(file, std::string(jpeg.begin(), jpeg.end()));
  return file;
}

// Viewers of the camera's device in the connection table; -1 when it cannot be read.
int CameraSlots() {
  CConnectionTable table;
  if (!table.Init(CConnectionTable::kReadOnly, 0, 0) || !table.Lock()) return -1;
  int used = 0;
  for (int i = 1; i <= kConnectionLastSlot; ++i) {
    ConnectionSlot slot;
    if (table.ReadSlot(i, slot) && slot.used && slot.address == static_cast<platform::DWORD>(Journey::kCameraDevice)) ++used;
  }
  table.Unlock();
  return used;
}

// The camera's slots in the connection table as "granted/measured" kbit/s, for messages.
std::string CameraGrants() {
  CConnectionTable table;
  if (!table.Init(CConnectionTable::kReadOnly, 0, 0) || !table.Lock()) return "no table";
  std::string grants;
  for (int i = 1; i <= kConnectionLastSlot; ++i) {
    ConnectionSlot slot;
    if (table.ReadSlot(i, slot) && slot.used && slot.address == static_cast<platform::DWORD>(Journey::kCameraDevice))
      grants += " " + std::to_string(slot.granted) + "/" + std::to_string(slot.measured);
  }
  table.Unlock();
  return grants;
}

// True when one picture of the input is the camera's (not a stand-in of 240 x 180).
bool StillShowsCamera(int port) {
  const tamrel::testing::HttpReply reply = tamrel::testing::HttpGet(port, kStill);
  if (reply.status != 200) return false;
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  const bool read = decoder && tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(reply.body.data()),
                                                   reply.body.size(), &width, &height, &subsampling, &colourspace) == 0;
  if (decoder) tjDestroy(decoder);
  return read && width > 0 && !(width == 240 && height == 180);
}

// The suite webcasting media source 1, a network camera of 15 frames/s, with the source's
// settings `values` ("Max Connections", ...) and the installation's own otherwise; the web
// server's port once a picture of the camera has come through it and no viewer holds a place.
// `webcast`: values of the installation's "Webcast" key (the budget), stored before the start.
int StartWebcastingCamera(Journey& suite, const std::vector<std::pair<const char*, platform::DWORD>>& values,
                          const std::vector<std::pair<const char*, platform::DWORD>>& webcast = {}) {
  if (!suite.Install()) {
    ADD_FAILURE() << suite.Error();
    return 0;
  }
  const int port = suite.UseWebServer();
  const std::string camera = "/video?rate=" + std::to_string(static_cast<int>(kCameraRate));
  if (port == 0 || !suite.AddCameraSource(1, "Porch", camera, {"--frames", CameraFrame().string()})) {
    ADD_FAILURE() << "no web server or camera: " << suite.Error();
    return 0;
  }
  for (const auto& [name, value] : values) suite.Store().SetDword(kCameraNode, name, value);
  for (const auto& [name, value] : webcast) suite.Store().SetDword("Webcast", name, value);
  // Not the first start: the webcast goes on when the user starts it.
  suite.Store().SetDword("Manager", "Setup", 1);
  if (!suite.StartTamrel()) {
    ADD_FAILURE() << suite.Error();
    return 0;
  }
  if (!WaitUntil([&] { return suite.CaptureWindow(Journey::kCameraDevice) != 0; }, Journey::kWaitMs) ||
      !platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0) ||
      !WaitUntil([&] { return WebcastInput(suite) != 0; }, Journey::kWaitMs)) {
    ADD_FAILURE() << "the camera is not webcast\n" << suite.Log();
    return 0;
  }
  if (!WaitUntil([&] { return StillShowsCamera(port); }, Journey::kWaitMs)) {
    const tamrel::testing::HttpReply still = tamrel::testing::HttpGet(port, kStill);
    ADD_FAILURE() << "no picture of the camera through the web server: " << still.status << ", " << still.body.size()
                  << " bytes\n"
                  << suite.Log();
    return 0;
  }
  if (!WaitUntil([&] { return CameraSlots() == 0; }, Journey::kWaitMs)) {
    ADD_FAILURE() << "the still's place is still held: " << CameraSlots() << " places\n" << suite.Log();
    return 0;
  }
  return port;
}

// A viewer's rate within [from, to), first picture, pictures of each kind and end, for failure
// messages.
std::string Line(const StreamViewer& v, double from, double to) {
  std::ostringstream out;
  out.precision(3);
  out << v.CameraRate(from, to) << " frames/s";
  for (const auto& [kind, name] : {std::pair{PictureKind::kCamera, "camera"}, std::pair{PictureKind::kBusy, "busy"}}) {
    if (v.First(kind) >= 0) out << "; first " << name << " picture at " << v.First(kind) - v.openedAt << " s";
  }
  out << "; " << v.Count(PictureKind::kCamera) << " camera, " << v.Count(PictureKind::kBusy) << " busy, "
      << v.Count(PictureKind::kNoPicture) << " no-picture pictures, " << v.bytes << " bytes; ";
  if (v.endedAt >= 0) {
    out << "ended at " << v.endedAt - v.openedAt << " s";
  } else {
    out << (v.closed ? "closed" : "open");
  }
  return out.str();
}

std::string Describe(const std::vector<StreamViewer>& viewers, double from, double to) {
  std::string text;
  for (std::size_t i = 0; i < viewers.size(); ++i)
    text += "viewer " + std::to_string(i) + ": " + Line(viewers[i], from, to) + "\n";
  return text;
}

// The camera's picture on a page of the webcast, as the browser asks for it; empty when the page
// has none.
std::string CameraPictureOf(const fs::path& web, const std::string& page) {
  const std::string text = tamrel::testing::ReadFile(web / page.substr(1));
  for (std::size_t at = text.find("src=\""); at != std::string::npos; at = text.find("src=\"", at + 5)) {
    const std::size_t close = text.find('"', at + 5);
    if (close == std::string::npos) break;
    std::string source = text.substr(at + 5, close - at - 5);
    if (source.find("nph-still.exe?-device+31+") == std::string::npos) continue;
    if (source.rfind("http://", 0) == 0) source = source.substr(source.find('/', 7));
    if (source.front() != '/') source = (fs::path(page).parent_path() / source).lexically_normal().string();
    return source;
  }
  return {};
}

// The page of the camera (not the index) that shows its picture; empty when none does (yet).
std::string CameraPage(const fs::path& web) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(web, error)) {
    const std::string page = "/" + fs::relative(entry.path(), web).string();
    if (entry.path().extension() == ".html" && entry.path().filename() != "index.html" && !CameraPictureOf(web, page).empty())
      return page;
  }
  return {};
}

bool HasCameraPicture(const std::vector<StreamViewer>& all, int viewer, int pictures = 1) {
  const StreamViewer& v = all[static_cast<std::size_t>(viewer)];
  return v.Count(PictureKind::kCamera) >= pictures || !v.Streaming();
}


// Twenty viewers of one camera for a minute, the installation's bandwidth as it is laid out: each
// gets the camera's rate and none is cut.
TEST(LiveVideoJourney, TwentyViewersEachGetTheCamerasRateForAMinute) {
  constexpr int kViewers = 20;
  constexpr double kSeconds = 60;
  Journey suite;
  // The source admits the twenty; nothing else is set.
  const int port = StartWebcastingCamera(suite, {{"Max Connections", kViewers}});
  ASSERT_NE(port, 0);
  StreamViewers viewers(port);
  for (int i = 0; i < kViewers; ++i) ASSERT_GE(viewers.Open(kStream), 0);
  const bool started = viewers.WaitFor(
      [](const std::vector<StreamViewer>& all) {
        return std::all_of(all.begin(), all.end(),
                           [](const StreamViewer& v) { return v.Count(PictureKind::kCamera) > 0 || !v.Streaming(); });
      },
      Journey::kWaitMs);
  const double from = viewers.Now();
  // The minute, or until every stream has ended.
  viewers.WaitFor(
      [](const std::vector<StreamViewer>& all) {
        return std::none_of(all.begin(), all.end(), [](const StreamViewer& v) { return v.Streaming(); });
      },
      static_cast<int>(kSeconds * 1000));
  const double to = viewers.Now();
  std::vector<StreamViewer> all;
  for (int i = 0; i < kViewers; ++i) all.push_back(viewers.Viewer(i));
  std::cout << "over " << to - from << " s:\n" << Describe(all, from, to);
  EXPECT_TRUE(started);
  for (int i = 0; i < kViewers; ++i) {
    const StreamViewer& v = all[static_cast<std::size_t>(i)];
    const std::string line = "viewer " + std::to_string(i) + ": " + Line(v, from, to);
    EXPECT_TRUE(v.Streaming()) << line;
    EXPECT_EQ(v.Count(PictureKind::kBusy) + v.Count(PictureKind::kNoPicture), 0) << line;
    EXPECT_GE(v.CameraRate(from, to), kLeastRate) << line;
  }
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// One viewer at "Max Connections" 1 goes from the index to the camera's page and reloads it, as a
// browser does: the old page's picture closes as the new page's opens. Each new picture shows the
// camera, never the busy picture.
TEST(LiveVideoJourney, APageChangeAndAReloadAtOneConnectionShowTheCamera) {
  Journey suite;
  const int port = StartWebcastingCamera(suite, {{"Max Connections", 1}});
  ASSERT_NE(port, 0);
  const fs::path web = suite.InstallFolder() / "webcast";
  std::string page;
  ASSERT_TRUE(WaitUntil([&] { return !(page = CameraPage(web)).empty() && !CameraPictureOf(web, "/index.html").empty(); },
                        Journey::kWaitMs))
      << tamrel::testing::ReadFile(web / "index.html");
  const std::string indexPicture = CameraPictureOf(web, "/index.html");
  const std::string pagePicture = CameraPictureOf(web, page);

  StreamViewers viewers(port);
  int shown = viewers.Open(indexPicture);
  ASSERT_TRUE(viewers.WaitFor([&](const auto& all) { return HasCameraPicture(all, shown, 3); }, Journey::kWaitMs));
  ASSERT_TRUE(viewers.Viewer(shown).Streaming()) << indexPicture << "\n" << Line(viewers.Viewer(shown), 0, viewers.Now());
  // The page change, then the reload: the new page comes while the old one shows, then the old
  // page's picture goes and the new page's picture is asked for.
  for (const char* step : {"page change", "reload"}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(tamrel::testing::HttpGet(port, page).status, 200);
    viewers.Close(shown);
    shown = viewers.Open(pagePicture);
    ASSERT_GE(shown, 0);
    viewers.WaitFor([&](const auto& all) { return HasCameraPicture(all, shown, 3); }, Journey::kWaitMs);
    const StreamViewer v = viewers.Viewer(shown);
    const std::string report = Line(v, v.openedAt, viewers.Now());
    EXPECT_GE(v.Count(PictureKind::kCamera), 3) << report;
    EXPECT_EQ(v.Count(PictureKind::kBusy), 0) << report;
    EXPECT_EQ(v.Count(PictureKind::kNoPicture), 0) << report;
    EXPECT_TRUE(v.Streaming()) << report;
  }
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// A viewer that stops reading (a laptop put to sleep) at "Max Connections" 1: within 15 s its place
// is free and the next viewer gets the camera. The next viewer reads on while its stream stays
// open, and asks again a second after a stream that ended, as a user who got the busy picture
// reloads the page.
TEST(LiveVideoJourney, AViewerThatStopsReadingGivesItsPlaceToTheNextWithin15Seconds) {
  Journey suite;
  const int port = StartWebcastingCamera(suite, {{"Max Connections", 1}});
  ASSERT_NE(port, 0);
  StreamViewers viewers(port);
  const int idle = viewers.Open(kStream, 4096);
  ASSERT_TRUE(viewers.WaitFor([&](const auto& all) { return HasCameraPicture(all, idle, 3); }, Journey::kWaitMs));
  viewers.StopReading(idle);
  const double stopped = viewers.Now();
  int next = viewers.Open(kStream);
  int asked = 1;
  double camera = -1;
  WaitUntil(
      [&] {
        const StreamViewer v = viewers.Viewer(next);
        if (v.Count(PictureKind::kCamera) > 0) {
          camera = v.First(PictureKind::kCamera);
          return true;
        }
        if (!v.Streaming() && viewers.Now() - v.endedAt > 1) {
          viewers.Close(next);
          next = viewers.Open(kStream);
          ++asked;
        }
        return false;
      },
      ScaledMs(40000));
  const std::string report = Describe({viewers.Viewer(idle), viewers.Viewer(next)}, stopped, viewers.Now());
  ASSERT_GE(camera, 0) << "no camera for the next viewer within 40 s, asked " << asked << " times\n" << report;
  EXPECT_LE(camera - stopped, 15.0) << "asked " << asked << " times\n" << report;
  std::cout << "the next viewer got the camera " << camera - stopped << " s after the first stopped reading, asked " << asked
            << " times\n";
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// A budget the operator lowered to 2,000 kbit/s ("Used Bandwidth", as the Web Services page's Apply
// stores it; here before the start, which makes it the connection table's budget), ten viewers:
// after the first seconds, the bytes all viewers receive over any 5 s are within 10 % of the
// budget, neither over nor under.
TEST(LiveVideoJourney, ALoweredBudgetHoldsAtTheViewersSockets) {
  constexpr int kViewers = 10;
  constexpr double kBudgetKbps = 2000;
  constexpr double kSeconds = 30;
  Journey suite;
  const int port = StartWebcastingCamera(suite, {{"Max Connections", kViewers}},
                                         {{"Used Bandwidth", static_cast<platform::DWORD>(kBudgetKbps)}});
  ASSERT_NE(port, 0);
  StreamViewers viewers(port);
  for (int i = 0; i < kViewers; ++i) ASSERT_GE(viewers.Open(kStream), 0);
  const auto all = [](auto test) {
    return [test](const std::vector<StreamViewer>& list) { return std::all_of(list.begin(), list.end(), test); };
  };
  EXPECT_TRUE(viewers.WaitFor(all([](const StreamViewer& v) { return v.Count(PictureKind::kCamera) > 0 || !v.Streaming(); }),
                              Journey::kWaitMs));
  const double from = viewers.Now() + 2;
  viewers.WaitFor(
      [&](const std::vector<StreamViewer>& each) {
        return viewers.Now() >= from + kSeconds || all([](const StreamViewer& v) { return !v.Streaming(); })(each);
      },
      static_cast<int>(kSeconds * 1000) + ScaledMs(5000));
  double least = 1e12, most = 0;
  std::ostringstream windows;
  for (double t = from; t + 5 <= from + kSeconds + 1e-9; t += 0.5) {
    const double kbps = static_cast<double>(viewers.BytesBetween(t, t + 5)) * 8 / 5 / 1000;
    least = std::min(least, kbps);
    most = std::max(most, kbps);
    windows << " " << static_cast<int>(kbps);
  }
  std::vector<StreamViewer> each;
  for (int i = 0; i < kViewers; ++i) each.push_back(viewers.Viewer(i));
  std::cout << "over 5 s: " << least << " to " << most << " kbit/s in all (every 0.5 s:" << windows.str()
            << "); the table's slots, granted/measured:" << CameraGrants() << "\n"
            << Describe(each, from, from + kSeconds);
  EXPECT_LE(most, kBudgetKbps * 1.1);
  EXPECT_GE(least, kBudgetKbps * 0.9);
  for (int i = 0; i < kViewers; ++i) {
    const StreamViewer& v = each[static_cast<std::size_t>(i)];
    EXPECT_TRUE(v.Streaming()) << "viewer " << i << ": " << Line(v, from, from + kSeconds);
  }
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// "Disconnect viewer after" 1 minute ("Max Viewing Time"): the stream ends at about 60 s, the
// viewer watching the camera up to then.
TEST(LiveVideoJourney, MaxViewingTimeOfOneMinuteEndsTheStream) {
  Journey suite;
  const int port = StartWebcastingCamera(suite, {{"Max Viewing Time", 1}});
  ASSERT_NE(port, 0);
  StreamViewers viewers(port);
  const int viewer = viewers.Open(kStream);
  ASSERT_TRUE(viewers.WaitFor([&](const auto& all) { return HasCameraPicture(all, viewer); }, Journey::kWaitMs));
  viewers.WaitFor([&](const auto& all) { return !all[static_cast<std::size_t>(viewer)].Streaming(); }, ScaledMs(80000));
  const StreamViewer v = viewers.Viewer(viewer);
  const std::string report = Line(v, v.openedAt, viewers.Now());
  ASSERT_FALSE(v.Streaming()) << "still served at " << viewers.Now() - v.openedAt << " s\n" << report;
  const double lasted = v.endedAt - v.openedAt;
  std::cout << "the stream lasted " << lasted << " s: " << report << "\n";
  EXPECT_GE(lasted, 55.0) << report;
  EXPECT_LE(lasted, 60.0 + ScaledMs(10000) / 1000.0) << report;
  EXPECT_GT(v.CameraRate(v.endedAt - 10, v.endedAt), 0) << "no pictures before the end\n" << report;
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// "Transmit black and white video" ("Output BW") on a colourful camera: with 1 every picture of
// the stream is grey (one component, or red, green and blue the same), with 0 every one is in
// colour.
class OutputBwJourney : public ::testing::TestWithParam<platform::DWORD> {};

TEST_P(OutputBwJourney, TheSourcesSettingMakesThePicturesGreyOrColour) {
  const bool grey = GetParam() != 0;
  Journey suite;
  const int port = StartWebcastingCamera(suite, {{"Output BW", GetParam()}});
  ASSERT_NE(port, 0);
  StreamViewers viewers(port, true);
  const int viewer = viewers.Open(kStream);
  viewers.WaitFor([&](const auto& all) { return HasCameraPicture(all, viewer, 10); }, Journey::kWaitMs);
  const StreamViewer v = viewers.Viewer(viewer);
  ASSERT_GE(v.Count(PictureKind::kCamera), 10) << Line(v, v.openedAt, viewers.Now());
  int coloured = 0, spread = 0;
  for (const tamrel::testing::StreamPart& part : v.parts) {
    if (part.kind != PictureKind::kCamera) continue;
    spread = std::max(spread, part.colourSpread);
    if (part.colourSpread > 8) ++coloured;
  }
  std::cout << coloured << " of " << v.Count(PictureKind::kCamera) << " pictures in colour; channels apart by up to " << spread
            << "\n";
  EXPECT_EQ(coloured, grey ? 0 : v.Count(PictureKind::kCamera));
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

INSTANTIATE_TEST_SUITE_P(LiveVideoJourney, OutputBwJourney, ::testing::Values(1u, 0u),
                         [](const auto& value) { return value.param ? std::string("BlackAndWhite") : std::string("Colour"); });

}  // namespace live_video
