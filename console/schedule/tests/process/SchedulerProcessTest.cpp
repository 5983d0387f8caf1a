// The scheduler pass with the suite's real capture program: a schedule on the screen source
// starts its capture program and webcasting inside its window, shows itself active, and stops
// both when the window ends; a clock set back into the window starts it again. A schedule on a
// motion-detection profile starts and stops the real detector's profile, and one on a snapshot
// job starts the recording program.
#include "console/localview/tests/RealSourcesFixture.h"
#include "console/schedule/ModelScheduler.h"
#include "console/schedule/ScheduleRules.h"
#include "motiondetect/MotDetProfile.h"
#include "platform/base/LittleEndian.h"
#include "sourcetree/ScheduleItem.h"

#include <bit>

namespace {

using namespace realsources;

class SchedulerProcessTest : public RealSourcesTest {
 protected:
  void BeforeTrees() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // Schedule 2 on the screen input (device 12, input 1): every day 09:00-17:00.
    StoreDailySchedule(kNodeScreenCapture, kScreenDevice << 16 | 1, 9, 17);
  }
  static std::time_t At(int hour) { return 1798675200 + hour * 3600; }  // 2027-01-01
};

TEST_F(SchedulerProcessTest, TheScreenSourceFollowsItsSchedule) {
  ASSERT_EQ(model->Schedules().size(), 1u);
  CSourceNode* schedule = model->Schedules()[0];
  CSourceNode* desktop = schedule->Parent();
  ASSERT_NE(desktop, nullptr);
  ASSERT_EQ(desktop->Type(), kNodeScreenCapture);
  EXPECT_EQ(desktop->m_state, kStateStopped);

  std::time_t now = At(12);
  int rebalances = 0;
  CModelScheduler scheduler(*model, [&] { ++rebalances; }, [&] { return now; });
  scheduler.OnSchedulerTick();
  EXPECT_EQ(rebalances, 1);
  EXPECT_EQ(desktop->m_state, kStateStopped);  // not enabled yet: only the bandwidth share
  scheduler.SetEnabled(true);

  scheduler.OnSchedulerTick();
  ASSERT_TRUE(tamrel::testing::PumpUntil(
      [&] { return desktop->m_state == kStateRunning && schedule->m_state == kStateRunning; }, kWait))
      << desktop->m_state << " " << schedule->m_state;
  EXPECT_TRUE(desktop->IsWebcast());
  // The scheduler's own start is not one by hand: no "[schedules overridden]" for a pass.
  MainWindow::Drain();
  EXPECT_EQ(desktop->m_byHand, 0);
  // Inside the window nothing more happens.
  scheduler.OnSchedulerTick();
  MainWindow::Drain();
  EXPECT_EQ(desktop->m_state, kStateRunning);

  now = At(18);
  scheduler.OnSchedulerTick();
  ASSERT_TRUE(tamrel::testing::PumpUntil(
      [&] { return desktop->m_state == kStateStopped && schedule->m_state == kStateStopped; }, kWait))
      << desktop->m_state << " " << schedule->m_state;
  EXPECT_FALSE(desktop->IsWebcast());
  MainWindow::Drain();
  EXPECT_EQ(desktop->m_byHand, 0);  // nor its own stop

  now += 5;
  scheduler.OnSchedulerTick();
  MainWindow::Drain();
  EXPECT_EQ(desktop->m_byHand, 0);

  // The clock set back into the window: started again.
  now = At(10);
  scheduler.OnSchedulerTick();
  ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return desktop->m_state == kStateRunning; }, kWait));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace

namespace {

using namespace realsources;

// The 8 little-endian bytes of a double, as the detector's profile stores its sensitivity.
std::vector<std::uint8_t> DoubleBytes(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  std::vector<std::uint8_t> bytes(8);
  platform::StoreU32(bytes.data(), static_cast<std::uint32_t>(bits));
  platform::StoreU32(bytes.data() + 4, static_cast<std::uint32_t>(bits >> 32));
  return bytes;
}

// A schedule on a motion-detection profile of the screen input: the pass starts the real
// detector with the profile inside the window, the detector reports it running, and the pass
// stops it when the window ends.
class ScheduledMotionTest : public RealSourcesTest {
 protected:
  static constexpr int kProfile = 3;
  void BeforeTrees() override {
    setenv("TZ", "UTC", 1);
    tzset();
    std::filesystem::copy_file(tamrel::testing::BinaryDir() / "programs" / "QuorMotDet", install / "programs" / "QuorMotDet");
    SetText("", "MD Program", "QuorMotDet");
    model->CreateModuleSet();
    const std::string key = "MotDet\\" + std::to_string(kProfile);
    SetText(key, "Description", "Desk watch");
    SetDword(key, "Source", EncodeProfileSource(kScreenDevice, 1));
    SetBinary(key, "Sensitivity", DoubleBytes(SensitivityFromSlider(500)));
    SetDword(key, "Delay", 0);
    SetDword(key, "Frame Rate", 0);
    // Schedule 2 on the profile: every day 09:00-17:00.
    StoreDailySchedule(kNodeMotionProfile, kProfile, 9, 17);
  }
  void TearDown() override {
    if (CModuleProcess* detector = model ? model->Module(kModuleMotion) : nullptr) {
      const DWORD pid = detector->ChildPid();
      detector->Stop();
      if (pid && !tamrel::testing::WaitUntil([&] { return !Alive(pid); }, 15000)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    RealSourcesTest::TearDown();
  }
  static std::time_t At(int hour) { return 1798675200 + hour * 3600; }  // 2027-01-01
};

TEST_F(ScheduledMotionTest, TheDetectorRunsTheProfileInsideItsWindowOnly) {
  ASSERT_EQ(model->Schedules().size(), 1u);
  CSourceNode* schedule = model->Schedules()[0];
  CSourceNode* profile = schedule->Parent();
  ASSERT_NE(profile, nullptr);
  ASSERT_EQ(profile->Type(), kNodeMotionProfile);
  EXPECT_EQ(profile->m_state, kStateStopped);

  std::time_t now = At(8);
  CModelScheduler scheduler(*model, nullptr, [&] { return now; });
  scheduler.SetEnabled(true);
  // Before the window: nothing is started.
  scheduler.OnSchedulerTick();
  MainWindow::Drain();
  EXPECT_EQ(profile->m_state, kStateStopped);
  EXPECT_EQ(model->Module(kModuleMotion)->ChildPid(), 0u);

  now = At(9);
  scheduler.OnSchedulerTick();
  ASSERT_TRUE(tamrel::testing::PumpUntil(
      [&] { return (profile->m_state == kStateRunning || profile->m_state == kStateActive) && schedule->m_state == kStateRunning; },
      kWait))
      << profile->m_state << " " << schedule->m_state;
  EXPECT_NE(model->Module(kModuleMotion)->ChildPid(), 0u);
  // The start marked the profile as set by hand (it has a schedule); the next pass inside the
  // window finds the schedule agreeing and clears the mark, so the schedule may stop it later.
  now += 5;
  scheduler.OnSchedulerTick();
  MainWindow::Drain();
  EXPECT_EQ(profile->m_byHand, 0);
  EXPECT_NE(profile->m_state, kStateStopped);

  now = At(17);
  scheduler.OnSchedulerTick();
  ASSERT_TRUE(tamrel::testing::PumpUntil(
      [&] { return profile->m_state == kStateStopped && schedule->m_state == kStateStopped; }, kWait))
      << profile->m_state << " " << schedule->m_state;
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace

namespace {

using namespace realsources;

// A schedule on a local snapshot job of the screen input: inside its window the pass starts the
// recording program named by "Recording Program" with the job's device and id (a stand-in
// records its arguments); a job that does not come up is asked again only after its wait, and
// with the program gone the start fails quietly.
class ScheduledRecordingTest : public RealSourcesTest {
 protected:
  static constexpr int kJob = 2 << 16 | kScreenDevice;
  void BeforeTrees() override {
    setenv("TZ", "UTC", 1);
    tzset();
    record = tamrel::testing::MakeTempDir("argv") / "argv";
    setenv("ARGV_RECORD", record.c_str(), 1);
    agent = install / "programs" / "ftpagent";
    std::filesystem::copy_file(tamrel::testing::SourceDir() / "tests" / "fakes" / "record_argv.sh", agent);
    SetText("", "Recording Program", "ftpagent.exe");
    model->CreateModuleSet();
    SetText("Manager\\Recording", std::to_string(kJob).c_str(),
            " FILE::" + Real(install) + "/recording/; ; ; ; desk.jpg; 65; 1; 1; 0; 60; 1; 0; 21");
    StoreDailySchedule(kNodeLocalRecording, kJob, 9, 17);
  }
  std::vector<std::string> RecordedArgv() const {
    std::vector<std::string> argv;
    const std::string text = tamrel::testing::ReadFile(record);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\0', at);
      argv.push_back(text.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return argv;
  }
  static std::time_t At(int hour) { return 1798675200 + hour * 3600; }  // 2027-01-01

  std::filesystem::path record;
  std::filesystem::path agent;
};

TEST_F(ScheduledRecordingTest, TheRecordingProgramGetsTheJobInsideTheWindow) {
  ASSERT_EQ(model->Schedules().size(), 1u);
  CSourceNode* job = model->Schedules()[0]->Parent();
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(job->Type(), kNodeLocalRecording);

  std::time_t now = At(12);
  CModelScheduler scheduler(*model, nullptr, [&] { return now; });
  scheduler.SetEnabled(true);
  scheduler.OnSchedulerTick();
  ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return std::filesystem::exists(record); }, kWait));
  MainWindow::Drain();
  const std::vector<std::string> argv = RecordedArgv();
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0], "12");
  EXPECT_EQ(argv[1], std::to_string(kJob));
  char window[32];
  std::snprintf(window, sizeof window, "CP:0x%08x:0", main->Hwnd());
  EXPECT_EQ(argv[2], window);

  // The stand-in ended without announcing itself, so the job is still stopped: the next passes
  // do not start it again until the wait is over, then once.
  std::filesystem::remove(record);
  for (int i = 0; i < 3; ++i) {
    now += 5;
    scheduler.OnSchedulerTick();
    MainWindow::Drain();
  }
  EXPECT_FALSE(std::filesystem::exists(record));
  now += CScheduler::kRetryFirstSeconds;
  scheduler.OnSchedulerTick();
  ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return std::filesystem::exists(record); }, kWait));
  // With the program gone the start after the next, doubled, wait fails quietly.
  std::filesystem::remove(record);
  std::filesystem::remove(agent);
  now += 2 * CScheduler::kRetryFirstSeconds;
  scheduler.OnSchedulerTick();
  MainWindow::Drain();
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(job->m_state, kStateStopped);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
