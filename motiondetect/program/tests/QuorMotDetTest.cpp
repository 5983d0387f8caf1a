// QuorMotDet end to end: the program watches device 12, served by a real tmvidcap that
// captures the screen of a private X server into the device's frame channel; the test plays the
// main program (it names tmvidcap's window to the detector), draws on the screen with plain Xlib
// calls and watches what the detector reports, writes and starts.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "CapturePeer.h"
#include "DetectorFixture.h"
#include "EngineFixture.h"
#include "ScreenPainter.h"
#include "ScreenSource.h"
#include "TestSupport.h"
#include "Xvfb.h"
#include "common/SuiteCommandLine.h"
#include "framechannel/FrameChannel.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"

namespace {

using namespace motdet_test;

constexpr int kProfile = 3;
constexpr int kWidth = kScreenWidth, kHeight = kScreenHeight;
constexpr WPARAM kRunning = 0x2004, kMotion = 0x3004, kStopped = 0x1004;
constexpr WPARAM kDetectorIdentify = 4;

class QuorMotDetTest : public ::testing::Test {
 protected:
  explicit QuorMotDetTest(CapturePeer::CaptureSide side = CapturePeer::CaptureSide::Process) : m_side(side) {}

  void SetUp() override {
    if (!m_xvfb.Start(kWidth, kHeight, 24)) GTEST_SKIP() << m_xvfb.Error();
    m_fakes = InstallFakePrograms();
    // The programs live in the programs folder of the installation, where they find its instance.
    const fs::path programs = tamrel::testing::InstallDir() / "programs";
    for (const char* name : {"QuorMotDet", "tmvidcap"})
      fs::copy_file(tamrel::testing::BinaryDir() / "programs" / name, programs / name, fs::copy_options::overwrite_existing);
    PutString(kProduct, "Installed Dir", fs::canonical(tamrel::testing::InstallDir()).string());
    g_installDir = fs::canonical(tamrel::testing::InstallDir()).string();
    // The test plays the main program of the same instance: it finds it through "Debug Dir".
    PutString(kProduct, "Debug Dir", fs::canonical(platform::ProgramFolder()).parent_path().string());
    m_peerObject = std::make_unique<CapturePeer>(kScreenDevice, m_side);

    ProfileValues values;
    values.device = kScreenDevice;
    values.responses = {21, 22, 23};
    WriteProfile(kProfile, values);
    PutDword(ProfileKey(kProfile), "Autostart", 1);
    PutDword(ProfileKey(kProfile), "Clip Length", 600);  // the clip outlasts the test

    // The board stays while its connection does: with its last client gone, the X server starts
    // afresh with a black screen.
    m_background = std::make_unique<ScreenPainter>();
    ASSERT_TRUE(m_background->Ok());
    m_background->Background(kWidth, kHeight);
    if (m_side == CapturePeer::CaptureSide::Process) {
      MakeScreenSource();
    } else {
      ASSERT_TRUE(m_channel.Open(kScreenDevice, 0));  // the detector's reader needs the channel
    }
  }

  void TearDown() override {
    m_driving = false;
    if (m_driver.joinable()) m_driver.join();
    // The main program's link closes: tmvidcap ends on its own (and is killed if it does not).
    m_peerObject.reset();
    if (m_vidcap.Running()) {
      EXPECT_EQ(m_vidcap.Wait(30000), 0);
    }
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

  // tmvidcap for the screen media source, with the command line the main program builds; true
  // once it has announced its capture window.
  bool StartCapture() {
    const std::string program = (tamrel::testing::InstallDir() / "programs" / "tmvidcap").string();
    const std::string line = BuildCaptureCommandLine(program, kMediaSource, Peer().MainWindow());
    m_vidcap = tamrel::testing::SpawnProgram(platform::SplitCommandLine(line), {"QT_QPA_PLATFORM=offscreen"});
    return tamrel::testing::WaitUntil([&] { return Peer().AnnouncedCapture() != 0; }, 30000);
  }

  tamrel::testing::Process StartDetector(const std::vector<std::string>& extra = {}) {
    char cp[32];
    std::snprintf(cp, sizeof cp, "CP:0x%08x:0", Peer().MainWindow());
    std::vector<std::string> argv = {(tamrel::testing::InstallDir() / "programs" / "QuorMotDet").string(), cp};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // With TAMREL_SHOTS_DIR the detector's window goes to the private X server, to be looked at.
    const char* platform = std::getenv("TAMREL_SHOTS_DIR") ? "QT_QPA_PLATFORM=xcb" : "QT_QPA_PLATFORM=offscreen";
    return tamrel::testing::SpawnProgram(argv, {platform, "TAMREL_MESSAGEBOX_ANSWER=escape"});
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

  // Motion on the screen until the condition holds (or a minute has passed).
  bool MoveUntil(const std::function<bool()>& done) {
    m_painter.SetMoving(true);
    const bool came = tamrel::testing::WaitUntil(done, 60000);
    m_painter.SetMoving(false);
    return came;
  }
  bool MoveUntilStatus(WPARAM word, std::size_t from) {
    return MoveUntil([&] { return WaitStatus(word, from, 0); });
  }

  std::vector<std::vector<std::string>> Responses(std::size_t count) {
    tamrel::testing::WaitUntil([&] { return ReadArgvLines(m_fakes.quorRespLog).size() >= count; }, 30000);
    return ReadArgvLines(m_fakes.quorRespLog);
  }

  CapturePeer& Peer() { return *m_peerObject; }
  std::string StatusText() {
    std::string text = "statuses:";
    for (WPARAM w : Peer().StatusWords()) text += " " + std::to_string(w);
    return text;
  }

  const CapturePeer::CaptureSide m_side;
  tamrel::testing::XvfbServer m_xvfb;
  platform::TestClock m_clock{50000};  // shared with the programs through the environment
  std::atomic<bool> m_driving{false};
  std::thread m_driver;
  FakePrograms m_fakes;
  std::unique_ptr<CapturePeer> m_peerObject;  // made once the store names its instance
  tamrel::testing::Process m_vidcap;
  CFrameChannel m_channel{FrameChannelRole::Writer};  // of the test's own capture window
  MotionPainter m_painter;
  std::unique_ptr<ScreenPainter> m_background;
};

// The single-instance test needs no frames: the detector's capture window is the test's own.
class QuorMotDetInstanceTest : public QuorMotDetTest {
 protected:
  QuorMotDetInstanceTest() : QuorMotDetTest(CapturePeer::CaptureSide::InTest) {}
};

TEST_F(QuorMotDetTest, WatchesTheScreenReportsWritesTheEventAndStartsResponses) {
  DriveClock();
  ASSERT_TRUE(StartCapture()) << "tmvidcap exit " << m_vidcap.Wait(100);
  tamrel::testing::Process detector = StartDetector();

  // The detector announces itself and reports its profile running.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !Peer().IdentifiedAs(kDetectorIdentify).empty(); }, 30000))
      << detector.Wait(100);
  const HWND detectorWindow = static_cast<HWND>(Peer().IdentifiedAs(kDetectorIdentify).front().profile);
  ASSERT_TRUE(WaitStatus(kRunning, 0));
  EXPECT_EQ(Peer().Statuses().front().profile, kProfile);

  // Motion in a sixteenth of the screen: moderate (25 cells of 400).
  const std::size_t before = Peer().StatusWords().size();
  ASSERT_TRUE(MoveUntilStatus(kMotion, before)) << StatusText();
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
  ASSERT_TRUE(MoveUntilStatus(kMotion, afterPicture));
  EXPECT_EQ(ReadArgvLines(m_fakes.quorRespLog).size(), 2u);
  // 20 s after the last start the detector is armed again: the next motion starts it again.
  // The jump is caught up tick by tick, so the motion goes on until the re-arm has come.
  m_clock.Advance(21000);
  ASSERT_TRUE(MoveUntil([&] { return ReadArgvLines(m_fakes.quorRespLog).size() >= 3; }));
  ASSERT_EQ(Responses(3).size(), 3u);
  EXPECT_EQ(Responses(3)[2], (std::vector<std::string>{"/run", "22", "-7"}));

  // The clip recorder got the clip's command line.
  const auto clips = ReadArgvLines(m_fakes.tmrecLog);
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips[0], (std::vector<std::string>{"-file", (folder / (stamp + ".tmc")).string(), "-fper", "66", "-len",
                                                "600", "-dev", "12", "-vid", "0"}));

  if (const char* shots = std::getenv("TAMREL_SHOTS_DIR")) {
    // The user asks for the profile: the window shows its live picture, cells and level.
    platform::SendMessageTimeout(detectorWindow, WM_TAMREL_START_PROFILE, 0, kProfile, 0, 10000, nullptr);
    m_painter.SetMoving(true);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const std::string command = "import -display " + m_xvfb.Display() + " -window root " + shots + "/main-window-live.png";
    EXPECT_EQ(std::system(command.c_str()), 0);
    m_painter.SetMoving(false);
  }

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

TEST_F(QuorMotDetInstanceTest, ASecondCopyFindsTheFirstAndEnds) {
  tamrel::testing::Process first = StartDetector();
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !Peer().Identified().empty(); }, 30000));
  tamrel::testing::Process second = StartDetector({"/quiet"});
  EXPECT_EQ(second.Wait(20000), 0);
  EXPECT_EQ(Peer().Identified().size(), 1u);
  // SIGTERM ends it as its main program's QUIT would.
  ::kill(first.Pid(), SIGTERM);
  EXPECT_EQ(first.Wait(30000), 0);
  Peer().Sync();
  ASSERT_FALSE(Peer().StatusWords().empty());
  EXPECT_EQ(Peer().StatusWords().back(), kStopped);
}

TEST_F(QuorMotDetInstanceTest, ASecondCopyRunsAsWellWhenTheFirstDoesNotAnswer) {
  tamrel::testing::Process first = StartDetector();
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return Peer().Identified().size() == 1; }, 30000));
  // Stopped once its start-up is over (its profile reported running): stopped within it, the
  // first copy could hold the lock under which programs make their named objects.
  ASSERT_TRUE(WaitStatus(kRunning, 0));
  ::kill(first.Pid(), SIGSTOP);
  // Ten probe rounds, shortened here, find no answer: the second copy starts and announces itself.
  ::setenv("TAMREL_MOTDET_PROBE_GAP_MS", "20", 1);
  tamrel::testing::Process second = StartDetector();
  ::unsetenv("TAMREL_MOTDET_PROBE_GAP_MS");
  const bool announced = tamrel::testing::WaitUntil([&] { return Peer().Identified().size() == 2; }, 60000);
  ::kill(first.Pid(), SIGCONT);
  EXPECT_TRUE(announced);
  for (const CapturePeer::Status& s : Peer().Identified()) {
    platform::PostMessage(static_cast<HWND>(s.profile), WM_TAMREL_QUIT, kQuitEverything, 0);
  }
  EXPECT_EQ(first.Wait(30000), 0);
  EXPECT_EQ(second.Wait(30000), 0);
}

}  // namespace
