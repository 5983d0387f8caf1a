// tmvidcap as the main program starts it, for a screen media source on a private X server: it
// announces itself, serves a frame client through the frame channel, ends its runs after the
// idle limit, keeps to one process per media source and survives killed peers.
#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MessagePump.h"
#include "TestSupport.h"
#include "VidCapTestSupport.h"
#include "XPainter.h"
#include "Xvfb.h"
#include "capture/device/CaptureDevice.h"
#include "capture/device/CaptureMessages.h"
#include "common/ServerLink.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "framechannel/FrameChannel.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/MediaSourceTree.h"
#include "platform/kernel/Tick.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"

namespace {

using namespace vidcaptest;
using platform::DWORD;
using platform::HWND;
using Rgb = std::array<std::uint8_t, 3>;
using tamrel::testing::WaitUntil;

constexpr int kMediaSource = 1;
constexpr int kScreenDevice = 12;
constexpr int kWait = 30000;

// Handles what is sent and posted to this thread's windows until the condition holds.
bool Pump(const std::function<bool()>& done, int timeoutMs = kWait) { return tamrel::testing::PumpUntil(done, timeoutMs); }

std::string Real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

// Instance "1" of the installation: tmvidcap (in the build's programs folder) finds it by
// "Installed Dir", this test (one folder below the build's capture folder) by "Debug Dir".
void RegisterInstallation() {
  SetText(kProductKey, "Installed Dir", Real(tamrel::testing::BinaryDir()));
  SetText(kProductKey, "Debug Dir", Real(std::filesystem::path(platform::ProgramPath()).parent_path().parent_path()));
  ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
}


// Four quadrants of 320 x 240 in the 640 x 480 area at (100, 50), on black.
void Paint(XPainter& painter) {
  painter.Fill(0, 0, 1024, 768, 0x000000);
  painter.Fill(100, 50, 320, 240, 0xFF0000);
  painter.Fill(420, 50, 320, 240, 0x00FF00);
  painter.Fill(100, 290, 320, 240, 0x0000FF);
  painter.Fill(420, 290, 320, 240, 0xFFFFFF);
  painter.Sync();
}

class VidCapProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start(1024, 768, 24)) << server.Error();
    ASSERT_TRUE(painter.Open());
    Paint(painter);
    RegisterInstallation();
    MakeScreenSource("100 50 640 480 320 240 1");
    ASSERT_EQ(link.Open(main.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  }

  void TearDown() override {
    link.Close();
  }

  // Starts tmvidcap with the command line the main program builds: "%s %d CP:0x%08x:%d".
  tamrel::testing::Process Start() {
    const std::string program = (tamrel::testing::BinaryDir() / "programs" / "tmvidcap").string();
    const std::string line = BuildCaptureCommandLine(program, kMediaSource, main.Hwnd());
    EXPECT_EQ(line, program + " 1 CP:0x" + Hex8(main.Hwnd()) + ":0");
    return tamrel::testing::SpawnProgram(platform::SplitCommandLine(line), {"QT_QPA_PLATFORM=offscreen"});
  }

  // The window of the IDENTIFY number `n` (1-based) the main window got.
  HWND Announced(std::size_t n) {
    const bool came = Pump([&] { return main.Of(WM_TAMREL_IDENTIFY.Get()).size() >= n; });
    if (!came) return 0;
    const platform::MSG m = main.Of(WM_TAMREL_IDENTIFY.Get())[n - 1];
    EXPECT_EQ(m.wParam, MakeIdentifyWord(ModuleKind::VideoCapture, kScreenDevice));
    return static_cast<HWND>(m.lParam);
  }

  static std::string Hex8(HWND hwnd) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", hwnd);
    return text;
  }

  static DWORD Send(HWND hwnd, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
    return static_cast<DWORD>(platform::SendMessage(hwnd, message, w, l));
  }

  // Asks for frames until the reply says one is there.
  static bool AskUntilFrame(HWND capture, DWORD id) {
    return WaitUntil([&] { return Send(capture, WM_CAPTURE_GET_FRAME, id, 0) == id; }, kWait);
  }

  tamrel::testing::XvfbServer server;
  XPainter painter;
  Recorder main{"Tamrel"};
  CServerLink link;
};

struct Frame {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(4 << 20);
  int width = 0, height = 0, rowBytes = 0;
  DWORD stamp = 0;
  Rgb At(int x, int y) const {
    const std::uint8_t* p = pixels.data() + static_cast<std::size_t>(y) * rowBytes + 3 * x;
    return {p[0], p[1], p[2]};
  }
};

// Copies the newest frame of the screen source out of the channel, as a frame client does.
bool ReadNewFrame(CFrameChannel& reader, Frame& frame) {
  if (!reader.IsOpen() && !reader.Open(kScreenDevice, 0)) return false;
  return reader.Read(frame.pixels.data(), frame.pixels.size(), frame.stamp, frame.width, frame.height, frame.rowBytes);
}

TEST_F(VidCapProcessTest, AnnouncesServesTheScreenAreaAndStopsCapturingWhenNobodyAsks) {
  platform::TestClock clock(100000);  // shared with tmvidcap through the environment
  auto vidcap = Start();
  const HWND capture = Announced(1);
  ASSERT_NE(capture, 0u) << "exit " << vidcap.Wait(0);
  EXPECT_EQ(platform::GetWindowText(capture), "tmVidcap - Screen Capture Device");

  const DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(IsCaptureClientReply(id));
  ASSERT_TRUE(Pump([&] { return main.Of(WM_TAMREL_ADDUSER.Get()).size() == 1; }));
  EXPECT_EQ(main.Of(WM_TAMREL_ADDUSER.Get())[0].wParam, MakeViewerWord(kScreenDevice, 0));
  EXPECT_EQ(main.Of(WM_TAMREL_ADDUSER.Get())[0].lParam, static_cast<platform::LPARAM>(kClientTagMainProgram));
  EXPECT_EQ(Send(capture, WM_CAPTURE_FRAME_SIZE, 0, 0), (240u << 16) | 320u);
  EXPECT_EQ(Send(capture, WM_CAPTURE_CLIENT_COUNT, 0, 0), 1u);

  // The first request starts capture; the frame is the area halved, R,G,B top-down.
  EXPECT_EQ(Send(capture, WM_CAPTURE_GET_FRAME, id, 0), kCaptureNoFrame);
  ASSERT_TRUE(AskUntilFrame(capture, id));
  CFrameChannel reader(FrameChannelRole::Reader);
  Frame frame;
  ASSERT_TRUE(ReadNewFrame(reader, frame)) << reader.Status();
  EXPECT_EQ(frame.width, 320);
  EXPECT_EQ(frame.height, 240);
  EXPECT_EQ(frame.At(80, 60), (Rgb{255, 0, 0}));
  EXPECT_EQ(frame.At(240, 60), (Rgb{0, 255, 0}));
  EXPECT_EQ(frame.At(80, 180), (Rgb{0, 0, 255}));
  EXPECT_EQ(frame.At(240, 180), (Rgb{255, 255, 255}));

  // Each request brings a newer frame.
  const DWORD first = frame.stamp;
  ASSERT_TRUE(WaitUntil([&] { return Send(capture, WM_CAPTURE_GET_FRAME, id, 0) == id && ReadNewFrame(reader, frame); }, kWait));
  EXPECT_NE(frame.stamp, first);

  // A request within the idle limit finds the run going on.
  clock.Advance(30000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Send(capture, WM_CAPTURE_GET_FRAME, id, 0), id);
  // Past the limit without a request the run ends: the next request answers "no frame yet"
  // (and starts the next run). The capture thread looks at the limit in its pass between
  // requests, at most kIdlePassMs after its last wake, so the next request waits longer than
  // that. One that still comes before the thread looks (a busy machine) is one more request
  // within the limit, so the clock moves on again for the next try.
  ASSERT_TRUE(WaitUntil(
      [&] {
        clock.Advance(30001);
        std::this_thread::sleep_for(std::chrono::milliseconds(CCaptureDevice::kIdlePassMs + 150));
        return Send(capture, WM_CAPTURE_GET_FRAME, id, 0) == kCaptureNoFrame;
      },
      kWait));
  ASSERT_TRUE(AskUntilFrame(capture, id));

  EXPECT_EQ(Send(capture, WM_CAPTURE_REMOVE_CLIENT, id, 0), 0u);
  ASSERT_TRUE(Pump([&] { return main.Of(WM_TAMREL_DELUSER.Get()).size() == 1; }));
  platform::PostMessage(capture, WM_TAMREL_QUIT, kQuitEverything, 0);
  EXPECT_EQ(vidcap.Wait(kWait), 0);
  EXPECT_FALSE(platform::IsWindow(capture));
}

TEST_F(VidCapProcessTest, ASecondProcessForTheSameMediaSourceEndsAtOnce) {
  auto first = Start();
  const HWND capture = Announced(1);
  ASSERT_NE(capture, 0u);
  auto second = Start();
  EXPECT_EQ(second.Wait(kWait), 0);
  const DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMotionDetector);
  EXPECT_TRUE(IsCaptureClientReply(id));
  EXPECT_TRUE(AskUntilFrame(capture, id));
  EXPECT_EQ(main.Of(WM_TAMREL_IDENTIFY.Get()).size(), 1u);
  link.Close();  // the main program closes its link: the capture process quits
  EXPECT_EQ(first.Wait(kWait), 0);
}

// args: ready file. Opens the screen source's channel, takes its locks, says so and waits to
// be killed.
TAMREL_CHILD(LockHolder) {
  CFrameChannel reader(FrameChannelRole::Reader);
  if (!reader.Open(kScreenDevice, 0) || !reader.Lock() || !reader.RemapData()) return 2;
  tamrel::testing::WriteFile(args.at(0), "held");
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 0;
}

TEST_F(VidCapProcessTest, KilledPeersStopNeitherANewCaptureProcessNorTheWriter) {
  // A capture process killed while it serves: a new one takes the media source and the channel.
  auto killed = Start();
  HWND capture = Announced(1);
  ASSERT_NE(capture, 0u);
  DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(AskUntilFrame(capture, id));
  killed.Kill(9);
  killed.Wait(kWait);

  auto vidcap = Start();
  capture = Announced(2);
  ASSERT_NE(capture, 0u);
  id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(IsCaptureClientReply(id));
  CFrameChannel reader(FrameChannelRole::Reader);
  Frame frame;
  ASSERT_TRUE(WaitUntil([&] { return Send(capture, WM_CAPTURE_GET_FRAME, id, 0) == id && ReadNewFrame(reader, frame); }, kWait));
  EXPECT_EQ(frame.At(80, 60), (Rgb{255, 0, 0}));

  // A reader killed while it holds the channel's locks: the writer goes on.
  const auto ready = tamrel::testing::MakeTempDir("holder") / "ready";
  auto holder = tamrel::testing::SpawnChild("LockHolder", {ready.string()});
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready); }, kWait));
  holder.Kill(9);
  holder.Wait(kWait);
  const DWORD before = frame.stamp;
  ASSERT_TRUE(WaitUntil(
      [&] { return Send(capture, WM_CAPTURE_GET_FRAME, id, 0) == id && ReadNewFrame(reader, frame) && frame.stamp != before; },
      kWait));
  platform::PostMessage(capture, WM_TAMREL_QUIT, kQuitEverything, 0);
  EXPECT_EQ(vidcap.Wait(kWait), 0);
}

}  // namespace
