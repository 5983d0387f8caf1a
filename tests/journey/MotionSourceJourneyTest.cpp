// A motion profile whose source's capture program dies, as a user meets it: the detector's window
// says that the source is not running instead of holding the last picture, and once the user
// starts the source again the profile watches it again on its own, still running. On the screen
// and on a network camera; killed, or ended. A network camera that stalls or goes away while the
// capture program runs is not shown as live either, and its next frame brings the picture back;
// a "Separator" stored while a profile watches the camera is used after Stop and Start Webcast.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Journey.h"
#include "capture/netcam/tests/NetCamTestSupport.h"
#include "common/SilentSource.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/imaging/tests/JpegTestSupport.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::WebcastInput;
using tamrel::testing::ScaledMs;
using tamrel::testing::WaitUntil;

constexpr char kTitle[] = "Motion Detection - Desk watch";
// The detector's window is moved here, clear of the captured part of the screen.
constexpr int kWindowX = 720, kWindowY = 60;
// The preview (the 320 x 240 frames of the source) inside the window's frame.
constexpr int kPreviewX = 11, kPreviewY = 58, kPreviewWidth = 320, kPreviewHeight = 240;
constexpr long kFieldColour = 0x14285A;  // the moving picture's dark field

// What the preview shows: its most frequent colour and that colour's share.
struct PreviewLook {
  long dominant = -1;
  double share = 0;
  std::vector<long> pixels;
};

struct WatchedSource {
  const char* name;
  bool camera;  // the fake network camera (its one picture), else the screen (a moving picture)
  bool ends;    // the capture program ends by itself, else it is killed
};
void PrintTo(const WatchedSource& source, std::ostream* out) { *out << source.name; }

// The fake camera's picture (PatternRgb), or its negative, as a JPEG file.
std::string CameraJpeg(bool negative) {
  std::vector<std::uint8_t> rgb = platform::testing::PatternRgb(320, 240);
  if (negative) {
    for (auto& byte : rgb) byte = static_cast<std::uint8_t>(255 - byte);
  }
  const auto jpeg = platform::testing::EncodeJpeg(rgb, 320, 240, TJPF_RGB, TJSAMP_420);
  const auto file = tamrel::testing::MakeTempDir("camera") / (negative ? "negative.jpg" : "picture.jpg");
  tamrel::testing::WriteFile(file, std::string(jpeg.begin(), jpeg.end()));
  return file.string();
}

// The detector's window of a running profile, and what its preview shows.
class DetectorWindowJourney : public ::testing::Test {
 protected:
  // Waits for the detector, shows its window as the console's tile shows a running profile and
  // moves it clear of the captured part of the screen; false when that does not happen.
  bool ShowDetector() {
    if (!WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1; }, Journey::kWaitMs)) return false;
    const pid_t program = suite.ProcessesNamed("QuorMotDet")[0].pid;
    platform::HWND window = 0;
    if (!WaitUntil([&] { return (window = tamrel::testing::WindowOfProcess(program)) != 0; }, Journey::kWaitMs)) return false;
    platform::PostMessage(window, WM_TAMREL_WAKE, 0, 0);
    if (!WaitUntil([&] { return (detector = suite.XWindow(std::string("^") + kTitle + "$")) != 0; }, Journey::kWaitMs))
      return false;
    suite.Xdo("windowmove --sync " + std::to_string(detector) + " " + std::to_string(kWindowX) + " " +
              std::to_string(kWindowY));
    return true;
  }
  // The frame of the window's client area on the screen.
  std::pair<int, int> Origin(unsigned long window) {
    std::istringstream shell(suite.Xdo("getwindowgeometry --shell " + std::to_string(window)));
    int x = 0, y = 0;
    for (std::string line; std::getline(shell, line);) {
      if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    }
    return {x, y};
  }
  PreviewLook Look() {
    PreviewLook look;
    // On top first: without a window manager the console, shown later on a loaded machine,
    // can cover the preview.
    suite.Xdo("windowraise " + std::to_string(detector));
    const auto [x, y] = Origin(detector);
    look.pixels = suite.PixelsIn(x + kPreviewX, y + kPreviewY, kPreviewWidth, kPreviewHeight);
    std::map<long, int> counts;
    for (long colour : look.pixels) ++counts[colour];
    for (const auto& [colour, count] : counts) {
      if (look.share < count) {
        look.dominant = colour;
        look.share = count;
      }
    }
    if (!look.pixels.empty()) look.share /= static_cast<double>(look.pixels.size());
    return look;
  }
  // The preview shows the source's moving picture: its field, and a change within a second.
  bool Moving() {
    if (suite.XWindow(std::string("^") + kTitle + "$") != detector) return false;
    const PreviewLook first = Look();
    if (first.dominant != kFieldColour) return false;
    ::usleep(1000 * 1000);
    const PreviewLook second = Look();
    return second.dominant == kFieldColour && second.pixels != first.pixels;
  }
  // The preview shows the camera's picture: dark at its top left, red and green at its bottom
  // right; or its negative: light at its top left, dark at its bottom right.
  bool ShowsCamera(bool negative = false) {
    if (suite.XWindow(std::string("^") + kTitle + "$") != detector) return false;
    const PreviewLook look = Look();
    if (look.pixels.size() != static_cast<std::size_t>(kPreviewWidth * kPreviewHeight)) return false;
    long corner = look.pixels[static_cast<std::size_t>(8 * kPreviewWidth + 8)];
    long far = look.pixels[static_cast<std::size_t>((kPreviewHeight - 8) * kPreviewWidth + kPreviewWidth - 8)];
    if (negative) {
      corner ^= 0xFFFFFF;
      far ^= 0xFFFFFF;
    }
    return (corner >> 16) < 40 && ((corner >> 8) & 0xFF) < 40 && (far >> 16) > 200 && ((far >> 8) & 0xFF) > 180;
  }
  // The preview shows a plain black field with a line of text in its middle.
  bool SaysNoPicture() {
    if (suite.XWindow(std::string("^") + kTitle + "$") != detector) return false;
    const PreviewLook look = Look();
    if (look.dominant != 0 || look.share < 0.85) return false;
    int text = 0;
    for (int row = kPreviewHeight / 2 - 12; row < kPreviewHeight / 2 + 12; ++row)
      for (int column = 0; column < kPreviewWidth; ++column)
        if (look.pixels[static_cast<std::size_t>(row * kPreviewWidth + column)] != 0) ++text;
    return text > 50;
  }

  Journey suite;
  unsigned long detector = 0;
};

class MotionSourceJourney : public DetectorWindowJourney, public ::testing::WithParamInterface<WatchedSource> {
 protected:
  bool Live() { return GetParam().camera ? ShowsCamera() : Moving(); }
};

TEST_P(MotionSourceJourney, ADetectorWhoseCaptureProgramIsGoneSaysSoAndWatchesAgainOnceTheSourceIsStarted) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const int device = GetParam().camera ? Journey::kCameraDevice : Journey::kScreenDevice;
  if (GetParam().camera) {
    ASSERT_TRUE(suite.AddCameraSource(1, "Porch")) << suite.Error();
  } else {
    suite.AddScreenSource("0 0 640 480 320 240 1");
  }
  suite.Store().SetDword("Manager", "Setup", 1);
  suite.AddAutostartProfile("Desk watch", device);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("tmvidcap").size() == 1; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(ShowDetector()) << suite.Log();
  EXPECT_TRUE(WaitUntil([&] { return Live(); }, tamrel::testing::ScaledMs(15000))) << "no live picture before the kill";
  suite.Screenshot("01-watching");

  // The source's capture program dies, or ends (SIGTERM: its own orderly exit).
  const pid_t gone = suite.ProcessesNamed("tmvidcap").at(0).pid;
  ASSERT_EQ(::kill(gone, GetParam().ends ? SIGTERM : SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(device) == 0; }, Journey::kWaitMs));
  const bool said = WaitUntil([&] { return SaysNoPicture(); }, tamrel::testing::ScaledMs(5000));
  suite.Screenshot("02-source-gone");
  EXPECT_TRUE(said) << "the window kept its last picture (dominant colour " << std::hex << Look().dominant << ")";
  EXPECT_EQ(suite.ProcessesNamed("QuorMotDet").size(), 1u) << suite.Log();

  // The user starts the source again: a new capture program, and the profile watches it.
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(device) != 0; }, Journey::kWaitMs)) << suite.Log();
  EXPECT_NE(suite.ProcessesNamed("tmvidcap").at(0).pid, gone);
  const bool again = WaitUntil([&] { return Live(); }, tamrel::testing::ScaledMs(10000));
  suite.Screenshot("03-watching-again");
  EXPECT_TRUE(again) << "the profile did not take up the new capture program's frames";
  EXPECT_EQ(suite.ProcessesNamed("QuorMotDet").size(), 1u);

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

INSTANTIATE_TEST_SUITE_P(Sources, MotionSourceJourney,
                         ::testing::Values(WatchedSource{"Screen", false, false}, WatchedSource{"Camera", true, false},
                                           WatchedSource{"ScreenEnds", false, true}),
                         [](const ::testing::TestParamInfo<WatchedSource>& source) { return std::string(source.param.name); });

// A camera that stops sending (its server stopped, the connection kept) or goes away (its server
// gone) while its capture program runs: the detector's window says that the source gives no
// frames once the console's local view would, not at once, and the camera's next frame brings
// its picture back.
enum class Outage { Stalls, GoesAway };
void PrintTo(Outage outage, std::ostream* out) { *out << (outage == Outage::Stalls ? "stalls" : "goes away"); }
class CameraOutageJourney : public DetectorWindowJourney, public ::testing::WithParamInterface<Outage> {};

TEST_P(CameraOutageJourney, TheDetectorSaysTheCameraGivesNoFramesAndItsNextFrameBringsThePictureBack) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const std::string port = std::to_string(tamrel::testing::FreeTcpPort());
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch", "/video", {"--port", port})) << suite.Error();
  suite.Store().SetDword("Manager", "Setup", 1);
  suite.AddAutostartProfile("Desk watch", Journey::kCameraDevice);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("tmvidcap").size() == 1; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(ShowDetector()) << suite.Log();
  ASSERT_TRUE(WaitUntil([&] { return ShowsCamera(); }, ScaledMs(15000))) << "no live picture before the outage";
  const pid_t capture = suite.ProcessesNamed("tmvidcap").at(0).pid;

  const pid_t camera = suite.Camera().Pid();
  if (GetParam() == Outage::Stalls) {
    ASSERT_EQ(::kill(camera, SIGSTOP), 0);
  } else {
    suite.Camera().Stop();
  }
  const auto stopped = std::chrono::steady_clock::now();
  const bool said = WaitUntil([&] { return SaysNoPicture(); }, ScaledMs(kSilentSourceMs + 10000));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped).count();
  std::printf("the detector said there is no picture %lld ms after the camera stopped\n", static_cast<long long>(took));
  suite.Screenshot("01-camera-silent");
  EXPECT_TRUE(said) << "the detector kept the camera's last picture (dominant colour " << std::hex << Look().dominant
                    << ")";
  // A frame late by a moment is no outage: the picture stays as long as the local view's.
  EXPECT_GE(took, kSilentSourceMs - 1000);
  // The source's capture program runs on: it is the camera that gives nothing.
  ASSERT_EQ(suite.ProcessesNamed("tmvidcap").size(), 1u);
  EXPECT_EQ(suite.ProcessesNamed("tmvidcap").at(0).pid, capture);

  if (GetParam() == Outage::Stalls) {
    ASSERT_EQ(::kill(camera, SIGCONT), 0);
  } else {
    ASSERT_TRUE(suite.Camera().Start("netcam/netcam_fake.py", {"--frames", CameraJpeg(false), "--port", port}))
        << suite.Camera().Error();
  }
  const bool back = WaitUntil([&] { return ShowsCamera(); }, ScaledMs(20000));
  suite.Screenshot("02-camera-back");
  EXPECT_TRUE(back) << "the camera's picture did not come back";

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

INSTANTIATE_TEST_SUITE_P(Outages, CameraOutageJourney, ::testing::Values(Outage::Stalls, Outage::GoesAway),
                         [](const ::testing::TestParamInfo<Outage>& outage) {
                           return std::string(outage.param == Outage::Stalls ? "Stalls" : "GoesAway");
                         });

// A camera whose parts open with two texts in turn, the picture after one and its negative after
// the other: the stored "Separator" decides which the detector shows. Changed while a profile
// watches the camera, it is used once the user stops and starts the webcast.
TEST_F(DetectorWindowJourney, ASeparatorStoredWhileAProfileWatchesTheCameraIsUsedAfterStopAndStartWebcast) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.AddCameraSource(
      1, "Porch", "/video", {"--frames", CameraJpeg(false), CameraJpeg(true), "--separator", "==a==\\n", "==b==\\n"}))
      << suite.Error();
  const std::string source = Journey::ProductKey() + "\\MediaSource1\\Source0";
  netcamtest::SetText(source, "Separator", "==a==\n");
  suite.Store().SetDword("Manager", "Setup", 1);
  suite.AddAutostartProfile("Desk watch", Journey::kCameraDevice);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("tmvidcap").size() == 1; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(ShowDetector()) << suite.Log();
  ASSERT_TRUE(WaitUntil([&] { return ShowsCamera(); }, ScaledMs(15000))) << "the first separator gave no picture";
  suite.Screenshot("01-first-separator");

  netcamtest::SetText(source, "Separator", "==b==\n");
  if (WebcastInput(suite) != 0) {
    ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
    ASSERT_TRUE(WaitUntil([&] { return WebcastInput(suite) == 0; }, Journey::kWaitMs)) << "Stop Webcast did not stop";
  }
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
  ASSERT_TRUE(WaitUntil([&] { return WebcastInput(suite) != 0; }, Journey::kWaitMs)) << "Start Webcast did not start";
  const bool taken = WaitUntil([&] { return ShowsCamera(true); }, ScaledMs(10000));
  suite.Screenshot("02-second-separator");
  EXPECT_TRUE(taken) << "the stream is still cut at the separator stored before";
  EXPECT_EQ(suite.ProcessesNamed("QuorMotDet").size(), 1u);

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
