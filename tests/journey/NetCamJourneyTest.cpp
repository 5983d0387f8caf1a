// Network cameras as users have them, through tamrel and the capture program it starts: a stream
// cut at a boundary of its own, declared in the response's Content-Type or only written in its
// body (ffmpeg's own server), with no "Separator" in the store, gives its pictures to a frame
// client; a picture whose header claims a huge size does not keep the capture program's memory
// once normal pictures return; a camera that gives no picture says why once in the log; a
// camera that comes back gives a picture within seconds; a "Separator" stored while the camera
// runs is used when the source starts again.
#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "capture/device/CaptureClient.h"
#include "capture/netcam/tests/NetCamTestSupport.h"
#include "capture/device/CaptureMessages.h"
#include "framechannel/FrameChannel.h"
#include "platform/bus/Bus.h"
#include "platform/imaging/tests/JpegTestSupport.h"

namespace {

using platform::DWORD;
using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::StatusKb;
using tamrel::testing::WaitUntil;

DWORD Send(platform::HWND hwnd, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
  platform::DWORD_PTR reply = 0;
  if (!platform::SendMessageTimeout(hwnd, message, w, l, platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, 5000,
                                    &reply))
    return 0;
  return static_cast<DWORD>(reply);
}

// Asks the capture window for frames until the channel holds a frame of `width` x `height`
// that `wanted` accepts, or the time is up.
bool ClientGets(platform::HWND capture, DWORD id, int width, int height,
                const std::function<bool(const std::vector<std::uint8_t>&)>& wanted, int timeoutMs = Journey::kWaitMs) {
  CFrameChannel reader(FrameChannelRole::Reader);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  return WaitUntil([&] {
    if (Send(capture, WM_CAPTURE_GET_FRAME, id, 0) != id) return false;
    if (!reader.IsOpen() && !reader.Open(Journey::kCameraDevice, 0)) return false;
    DWORD stamp = 0;
    int w = 0, h = 0, rowBytes = 0;
    return reader.Read(pixels.data(), pixels.size(), stamp, w, h, rowBytes) && w == width && h == height &&
           wanted(pixels);
  }, timeoutMs);
}

// Asks the capture window for frames until the channel holds `picture` (320 x 240).
bool ClientSees(platform::HWND capture, DWORD id, const std::vector<std::uint8_t>& picture,
                int timeoutMs = Journey::kWaitMs) {
  return ClientGets(capture, id, 320, 240, [&](const std::vector<std::uint8_t>& pixels) { return pixels == picture; },
                    timeoutMs);
}

// The fake camera's picture as the capture program decodes it.
std::vector<std::uint8_t> CameraPicture() {
  const auto jpeg = platform::testing::EncodeJpeg(platform::testing::PatternRgb(320, 240), 320, 240, TJPF_RGB, TJSAMP_420);
  return platform::testing::ReferenceDecode(jpeg, 320, 240, TJPF_RGB, TJFLAG_FASTUPSAMPLE);
}

// The capture window of the camera once tamrel has started it, and a client of its source.
struct CameraClient {
  platform::HWND capture = 0;
  DWORD id = 0;
};

CameraClient StartClient(const Journey& suite) {
  CameraClient client;
  WaitUntil([&] { return (client.capture = suite.CaptureWindow(Journey::kCameraDevice)) != 0; }, Journey::kWaitMs);
  if (client.capture) client.id = Send(client.capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  return client;
}

// Keeps asking for frames for `ms`, as an open view does.
void KeepAsking(const CameraClient& client, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    Send(client.capture, WM_CAPTURE_GET_FRAME, client.id, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Whether something listens on the TCP port of 127.0.0.1 (from /proc, without connecting:
// ffmpeg's server takes a single client).
bool Listening(int port) {
  std::ifstream in("/proc/net/tcp");
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  for (std::string line; std::getline(in, line);) {
    if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
  }
  return false;
}

TEST(NetCamJourney, ACameraWhoseStreamDeclaresItsOwnBoundaryGivesItsPicture) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  // Parts opened by "--ipcamera" lines with part headers, as most cameras and streaming tools
  // write them; the response says so: "multipart/x-mixed-replace; boundary=ipcamera".
  ASSERT_TRUE(suite.AddCameraSource(
      1, "Porch", "/parts?boundary=ipcamera&type=multipart%2Fx-mixed-replace%3B%20boundary%3Dipcamera"))
      << suite.Error();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();

  platform::HWND capture = 0;
  ASSERT_TRUE(WaitUntil([&] { return (capture = suite.CaptureWindow(Journey::kCameraDevice)) != 0; }, Journey::kWaitMs))
      << suite.Log();
  const DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(IsCaptureClientReply(id));
  // The camera's picture, as the capture program decodes it.
  const auto jpeg = platform::testing::EncodeJpeg(platform::testing::PatternRgb(320, 240), 320, 240, TJPF_RGB, TJSAMP_420);
  const auto picture = platform::testing::ReferenceDecode(jpeg, 320, 240, TJPF_RGB, TJFLAG_FASTUPSAMPLE);
  EXPECT_TRUE(ClientSees(capture, id, picture)) << suite.Log();
  Send(capture, WM_CAPTURE_REMOVE_CLIENT, id, 0);
  // No report of a stream without pictures in the capture program's log.
  EXPECT_EQ(suite.Log().find("no picture for"), std::string::npos) << suite.Log();
  EXPECT_FALSE(suite.Screenshot("camera").empty());

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST(NetCamJourney, AnOutsizedPictureGivesItsMemoryBackOnceNormalPicturesReturn) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  // A second of a kilobyte whose header claims 8000 x 8000 pixels (within the per-side limit;
  // its decode buffer alone is 8000 x 3 x 8000 bytes), then normal pictures.
  std::vector<std::uint8_t> outsized = platform::testing::EncodeJpeg(platform::testing::PatternRgb(16, 16), 16, 16,
                                                                     TJPF_RGB, TJSAMP_420);
  for (std::size_t i = 0; i + 9 < outsized.size(); ++i) {
    if (outsized[i] == 0xFF && outsized[i + 1] == 0xC0) {
      outsized[i + 5] = outsized[i + 7] = 8000 >> 8;
      outsized[i + 6] = outsized[i + 8] = 8000 & 0xFF;
      break;
    }
  }
  constexpr long kOutsizedKb = 8000L * 3 * 8000 / 1024;
  const auto jpeg = platform::testing::EncodeJpeg(platform::testing::PatternRgb(320, 240), 320, 240, TJPF_RGB, TJSAMP_420);
  const auto dir = tamrel::testing::MakeTempDir("pictures");
  tamrel::testing::WriteFile(dir / "outsized.jpg", std::string(outsized.begin(), outsized.end()));
  tamrel::testing::WriteFile(dir / "normal.jpg", std::string(jpeg.begin(), jpeg.end()));
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch", "/video?first=50",
                                    {"--frames", (dir / "outsized.jpg").string(), (dir / "normal.jpg").string()}))
      << suite.Error();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();

  platform::HWND capture = 0;
  ASSERT_TRUE(WaitUntil([&] { return (capture = suite.CaptureWindow(Journey::kCameraDevice)) != 0; }, Journey::kWaitMs))
      << suite.Log();
  const auto programs = suite.ProcessesNamed("tmvidcap");
  ASSERT_EQ(programs.size(), 1u);
  const pid_t vidcap = programs[0].pid;
  const DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(IsCaptureClientReply(id));
  // The outsized picture was taken: the capture program's peak holds its buffer.
  ASSERT_TRUE(WaitUntil([&] {
    Send(capture, WM_CAPTURE_GET_FRAME, id, 0);
    return StatusKb(vidcap, "VmHWM") > kOutsizedKb;
  }, Journey::kWaitMs)) << StatusKb(vidcap, "VmHWM") << " kB at most";
  ASSERT_TRUE(ClientSees(capture, id, platform::testing::ReferenceDecode(jpeg, 320, 240, TJPF_RGB, TJFLAG_FASTUPSAMPLE)));
  const long peak = StatusKb(vidcap, "VmHWM");
  const long resident = StatusKb(vidcap, "VmRSS");
  // AddressSanitizer holds what a program frees in its quarantine (256 MB) instead of giving it
  // back: the buffer's return shows in the other builds only.
  if (!tamrel::testing::kAddressSanitizer) {
    EXPECT_LT(resident, peak - kOutsizedKb * 3 / 4) << resident << " kB resident after a peak of " << peak << " kB";
  }
  Send(capture, WM_CAPTURE_REMOVE_CLIENT, id, 0);

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST(NetCamJourney, FfmpegsOwnServerWhichDeclaresNoBoundaryGivesItsPicture) {
  const std::string ffmpeg = tamrel::testing::FindExecutable("ffmpeg");
  ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is not installed (scripts/packages)";
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch", "/cam.mjpg")) << suite.Error();
  // Its answer is "application/octet-stream", and its parts open with "--ffmpeg" lines.
  const int port = tamrel::testing::FreeTcpPort();
  netcamtest::SetDword(Journey::ProductKey() + "\\MediaSource1\\Source0", "Port", static_cast<DWORD>(port));
  tamrel::testing::Process server = tamrel::testing::SpawnProgram(
      {ffmpeg, "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=10", "-f",
       "mpjpeg", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/cam.mjpg"});
  ASSERT_TRUE(WaitUntil([&] { return Listening(port); }, Journey::kWaitMs));
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();

  const CameraClient client = StartClient(suite);
  ASSERT_TRUE(IsCaptureClientReply(client.id)) << suite.Log();
  // testsrc2's picture: many colours, not a blank one.
  EXPECT_TRUE(ClientGets(client.capture, client.id, 640, 480, [](const std::vector<std::uint8_t>& pixels) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 2 < pixels.size() && colours.size() < 100; i += 3 * 97) {
      colours.insert(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
    }
    return colours.size() >= 100;
  })) << suite.Log();
  Send(client.capture, WM_CAPTURE_REMOVE_CLIENT, client.id, 0);
  EXPECT_EQ(suite.Log().find("no picture for"), std::string::npos) << suite.Log();

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST(NetCamJourney, ACameraThatGivesNoPictureSaysWhyOnceInTheLog) {
  const struct {
    const char* path;
    const char* line;  // what the capture program's log says, once
  } cases[] = {
      {"/status/404", "): the camera answers HTTP status 404"},
      {"/close", "): the camera closed the connection without an answer"},
      {"/endless-header",
       "): the camera's answer is too large: the response header exceeded the size limit without ending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Journey suite;
    ASSERT_TRUE(suite.Install()) << suite.Error();
    const auto gets = tamrel::testing::MakeTempDir("gets") / "log";
    ASSERT_TRUE(suite.AddCameraSource(1, "Porch", c.path, {"--log-file", gets.string()})) << suite.Error();
    // The log file is the test's: what the earlier cases wrote stays in it.
    const std::size_t earlier = suite.Log().size();
    ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
    const CameraClient client = StartClient(suite);
    ASSERT_TRUE(IsCaptureClientReply(client.id)) << suite.Log();
    // Long enough for several tries.
    KeepAsking(client, ScaledMs(9000));
    const std::string log = suite.Log().substr(earlier);
    EXPECT_GE(CountOf(tamrel::testing::ReadFile(gets), "\n"), 3u);
    EXPECT_EQ(CountOf(log, c.line), 1u) << log;
    EXPECT_EQ(CountOf(log, "tmvidcap: network camera 31.0 (http://127.0.0.1:"), 1u) << log;
    Send(client.capture, WM_CAPTURE_REMOVE_CLIENT, client.id, 0);
    EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  }
}

TEST(NetCamJourney, ACameraThatComesBackAfterAnOutageGivesAPictureWithinTenSeconds) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const std::string port = std::to_string(tamrel::testing::FreeTcpPort());
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch", "/video", {"--port", port})) << suite.Error();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  const CameraClient client = StartClient(suite);
  ASSERT_TRUE(IsCaptureClientReply(client.id)) << suite.Log();
  const auto picture = CameraPicture();
  ASSERT_TRUE(ClientSees(client.capture, client.id, picture)) << suite.Log();

  // Away for about half a minute while the view keeps asking, then back on the same port with
  // another picture, so that the last one in the channel does not count.
  suite.Camera().Stop();
  KeepAsking(client, 35000);
  std::vector<std::uint8_t> inverted = platform::testing::PatternRgb(320, 240);
  for (auto& byte : inverted) byte = static_cast<std::uint8_t>(255 - byte);
  const auto jpeg = platform::testing::EncodeJpeg(inverted, 320, 240, TJPF_RGB, TJSAMP_420);
  const auto frame = tamrel::testing::MakeTempDir("camera") / "frame.jpg";
  tamrel::testing::WriteFile(frame, std::string(jpeg.begin(), jpeg.end()));
  ASSERT_TRUE(suite.Camera().Start("netcam/netcam_fake.py", {"--frames", frame.string(), "--port", port}))
      << suite.Camera().Error();
  const auto back = std::chrono::steady_clock::now();
  const bool seen =
      ClientSees(client.capture, client.id, platform::testing::ReferenceDecode(jpeg, 320, 240, TJPF_RGB, TJFLAG_FASTUPSAMPLE));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back).count();
  std::printf("first picture %lld ms after the camera came back\n", static_cast<long long>(took));
  ASSERT_TRUE(seen) << suite.Log();
  EXPECT_LT(took, ScaledMs(10000));
  Send(client.capture, WM_CAPTURE_REMOVE_CLIENT, client.id, 0);

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST(NetCamJourney, ASeparatorStoredWhileTheCameraRunsIsUsedWhenTheSourceStartsAgain) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  // Parts opened by a text of the camera's own that its answer does not declare.
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch", "/video", {"--separator", "==part==\\n"})) << suite.Error();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  CameraClient client = StartClient(suite);
  ASSERT_TRUE(IsCaptureClientReply(client.id)) << suite.Log();
  const auto picture = CameraPicture();
  EXPECT_FALSE(ClientSees(client.capture, client.id, picture, ScaledMs(3000)));

  // The user stores the camera's separator, closes the view and opens it again.
  Send(client.capture, WM_CAPTURE_REMOVE_CLIENT, client.id, 0);
  netcamtest::SetText(Journey::ProductKey() + "\\MediaSource1\\Source0", "Separator", "==part==\n");
  client = StartClient(suite);
  ASSERT_TRUE(IsCaptureClientReply(client.id)) << suite.Log();
  EXPECT_TRUE(ClientSees(client.capture, client.id, picture, ScaledMs(10000))) << suite.Log();
  Send(client.capture, WM_CAPTURE_REMOVE_CLIENT, client.id, 0);

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
