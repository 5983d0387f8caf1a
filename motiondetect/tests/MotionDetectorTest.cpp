#include "motiondetect/MotionDetector.h"

#include <thread>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "common/RegKeyEntry.h"
#include "common/tests/BmpBuilder.h"
#include "framechannel/FrameChannelNames.h"
#include "motiondetect/DetectorStrings.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/NamedMutex.h"

namespace {

using namespace motdet_test;

using Argv = std::vector<std::string>;

constexpr WPARAM kRunning = 0x2004, kMotion = 0x3004, kStopped = 0x1004;

struct SinkCalls {
  std::vector<std::pair<std::string, std::string>> boxes;
  void Install() {
    SetDetectorMessageSink([this](const std::string& text, const std::string& caption, platform::UINT) {
      boxes.emplace_back(text, caption);
      return 1;
    });
  }
};

TEST_F(EngineTest, ReportsRunningAndMotionAtMostOnceASecond) {
  ASSERT_TRUE(Engine().Start(true));
  EXPECT_EQ(m_peer.AddClients(), 1);
  EXPECT_EQ(m_peer.LastRequestInput(), 0);  // input 1 of "Source" counts from 0 here
  Fill();
  EXPECT_EQ(m_peer.NewFrameNotices(), 4);
  Tick(&m_frames.Motion(5));  // within a second of the start's report: only the meter sees it
  EXPECT_EQ(Engine().GetMeterValue(), 1);
  m_clock.Advance(1000);
  Tick(&m_frames.Motion(5));
  m_clock.Advance(1000);
  Tick(&m_frames.Motion(0));
  // Motion that lasts 400 ms right after a report never reaches the main program.
  for (int i = 0; i < 4; ++i) {
    m_clock.Advance(100);
    Tick(&m_frames.Motion(5));
  }
  m_clock.Advance(700);
  Tick(&m_frames.Motion(0));
  Engine().Stop(true);
  m_peer.Sync();
  EXPECT_EQ(m_peer.StatusWords(), (std::vector<WPARAM>{kRunning, kRunning, kMotion, kRunning, kStopped}));
  for (const CapturePeer::Status& status : m_peer.Statuses()) EXPECT_EQ(status.profile, kId);
  EXPECT_EQ(m_peer.RemoveClients(), 1);
}

TEST_F(EngineTest, ResponsesFollowTheSeverityAndAreHeldUntilReArmed) {
  ASSERT_TRUE(Engine().Start(true));
  Fill();
  Tick(&m_frames.Motion(5));  // slight: response 1 with every action but e-mail and FTP
  EXPECT_EQ(Responses(1).back(), (Argv{"/run", "11", "-7"}));
  EXPECT_TRUE(HasTick(WM_DETECT_REARM, 2000));
  EXPECT_FALSE(HasTick(WM_DETECT_LOG_TICK));  // "Frame Rate" 0 logs every compared frame
  Tick(&m_frames.Motion(5));   // slight again: held
  Tick(&m_frames.Motion(11));  // moderate: above the last one, it goes
  EXPECT_EQ(Responses(2).back(), (Argv{"/run", "12", "-7"}));
  Engine().Rearm();  // what the tick posts 20 s after the last start
  EXPECT_FALSE(HasTick(WM_DETECT_REARM, 2000));
  Tick(&m_frames.Motion(5));
  EXPECT_EQ(Responses(3).back(), (Argv{"/run", "11", "-7"}));
  EXPECT_EQ(ReadArgvLines(m_fakes.quorRespLog).size(), 3u);

  // Once the event's sheet exists, the picture goes to the response of the event's level.
  for (int i = 0; i < 9 && Engine().LogRecorder().State() == 1; ++i) Tick(&m_frames.Motion(0));
  ASSERT_EQ(Engine().LogRecorder().State(), 2);
  const std::string sheet = Engine().LogRecorder().EventPath();
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return fs::exists(sheet); }, 10000));
  std::vector<std::vector<std::string>> runs;
  for (int i = 0; i < 20 && ReadArgvLines(m_fakes.quorRespLog).size() < 4; ++i) {
    Tick(&m_frames.Motion(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Responses(4).back(), (Argv{"/run", "12", "6"}));
  CRegKeyEntry key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, (std::string(kProduct) + "\\Response\\12").c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(key.GetStringDefault("E-mail File", ""), sheet);
  EXPECT_EQ(key.GetStringDefault("FTP File", ""), sheet);
}

TEST_F(EngineTest, APictureGoesOnlyToAResponseProfileThatStillExists) {
  ASSERT_TRUE(Engine().Start(true));
  const std::string response12 = std::string(kProduct) + "\\Response\\12";
  platform::HKEY root = nullptr;
  ASSERT_EQ(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, (std::string(kProduct) + "\\Response").c_str(),
                                 platform::KEY_ALL_ACCESS, &root),
            0);
  ASSERT_EQ(platform::RegDeleteTree(root, "12"), 0);
  platform::RegCloseKey(root);
  // Deleted meanwhile (the user removed the profile): the key is not made again, nothing runs.
  Engine().PictureResponse(2, "/tmp/event.jpg");
  CRegKeyEntry key;
  EXPECT_NE(key.Open(platform::HKEY_LOCAL_MACHINE, response12.c_str(), platform::KEY_READ), 0);
  EXPECT_TRUE(ReadArgvLines(m_fakes.quorRespLog).empty());
  // An existing one gets the file names and its run.
  Engine().PictureResponse(3, "/tmp/event.jpg");
  EXPECT_EQ(Responses(1).back(), (Argv{"/run", "13", "6"}));
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, (std::string(kProduct) + "\\Response\\13").c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(key.GetStringDefault("E-mail File", ""), "/tmp/event.jpg");
}

TEST_F(EngineTest, ALevelWithoutAResponseStartsNothingAndStaysArmed) {
  ProfileValues values;
  values.responses = {-1, 12, 13};
  WriteProfile(kId, values);
  ASSERT_TRUE(Engine().Start(true));
  Fill();
  Tick(&m_frames.Motion(5));
  EXPECT_TRUE(Engine().IsArmed());
  Tick(&m_frames.Motion(11));
  EXPECT_EQ(Responses(1).back(), (Argv{"/run", "12", "-7"}));
  EXPECT_FALSE(Engine().IsArmed());
}

TEST_F(EngineTest, AnUnknownClientReplyRegistersAnewWithoutAReportAndReArms) {
  ASSERT_TRUE(Engine().Start(true));
  Fill();
  Tick(&m_frames.Motion(5));
  Responses(1);
  EXPECT_FALSE(Engine().IsArmed());
  Tick(nullptr, 0x20000 | CapturePeer::kClientId);
  EXPECT_EQ(m_peer.RemoveClients(), 1);
  EXPECT_EQ(m_peer.AddClients(), 2);
  EXPECT_EQ(Engine().GetState(), 2);
  EXPECT_TRUE(Engine().IsArmed());
  // The "stopped" reply has the unknown-client bit too.
  Tick(nullptr, 0xFFFA0000u);
  EXPECT_EQ(m_peer.AddClients(), 3);
  m_peer.Sync();
  for (WPARAM word : m_peer.StatusWords()) EXPECT_NE(word, kStopped);
  // A size or quality change costs the tick only; "no frame yet" too.
  for (DWORD reply : {0x10000u | 5u, 0x40000u | 5u, 0xFFFF0000u, 0xFFFB0000u}) Tick(nullptr, reply);
  EXPECT_EQ(m_peer.AddClients(), 3);
  EXPECT_EQ(m_peer.NewFrameNotices(), 5);
}

TEST_F(EngineTest, ACaptureProcessThatEndsIsWaitedForAndWatchedAgainOnceTheSourceRuns) {
  ASSERT_TRUE(Engine().Start(true));
  Fill();
  Tick(&m_frames.Motion(5));
  Responses(1);
  EXPECT_FALSE(Engine().IsArmed());
  const int notices = m_peer.NewFrameNotices();

  // The capture process dies: its window and its channel go.
  m_peer.CloseCapture();
  m_writer.Close();
  Engine().OnFrameTick();
  EXPECT_TRUE(Engine().IsWaitingForSource());
  EXPECT_EQ(Engine().GetState(), 2);
  EXPECT_TRUE(HasTick(WM_DETECT_FRAME_TICK, 100));  // one look a second
  EXPECT_TRUE(Engine().GetCurrentFrame().Empty());  // the last frame is not shown as live
  EXPECT_GT(m_peer.NewFrameNotices(), notices);     // the window is told
  EXPECT_EQ(m_peer.RemoveClients(), 0);             // nothing is sent to a window that is gone
  // Until the source runs again, a tick asks the main program only.
  const int requests = m_peer.FrameRequests();
  Engine().OnFrameTick();
  Engine().OnFrameTick();
  EXPECT_EQ(m_peer.FrameRequests(), requests);
  EXPECT_TRUE(Engine().IsWaitingForSource());

  // The source is started again: a new capture process. The engine starts afresh on it.
  m_peer.OpenCapture();
  ASSERT_TRUE(m_writer.Open(kDevice, 0));
  Engine().OnFrameTick();
  EXPECT_FALSE(Engine().IsWaitingForSource());
  EXPECT_EQ(Engine().GetState(), 2);
  EXPECT_EQ(m_peer.AddClients(), 2);
  EXPECT_TRUE(HasTick(WM_DETECT_FRAME_TICK, 25));
  EXPECT_EQ(Engine().Grid().FillCounter(), 4);  // no frame of the old process is compared
  EXPECT_TRUE(Engine().IsArmed());
  Fill();
  Tick(&m_frames.Motion(5));
  EXPECT_EQ(Responses(2).back(), (Argv{"/run", "11", "-7"}));
  m_peer.Sync();
  for (WPARAM word : m_peer.StatusWords()) EXPECT_NE(word, kStopped);
}

TEST_F(EngineTest, ASourceThatGivesNoNewFrameForAWhileIsSilentUntilItsNextFrame) {
  ASSERT_TRUE(Engine().Start(true));
  Fill();
  Tick(&m_frames.Motion(0));
  const int notices = m_peer.NewFrameNotices();
  // The capture process runs and answers, but its camera gives nothing: "no frame yet", and
  // "ready" with no newer frame in the channel.
  m_clock.Advance(kSilentSourceMs - 1);
  Tick(nullptr, 0xFFFB0000u);
  Tick(nullptr);
  EXPECT_FALSE(Engine().IsSourceSilent());
  EXPECT_EQ(m_peer.NewFrameNotices(), notices);
  m_clock.Advance(1);
  Tick(nullptr);
  EXPECT_TRUE(Engine().IsSourceSilent());
  EXPECT_EQ(m_peer.NewFrameNotices(), notices + 1);  // the window is told
  Tick(nullptr, 0xFFFB0000u);
  EXPECT_EQ(m_peer.NewFrameNotices(), notices + 2);  // and told again: a window shown meanwhile
  EXPECT_FALSE(Engine().IsWaitingForSource());
  EXPECT_EQ(Engine().GetState(), 2);
  // The next frame ends it.
  Tick(&m_frames.Motion(0));
  EXPECT_FALSE(Engine().IsSourceSilent());
  m_clock.Advance(kSilentSourceMs - 1);
  Tick(nullptr);
  EXPECT_FALSE(Engine().IsSourceSilent());
}

TEST_F(EngineTest, TheStartDelayIsNoSilenceOfTheSource) {
  ProfileValues values;
  values.delay = 10;
  WriteProfile(kId, values);
  ASSERT_TRUE(Engine().Start(true));
  for (int i = 0; i < 20; ++i) {
    m_clock.Advance(500);
    Tick(nullptr);
  }
  EXPECT_TRUE(Engine().IsDelaying());
  EXPECT_FALSE(Engine().IsSourceSilent());
  Engine().OnDelayOver();
  m_clock.Advance(kSilentSourceMs - 1);
  Tick(nullptr);
  EXPECT_FALSE(Engine().IsSourceSilent());
  m_clock.Advance(1);
  Tick(nullptr);
  EXPECT_TRUE(Engine().IsSourceSilent());
}

TEST_F(EngineTest, ARegistrationAnewThatFindsNoCaptureWindowWaitsForTheSource) {
  ASSERT_TRUE(Engine().Start(true));
  Fill();
  // The capture process says it stopped; the main program has already forgotten its window.
  m_peer.SetCaptureKnown(false);
  Tick(nullptr, 0xFFFA0000u);
  EXPECT_TRUE(Engine().IsWaitingForSource());
  EXPECT_EQ(Engine().GetState(), 2);
  EXPECT_TRUE(HasTick(WM_DETECT_FRAME_TICK, 100));
  Engine().OnFrameTick();
  EXPECT_TRUE(Engine().IsWaitingForSource());
  m_peer.SetCaptureKnown(true);
  Engine().OnFrameTick();
  EXPECT_FALSE(Engine().IsWaitingForSource());
  EXPECT_EQ(m_peer.AddClients(), 2);
  EXPECT_TRUE(HasTick(WM_DETECT_FRAME_TICK, 25));
  Fill();
  EXPECT_EQ(Engine().Grid().FillCounter(), 0);
  m_peer.Sync();
  for (WPARAM word : m_peer.StatusWords()) EXPECT_NE(word, kStopped);

  // A stop while waiting ends the wait and its ticks.
  m_peer.SetCaptureKnown(false);
  Tick(nullptr, 0xFFFA0000u);
  ASSERT_TRUE(Engine().IsWaitingForSource());
  Engine().Stop(true);
  EXPECT_FALSE(Engine().IsWaitingForSource());
  EXPECT_EQ(Engine().GetState(), 0);
  EXPECT_FALSE(HasTick(WM_DETECT_FRAME_TICK));
}

TEST_F(EngineTest, AFrameOfAnotherSizeResizesTheEngine) {
  ASSERT_TRUE(Engine().Start(true));
  Fill();
  FrameScript large(640, 480, 2);
  Tick(&large.Motion(0));
  EXPECT_EQ(Engine().Grid().Width(), 640);
  EXPECT_EQ(Engine().Grid().Height(), 480);
  EXPECT_EQ(Engine().Grid().FillCounter(), 3);  // the ring fills again before comparing
  const platform::Image current = Engine().GetCurrentFrame();
  ASSERT_EQ(current.Width(), 640);
  EXPECT_EQ(std::memcmp(current.Row(17), large.Quiet().Row(17), 640 * 3), 0);
}

TEST_F(EngineTest, AReadyReplyWithoutANewerFrameIsNeverComparedAsNew) {
  ASSERT_TRUE(Engine().Start(true));
  Fill();
  const int index = Engine().Grid().RingIndex();
  const auto before = std::chrono::steady_clock::now();
  Tick(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));  // no 5 s stall
  EXPECT_EQ(Engine().Grid().RingIndex(), index);
  EXPECT_EQ(m_peer.NewFrameNotices(), 4);
}

TEST_F(EngineTest, ALostChannelIsOpenedAgain) {
  ASSERT_TRUE(Engine().Start(true));
  Fill();
  // The capture side changes the geometry and goes away before the reader followed: the
  // channel's new generation is gone with it.
  FrameScript large(640, 480, 3);
  ASSERT_TRUE(m_writer.Write(large.Quiet().Data(), 640, 480, large.Quiet().Alignment()));
  m_writer.Close();
  Tick(nullptr);
  Tick(nullptr);
  EXPECT_EQ(m_peer.NewFrameNotices(), 4);
  // A new capture process makes the channel again: the engine follows.
  ASSERT_TRUE(m_writer.Open(kDevice, 0));
  Tick(&m_frames.Motion(0));
  EXPECT_EQ(m_peer.NewFrameNotices(), 5);
  EXPECT_EQ(Engine().Acquisition().Channel().Status(), CFrameChannel::kStatusReady);
}

TEST_F(EngineTest, ACorruptInfoBlockCostsTheFrameOnly) {
  ASSERT_TRUE(Engine().Start(true));
  Fill();
  platform::FileMapping info;
  ASSERT_EQ(info.Open(FrameChannelObjectName(FrameChannelObject::InfoBlock, kDevice, 0), platform::ViewAccess::ReadWrite), 0);
  platform::MappedView view = info.MapView(platform::ViewAccess::ReadWrite);
  ASSERT_TRUE(view.IsValid());
  FrameInfoBlock block = FrameInfoBlock::Decode(view.Data());
  block.rowBytes = 0x7FFFFFF0;  // rows far beyond the mapping
  block.lastFrameStamp += 1;
  block.Encode(view.WritableData());
  Tick(nullptr);
  EXPECT_EQ(m_peer.NewFrameNotices(), 4);
  EXPECT_EQ(Engine().GetState(), 2);
}

TEST_F(EngineTest, ABusyDeviceMutexDelaysTheRequestButDoesNotStopIt) {
  ASSERT_TRUE(Engine().Start(true));
  platform::NamedMutex held;
  std::promise<void> taken, done;
  std::thread holder([&] {
    ASSERT_EQ(held.Create(DeviceMutexName(kDevice)), 0);
    ASSERT_EQ(held.Wait(1000), platform::WAIT_OBJECT_0);
    taken.set_value();
    done.get_future().wait();
    held.Release();
  });
  taken.get_future().wait();
  Tick(&m_frames.Motion(0));
  EXPECT_EQ(m_peer.FrameRequests(), 1);
  EXPECT_EQ(m_peer.NewFrameNotices(), 1);
  done.set_value();
  holder.join();
}

TEST_F(EngineTest, AStartDelayAsksForFramesButReadsNone) {
  ProfileValues values;
  values.delay = 10;
  WriteProfile(kId, values);
  Engine();  // the delay of a start is the one loaded before it
  ASSERT_TRUE(Engine().Start(true));
  EXPECT_TRUE(HasTick(WM_DETECT_DELAY_OVER, 1000));
  for (int i = 0; i < 3; ++i) Tick(&m_frames.Motion(5));
  EXPECT_EQ(m_peer.FrameRequests(), 3);
  EXPECT_EQ(m_peer.NewFrameNotices(), 0);
  m_clock.Advance(5000);
  EXPECT_EQ(Engine().GetMeterValue(), -32768);
  Engine().OnDelayOver();
  EXPECT_FALSE(HasTick(WM_DETECT_DELAY_OVER, 1000));
  Fill();
  EXPECT_EQ(Engine().Grid().FillCounter(), 0);
  Tick(&m_frames.Motion(5));  // the fifth frame read after the delay is the first compared
  EXPECT_EQ(Engine().GetMeterValue(), 1);
}

TEST_F(EngineTest, AProfileOnTheAudioDeviceIsRefusedWithAMessage) {
  ProfileValues values;
  values.device = 10;
  WriteProfile(kId, values);
  SinkCalls sink;
  sink.Install();
  EXPECT_FALSE(Engine().Start(false));
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].first, kAudioSourceText);
  EXPECT_EQ(m_peer.AddClients(), 0);
  EXPECT_FALSE(Engine().Start(true));  // a start for the main program shows nothing
  EXPECT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(Engine().GetState(), 0);
}

TEST_F(EngineTest, RegistrationIsRetriedUntilTheCaptureProcessAccepts) {
  m_peer.AcceptAfter(600);
  ASSERT_TRUE(Engine().Start(true));
  EXPECT_EQ(m_peer.AddClients(), 1);
  Engine().Stop(true);

  m_peer.AcceptAfter(-1);
  SinkCalls sink;
  sink.Install();
  EXPECT_FALSE(Engine().Start(false));
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0], (std::pair<std::string, std::string>{kUnableToConnectText, kTimeoutCaption}));
  EXPECT_EQ(Engine().GetState(), 0);
}

TEST_F(EngineTest, AStartWithoutAMainProgramFailsSilently) {
  SinkCalls sink;
  sink.Install();
  ProfileValues values;
  values.device = 23;  // the main program knows no capture window for it
  WriteProfile(kId, values);
  EXPECT_FALSE(Engine().Start(false));
  EXPECT_TRUE(sink.boxes.empty());
}

// A Video for Windows device: frames come as files the capture side writes for the client.
class FrameFileTest : public EngineTest {
 protected:
  FrameFileTest() : EngineTest(3) {}
};

TEST_F(FrameFileTest, FramesAreReadFromTheClientsFrameFile) {
  const fs::path temporary = tamrel::testing::MakeTempDir("frames");
  PutString(kProduct, "Temporary Dir", temporary.string());
  ASSERT_TRUE(Engine().Start(true));
  EXPECT_EQ(Engine().Acquisition().FrameFilePath(), (temporary / "035.dib").string());

  // A bottom-up 24-bit file whose colour count reads 300: it is read as if it read 0.
  tamrel::testing::Bmp bmp;
  bmp.width = 320;
  bmp.height = 240;
  bmp.colorsUsed = 300;
  const platform::Image& frame = m_frames.Quiet();
  for (int y = 239; y >= 0; --y)
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t* p = frame.Row(y) + 3 * x;
      bmp.bits.insert(bmp.bits.end(), {p[2], p[1], p[0]});
    }
  const std::string file = bmp.File();
  CapturePeer::Step step;
  step.before = [&] { tamrel::testing::WriteFile(temporary / "035.dib", file); };
  m_peer.Push(step);
  Engine().OnFrameTick();
  EXPECT_EQ(m_peer.NewFrameNotices(), 1);
  const platform::Image current = Engine().GetCurrentFrame();
  ASSERT_EQ(current.Width(), 320);
  for (int y : {0, 100, 239}) EXPECT_EQ(std::memcmp(current.Row(y), frame.Row(y), 960), 0) << y;
}

}  // namespace
