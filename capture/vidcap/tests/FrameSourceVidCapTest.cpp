// The main program's frame source against a real tmvidcap serving a screen media source on a
// private X server: several consumers of one source at different maximum ages share the frames
// of the channel, while a frame one consumer holds stays as it was given through later frames.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessagePump.h"
#include "TestSupport.h"
#include "VidCapTestSupport.h"
#include "XPainter.h"
#include "Xvfb.h"
#include "capture/device/CaptureMessages.h"
#include "common/FrameSource.h"
#include "common/ServerLink.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/MediaSourceTree.h"
#include "platform/kernel/Tick.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"

namespace {

using namespace vidcaptest;
using platform::DWORD;
using platform::HWND;
using Bgr = std::array<std::uint8_t, 3>;
using tamrel::testing::WaitUntil;

constexpr int kMediaSource = 1;
constexpr int kScreenDevice = 12;
constexpr int kWait = 30000;

bool Pump(const std::function<bool()>& done, int timeoutMs = kWait) { return tamrel::testing::PumpUntil(done, timeoutMs); }

std::string Real(const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); }

Bgr At(const platform::Image& image, int x, int y) {
  const std::uint8_t* p = image.Row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

std::vector<std::uint8_t> Bytes(const platform::Image& image) {
  return std::vector<std::uint8_t>(image.Data(), image.Data() + image.SizeBytes());
}

class FrameSourceVidCapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start(1024, 768, 24)) << server.Error();
    ASSERT_TRUE(painter.Open());
    painter.Fill(0, 0, 1024, 768, 0x000000);
    painter.Fill(100, 50, 320, 240, 0xFF0000);
    painter.Fill(420, 50, 320, 240, 0x00FF00);
    painter.Fill(100, 290, 320, 240, 0x0000FF);
    painter.Fill(420, 290, 320, 240, 0xFFFFFF);
    painter.Sync();
    // Instance "1": tmvidcap finds it by "Installed Dir", this test by "Debug Dir".
    SetText(kProductKey, "Installed Dir", Real(tamrel::testing::BinaryDir()));
    SetText(kProductKey, "Debug Dir", Real(std::filesystem::path(platform::ProgramPath()).parent_path().parent_path()));
    ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
    // The screen media source with one input: the 640 x 480 area at (100, 50), halved.
    MakeScreenSource("100 50 640 480 320 240 1");
    ASSERT_EQ(link.Open(main.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  }
  void TearDown() override { link.Close(); }

  // tmvidcap as the main program starts it: "%s %d CP:0x%08x:%d".
  tamrel::testing::Process StartVidCap() {
    const std::string program = (tamrel::testing::BinaryDir() / "programs" / "tmvidcap").string();
    const std::string line = BuildCaptureCommandLine(program, kMediaSource, main.Hwnd());
    return tamrel::testing::SpawnProgram(platform::SplitCommandLine(line), {"QT_QPA_PLATFORM=offscreen"});
  }

  HWND Announced() {
    if (!Pump([&] { return !main.Of(WM_TAMREL_IDENTIFY.Get()).empty(); })) return 0;
    return static_cast<HWND>(main.Of(WM_TAMREL_IDENTIFY.Get())[0].lParam);
  }

  tamrel::testing::XvfbServer server;
  vidcaptest::XPainter painter;
  Recorder main{"Tamrel"};
  CServerLink link;
};

// Asks until the consumer is given a frame; null when none came in time.
FrameImage NextFrame(CFrameSource& source, DWORD id, DWORD maxAgeMs) {
  FrameImage frame;
  WaitUntil([&] { return source.GetFrame(id, frame, maxAgeMs) == CFrameSource::kFrameGiven; }, kWait);
  return frame;
}

TEST_F(FrameSourceVidCapTest, ConsumersAtDifferentAgesShareTheScreenWhileOneHoldsItsFrame) {
  platform::TestClock clock(100000);  // shared with tmvidcap through the environment
  auto vidcap = StartVidCap();
  const HWND capture = Announced();
  ASSERT_NE(capture, 0u) << "exit " << vidcap.Wait(0);

  CFrameSource source(kScreenDevice);
  ASSERT_TRUE(source.Start(1));
  // A consumer before the capture process is known waits for it.
  const auto holder = source.AddConsumer(0);
  ASSERT_EQ(holder.status, CFrameSource::ConsumerStatus::NoCaptureWindow);
  FrameImage frame;
  EXPECT_EQ(source.GetFrame(holder.id, frame, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameRequested);
  source.SetCaptureWindow(capture);
  ASSERT_TRUE(WaitUntil([&] { return source.RegistrationState() == CFrameSource::Registration::Registered; }, kWait));
  const auto fresh = source.AddConsumer(0);
  const auto recent = source.AddConsumer(0);
  EXPECT_EQ(fresh.status, CFrameSource::ConsumerStatus::Registered);
  EXPECT_EQ(recent.status, CFrameSource::ConsumerStatus::Registered);
  // One registration for all of them, as the main program.
  ASSERT_TRUE(Pump([&] { return main.Of(WM_TAMREL_ADDUSER.Get()).size() == 1; }));
  EXPECT_EQ(main.Of(WM_TAMREL_ADDUSER.Get())[0].lParam, static_cast<platform::LPARAM>(kClientTagMainProgram));
  EXPECT_EQ(platform::SendMessage(capture, WM_CAPTURE_CLIENT_COUNT, 0, 0), 1);

  // The holder's frame: the area halved, B, G, R.
  const FrameImage held = NextFrame(source, holder.id, CFrameSource::kAnyRecentFrameMs);
  ASSERT_TRUE(held);
  ASSERT_EQ(held->Width(), 320);
  ASSERT_EQ(held->Height(), 240);
  EXPECT_EQ(At(*held, 80, 60), (Bgr{0, 0, 255}));
  EXPECT_EQ(At(*held, 240, 60), (Bgr{0, 255, 0}));
  EXPECT_EQ(At(*held, 80, 180), (Bgr{255, 0, 0}));
  EXPECT_EQ(At(*held, 240, 180), (Bgr{255, 255, 255}));
  const std::vector<std::uint8_t> asGiven = Bytes(*held);
  EXPECT_EQ(source.ReaderCount(0), 1);

  // The screen changes; the other two consumers take several newer frames meanwhile, each one
  // a new publication, until both see the change.
  painter.Fill(100, 50, 320, 240, 0xFFFF00);
  painter.Sync();
  const Bgr yellow{0, 255, 255};
  struct Seen {
    int frames = 0;
    int changed = 0;
  };
  Seen seenFresh, seenRecent;
  auto take = [&](DWORD id, DWORD maxAge, Seen& seen) {
    FrameImage f;
    if (source.GetFrame(id, f, maxAge) != CFrameSource::kFrameGiven) return;
    ++seen.frames;  // the first may be the holder's: consumers share a publication
    if (At(*f, 80, 60) == yellow) ++seen.changed;
    source.ReleaseFrame(id);
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        take(fresh.id, CFrameSource::kFreshFrameMs, seenFresh);
        take(recent.id, CFrameSource::kAnyRecentFrameMs, seenRecent);
        return seenFresh.changed >= 3 && seenRecent.changed >= 3;
      },
      kWait))
      << seenFresh.frames << " " << seenRecent.frames;
  EXPECT_EQ(Bytes(*held), asGiven);  // never overwritten while held
  EXPECT_EQ(source.ReaderCount(0), 1);

  // Once nobody asks, the last frame ages; a channel's frame is given all the same, whatever
  // age the consumer asks for, and the consumer's next call brings a newer one.
  ASSERT_TRUE(WaitUntil([&] { return source.Idle(); }, kWait));
  const auto late50 = source.AddConsumer(0);
  const auto late5000 = source.AddConsumer(0);
  clock.Advance(1000);
  FrameImage stale;
  ASSERT_EQ(source.GetFrame(late50.id, frame, CFrameSource::kFreshFrameMs), CFrameSource::kFrameGiven);
  ASSERT_EQ(source.GetFrame(late5000.id, stale, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
  const FrameImage renewed = NextFrame(source, late50.id, CFrameSource::kFreshFrameMs);
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed, frame);
  EXPECT_EQ(At(*renewed, 80, 60), yellow);

  // The holder lets go; the last consumer leaving unregisters.
  EXPECT_TRUE(source.ReleaseFrame(holder.id));
  EXPECT_EQ(source.ReaderCount(0), 2);  // late50 and late5000 hold theirs
  EXPECT_EQ(At(*held, 80, 60), (Bgr{0, 0, 255}));  // the reference outlives the hold
  for (DWORD id : {holder.id, fresh.id, recent.id, late50.id}) source.RemoveConsumer(id);
  EXPECT_EQ(source.RemoveConsumer(late5000.id), 0);
  ASSERT_TRUE(Pump([&] { return main.Of(WM_TAMREL_DELUSER.Get()).size() == 1; }));
  EXPECT_EQ(source.RegistrationState(), CFrameSource::Registration::None);
  source.Stop();

  platform::PostMessage(capture, WM_TAMREL_QUIT, kQuitEverything, 0);
  EXPECT_EQ(vidcap.Wait(kWait), 0);
}

}  // namespace
