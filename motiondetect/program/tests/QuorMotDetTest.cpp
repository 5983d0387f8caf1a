// QuorMotDet end to end: the program watches device 12, served by a capture window of the test
// that grabs the screen of a private X server into the device's frame channel; the test draws
// on that screen with plain Xlib calls and watches what the detector reports, writes and starts.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "CapturePeer.h"
#include "DetectorFixture.h"
#include "EngineFixture.h"
#include "ScreenPainter.h"
#include "TestSupport.h"
#include "Xvfb.h"
#include "capture/framechannel/FrameChannel.h"
#include "platform/process/Process.h"
#include "platform/video/ScreenGrabber.h"

namespace {

using namespace motdet_test;

constexpr int kProfile = 3;
constexpr int kScreenDevice = 12;
constexpr int kWidth = 640, kHeight = 480;
constexpr WPARAM kRunning = 0x2004, kMotion = 0x3004, kStopped = 0x1004;

// The screen as the capture side serves it: each frame request grabs the root window into the
// channel of device 12, input 0. While motion is asked for, each request first changes the
// screen, so that every frame the detector reads differs from the one before.
struct ScreenSource {
  platform::ScreenGrabber grabber;
  CFrameChannel writer{FrameChannelRole::Writer};
  platform::Image frame;
  std::unique_ptr<ScreenPainter> painter;  // made on the capture thread, used there only
  std::atomic<int> motionFrames{0};

  bool Grab() {
    if (!grabber.IsOpen() && !grabber.Open()) return false;
    if (motionFrames > 0) {
      if (!painter) painter = std::make_unique<ScreenPainter>();
      painter->Toggle();
      --motionFrames;
    }
    return grabber.GrabScreen(frame) && writer.Write(frame.Data(), frame.Width(), frame.Height(), frame.Alignment());
  }
};

class QuorMotDetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!m_xvfb.Start(kWidth, kHeight, 24)) GTEST_SKIP() << m_xvfb.Error();
    m_fakes = InstallFakePrograms();
    // The program lives in the programs folder of the installation, where it finds its instance.
    const fs::path programs = tamrel::testing::InstallDir() / "programs";
    fs::copy_file(tamrel::testing::BinaryDir() / "programs" / "QuorMotDet", programs / "QuorMotDet",
                  fs::copy_options::overwrite_existing);
    PutString(kProduct, "Installed Dir", fs::canonical(tamrel::testing::InstallDir()).string());
    g_installDir = fs::canonical(tamrel::testing::InstallDir()).string();
    // The test plays the main program of the same instance: it finds it through "Debug Dir".
    PutString(kProduct, "Debug Dir", fs::canonical(platform::ProgramFolder()).parent_path().string());
    m_peerObject = std::make_unique<CapturePeer>(kScreenDevice);

    ProfileValues values;
    values.device = kScreenDevice;
    values.responses = {21, 22, 23};
    WriteProfile(kProfile, values);
    PutDword(ProfileKey(kProfile), "Autostart", 1);
    PutDword(ProfileKey(kProfile), "Clip Length", 600);  // the clip outlasts the test

    ScreenPainter painter;
    ASSERT_TRUE(painter.Ok());
    painter.Background(kWidth, kHeight);
    ASSERT_TRUE(m_screen->writer.Open(kScreenDevice, 0));
    CapturePeer::Step serve;
    auto screen = m_screen;
    serve.before = [screen] { screen->Grab(); };
    Peer().SetDefault(serve);
  }

  void TearDown() override {
    m_driving = false;
    if (m_driver.joinable()) m_driver.join();
  }

  // Runs the test clock at about twice real time, in 10 ms steps.
  void DriveClock() {
    m_driving = true;
    m_driver = std::thread([this] {
      while (m_driving) {
        m_clock.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

  tamrel::testing::Process StartDetector(const std::vector<std::string>& extra = {}) {
    char cp[32];
    std::snprintf(cp, sizeof cp, "CP:0x%08x:0", Peer().MainWindow());
    std::vector<std::string> argv = {(tamrel::testing::InstallDir() / "programs" / "QuorMotDet").string(), cp};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return tamrel::testing::SpawnProgram(argv, {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=escape"});
  }

  bool WaitStatus(WPARAM word, std::size_t from, int timeoutMs = 30000) {
    return tamrel::testing::WaitUntil(
        [&] {
          const auto words = Peer().StatusWords();
          for (std::size_t i = from; i < words.size(); ++i)
            if (words[i] == word) return true;
          return false;
        },
        timeoutMs);
  }

  // Motion in the next `frames` frames the detector asks for.
  void Move(int frames) {
    m_screen->motionFrames = frames;
    ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return m_screen->motionFrames == 0; }, 60000));
  }

  std::vector<std::vector<std::string>> Responses(std::size_t count) {
    tamrel::testing::WaitUntil([&] { return ReadArgvLines(m_fakes.quorRespLog).size() >= count; }, 30000);
    return ReadArgvLines(m_fakes.quorRespLog);
  }

  CapturePeer& Peer() { return *m_peerObject; }

  tamrel::testing::XvfbServer m_xvfb;
  platform::TestClock m_clock{50000};
  std::atomic<bool> m_driving{false};
  std::thread m_driver;
  FakePrograms m_fakes;
  std::shared_ptr<ScreenSource> m_screen = std::make_shared<ScreenSource>();
  std::unique_ptr<CapturePeer> m_peerObject;  // made once the store names its instance
};

TEST_F(QuorMotDetTest, WatchesTheScreenReportsWritesTheEventAndStartsResponses) {
  DriveClock();
  tamrel::testing::Process detector = StartDetector();

  // The detector announces itself and reports its profile running.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !Peer().Identified().empty(); }, 30000)) << detector.Wait(100);
  const CapturePeer::Status identify = Peer().Identified().front();
  EXPECT_EQ(identify.word, 4u);
  const HWND detectorWindow = static_cast<HWND>(identify.profile);
  ASSERT_TRUE(WaitStatus(kRunning, 0));
  EXPECT_EQ(Peer().Statuses().front().profile, kProfile);
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return Peer().FrameRequests() > 8; }, 30000));

  // Motion in a quarter of the screen: moderate (25 cells of 400).
  const std::size_t before = Peer().StatusWords().size();
  Move(12);
  ASSERT_TRUE(WaitStatus(kMotion, before));
  EXPECT_EQ(Responses(1)[0], (std::vector<std::string>{"/run", "22", "-7"}));

  // The event's files: the web side at once, the sheet after twelve more thumbnails.
  const fs::path folder = ProfileFolder(kProfile);
  auto withExtension = [&](const std::string& extension) {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == extension) return entry.path();
    return fs::path();
  };
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !withExtension(".jpg").empty(); }, 30000));
  const fs::path sheet = withExtension(".jpg");
  const std::string stamp = sheet.stem().string();
  EXPECT_TRUE(fs::exists(folder / (stamp + ".gif")));
  EXPECT_EQ(ReadText(folder / (stamp + ".gif")).substr(0, 6), "GIF89a");
  EXPECT_NE(ReadText(folder / (stamp + ".html")).find("<img src=\"" + stamp + ".gif\""), std::string::npos);
  EXPECT_NE(ReadText(folder.parent_path() / "latest.html").find("<img src=\"profile3/" + stamp + ".gif\""),
            std::string::npos);
  EXPECT_EQ(ReadText(folder / "desc.txt"), "Driveway");

  // The picture goes to the same response for e-mail and FTP; then responses are held.
  EXPECT_EQ(Responses(2)[1], (std::vector<std::string>{"/run", "22", "6"}));
  const auto words = Peer().StatusWords();
  ASSERT_TRUE(WaitStatus(kRunning, static_cast<std::size_t>(std::find(words.begin() + static_cast<std::ptrdiff_t>(before), words.end(), kMotion) - words.begin())));
  const std::size_t afterPicture = Peer().StatusWords().size();
  Move(12);
  ASSERT_TRUE(WaitStatus(kMotion, afterPicture));
  EXPECT_EQ(ReadArgvLines(m_fakes.quorRespLog).size(), 2u);
  // 20 s after the last start the detector is armed again: the next motion starts it again.
  // The jump is caught up tick by tick, so the motion goes on until the re-arm has come.
  m_clock.Advance(21000);
  for (int i = 0; i < 100 && ReadArgvLines(m_fakes.quorRespLog).size() < 3; ++i) Move(4);
  ASSERT_EQ(Responses(3).size(), 3u);
  EXPECT_EQ(Responses(3)[2], (std::vector<std::string>{"/run", "22", "-7"}));

  // The clip recorder got the clip's command line.
  const auto clips = ReadArgvLines(m_fakes.tmrecLog);
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips[0], (std::vector<std::string>{"-file", (folder / (stamp + ".tmc")).string(), "-fper", "66", "-len",
                                                "600", "-dev", "12", "-vid", "0"}));

  // The main program's QUIT ends the detector: the profile stops, the event ends.
  ASSERT_TRUE(platform::PostMessage(detectorWindow, WM_TAMREL_QUIT, kQuitEverything, 0));
  EXPECT_EQ(detector.Wait(30000), 0);
  Peer().Sync();
  EXPECT_EQ(Peer().StatusWords().back(), kStopped);
  const std::vector<EventLogRecord> records = ReadLogRecords(kProfile);
  const std::string types = RecordTypes(records);
  EXPECT_NE(types.find("34"), std::string::npos) << types;
  EXPECT_EQ(types.back(), '2');
  EXPECT_EQ(ReadArgvLines(m_fakes.tmrecLog).back(), (std::vector<std::string>{"end quit -1 0"}));

  // Status changes reached the main program at most once a second of its clock. The three
  // reports of the start and the stop's report come at once; the others are evaluations.
  const std::vector<DWORD> ticks = Peer().StatusTicks();
  const std::vector<WPARAM> all = Peer().StatusWords();
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(std::vector<WPARAM>(all.begin(), all.begin() + 3), (std::vector<WPARAM>{kRunning, kRunning, kRunning}));
  for (std::size_t i = 4; i + 1 < all.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 900u) << i;
}

TEST_F(QuorMotDetTest, ASecondCopyFindsTheFirstAndEnds) {
  tamrel::testing::Process first = StartDetector();
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !Peer().Identified().empty(); }, 30000));
  tamrel::testing::Process second = StartDetector({"/quiet"});
  EXPECT_EQ(second.Wait(20000), 0);
  EXPECT_EQ(Peer().Identified().size(), 1u);
  // SIGTERM ends it as its main program's QUIT would.
  ::kill(first.Pid(), SIGTERM);
  EXPECT_EQ(first.Wait(30000), 0);
  Peer().Sync();
  EXPECT_EQ(Peer().StatusWords().back(), kStopped);
}

}  // namespace
