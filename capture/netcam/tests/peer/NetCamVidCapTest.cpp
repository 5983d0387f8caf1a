// tmvidcap as the main program starts it, for a network-camera media source whose camera is
// the fake camera on 127.0.0.1 with a password: every picture of the camera reaches a frame
// client through the frame channel, and the password appears in nothing the program writes.
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessagePump.h"
#include "TestSupport.h"
#include "capture/device/CaptureMessages.h"
#include "capture/netcam/tests/NetCamTestSupport.h"
#include "capture/vidcap/tests/VidCapTestSupport.h"
#include "common/ServerLink.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "framechannel/FrameChannel.h"
#include "platform/imaging/tests/JpegTestSupport.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "tests/fakes/PythonPeer.h"

namespace {

using platform::DWORD;
using platform::HWND;
using tamrel::testing::WaitUntil;

constexpr int kMediaSource = 1;
constexpr int kCameraDevice = 31;
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 3;
constexpr int kWait = 30000;
constexpr char kUser[] = "viewer";
constexpr char kPassword[] = "pw-7Yq:3x";

bool Pump(const std::function<bool()>& done, int timeoutMs = kWait) { return tamrel::testing::PumpUntil(done, timeoutMs); }

std::string Real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

DWORD Send(HWND hwnd, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
  return static_cast<DWORD>(platform::SendMessage(hwnd, message, w, l));
}

class NetCamVidCap : public ::testing::Test {
 protected:
  void SetUp() override {
    // tmvidcap (in the build's programs folder) finds the instance by "Installed Dir", this test
    // (one folder below the build's capture folder) by "Debug Dir".
    vidcaptest::SetText(vidcaptest::kProductKey, "Installed Dir", Real(tamrel::testing::BinaryDir()));
    vidcaptest::SetText(vidcaptest::kProductKey, "Debug Dir",
                        Real(std::filesystem::path(platform::ProgramPath()).parent_path().parent_path()));
    ASSERT_TRUE(SetProductKey(vidcaptest::kProductKey.c_str()));
    ASSERT_EQ(link.Open(main.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  }
  void TearDown() override { link.Close(); }

  // The camera streaming frames 0..kFrames-1 (frame k: the pattern with its red moved by 70 k).
  void StartCamera(std::vector<std::string> extra = {}) {
    const auto dir = tamrel::testing::MakeTempDir("frames");
    std::vector<std::string> args{"--user", kUser, "--password", kPassword, "--log-file", (dir / "log").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--frames");
    cameraLog = dir / "log";
    for (int k = 0; k < kFrames; ++k) {
      std::vector<std::uint8_t> rgb = platform::testing::PatternRgb(kWidth, kHeight);
      for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = static_cast<std::uint8_t>(rgb[i] + 70 * k);
      const std::vector<std::uint8_t> jpeg = platform::testing::EncodeJpeg(rgb, kWidth, kHeight, TJPF_RGB, TJSAMP_420);
      references.push_back(platform::testing::ReferenceDecode(jpeg, kWidth, kHeight, TJPF_RGB, TJFLAG_FASTUPSAMPLE));
      const auto file = dir / ("frame" + std::to_string(k) + ".jpg");
      tamrel::testing::WriteFile(file, std::string(jpeg.begin(), jpeg.end()));
      args.push_back(file.string());
    }
    ASSERT_TRUE(camera.Start("netcam/netcam_fake.py", args)) << camera.Error();
  }

  // "MediaSource1" as the source wizard saves a network camera, its "Source0" on the camera.
  void MakeCameraSource(const std::string& path = "/video") {
    vidcaptest::MakeMediaSource(kMediaSource, "31. Network Camera:Porch", vidcaptest::Record(1, 0x101));
    netcamtest::MakeCamera(vidcaptest::MediaKey(kMediaSource) + "\\Source0", "127.0.0.1",
                           static_cast<DWORD>(camera.Port()), path);
    vidcaptest::SetText(vidcaptest::MediaKey(kMediaSource) + "\\Source0", "Username", kUser);
    vidcaptest::SetText(vidcaptest::MediaKey(kMediaSource) + "\\Source0", "Password", kPassword);
  }

  tamrel::testing::Process Start() {
    const std::string program = (tamrel::testing::BinaryDir() / "programs" / "tmvidcap").string();
    const std::string line = BuildCaptureCommandLine(program, kMediaSource, main.Hwnd());
    // Through a shell that keeps everything the program writes.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$OUTPUT\" 2>&1"};
    for (const std::string& arg : platform::SplitCommandLine(line)) argv.push_back(arg);
    return tamrel::testing::SpawnProgram(argv, {"QT_QPA_PLATFORM=offscreen", "OUTPUT=" + output.string()});
  }

  HWND Announced() {
    if (!Pump([&] { return !main.Of(WM_TAMREL_IDENTIFY.Get()).empty(); })) return 0;
    const platform::MSG m = main.Of(WM_TAMREL_IDENTIFY.Get())[0];
    EXPECT_EQ(m.wParam, MakeIdentifyWord(ModuleKind::VideoCapture, kCameraDevice));
    return static_cast<HWND>(m.lParam);
  }

  // Which camera frame the channel holds (-1 for none of them).
  int ChannelFrame(CFrameChannel& reader) {
    if (!reader.IsOpen() && !reader.Open(kCameraDevice, 0)) return -1;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * 3 * kHeight);
    DWORD stamp = 0;
    int w = 0, h = 0, rowBytes = 0;
    if (!reader.Read(pixels.data(), pixels.size(), stamp, w, h, rowBytes) || w != kWidth || h != kHeight) return -1;
    for (int k = 0; k < kFrames; ++k) {
      if (pixels == references[static_cast<std::size_t>(k)]) return k;
    }
    return -1;
  }

  // Asks for frames until every camera frame has been in the channel.
  bool SeesEveryFrame(HWND capture, DWORD id, CFrameChannel& reader) {
    std::vector<bool> seen(kFrames, false);
    return WaitUntil(
        [&] {
          if (Send(capture, WM_CAPTURE_GET_FRAME, id, 0) == id) {
            const int k = ChannelFrame(reader);
            if (k >= 0) seen[static_cast<std::size_t>(k)] = true;
          }
          return seen == std::vector<bool>(kFrames, true);
        },
        kWait);
  }

  // The GETs the camera has answered.
  int Gets() const {
    std::ifstream in(cameraLog);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  const std::filesystem::path output = tamrel::testing::MakeTempDir("vidcap") / "output";
  std::filesystem::path cameraLog;
  tamrel::testing::PythonPeer camera;
  std::vector<std::vector<std::uint8_t>> references;
  vidcaptest::Recorder main{"Tamrel"};
  CServerLink link;
};

TEST_F(NetCamVidCap, ServesTheCamerasFramesToAFrameClient) {
  StartCamera();
  MakeCameraSource();
  auto vidcap = Start();
  const HWND capture = Announced();
  ASSERT_NE(capture, 0u) << "exit " << vidcap.Wait(0);
  EXPECT_EQ(platform::GetWindowText(capture), "tmVidcap - Porch (Network Camera)");

  const DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(IsCaptureClientReply(id));
  CFrameChannel reader(FrameChannelRole::Reader);
  ASSERT_TRUE(SeesEveryFrame(capture, id, reader));
  EXPECT_EQ(Send(capture, WM_CAPTURE_FRAME_SIZE, 0, 0), (static_cast<DWORD>(kHeight) << 16) | kWidth);

  EXPECT_EQ(Send(capture, WM_CAPTURE_REMOVE_CLIENT, id, 0), 0u);
  platform::PostMessage(capture, WM_TAMREL_QUIT, kQuitEverything, 0);
  EXPECT_EQ(vidcap.Wait(kWait), 0);
  // The camera's password went to the camera only.
  EXPECT_EQ(tamrel::testing::ReadFile(output).find(kPassword), std::string::npos);
}

}  // namespace

namespace {

TEST_F(NetCamVidCap, AClientAskingFasterThanTheCameraSendsGetsNearlyEveryPicture) {
  // Ten pictures a second, a fixed number of them, then the stream ends; the client asks about
  // five times per picture. Consecutive pictures differ, so every change in the channel is one
  // picture received.
  constexpr int kSent = 30;
  StartCamera();
  MakeCameraSource("/video?interval=100&count=" + std::to_string(kSent));
  auto vidcap = Start();
  const HWND capture = Announced();
  ASSERT_NE(capture, 0u) << "exit " << vidcap.Wait(0);
  const DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(IsCaptureClientReply(id));
  CFrameChannel reader(FrameChannelRole::Reader);
  int received = 0;
  int last = -1;
  // Until the device opens the stream again after its end: later pictures are another stream's.
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (Gets() > 1) return true;
        if (Send(capture, WM_CAPTURE_GET_FRAME, id, 0) == id) {
          const int k = ChannelFrame(reader);
          if (k >= 0 && k != last) ++received;
          if (k >= 0) last = k;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
      },
      kWait));
  EXPECT_GT(received * 4, kSent * 3) << received << " of " << kSent << " pictures reached the client";

  platform::PostMessage(capture, WM_TAMREL_QUIT, kQuitEverything, 0);
  EXPECT_EQ(vidcap.Wait(kWait), 0);
}

}  // namespace
