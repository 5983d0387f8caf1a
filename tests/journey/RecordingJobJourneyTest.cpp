// A snapshot job whose recording program is not installed, as a new user meets it: its
// always-on schedule starts it, and the user presses Start on it. tamrel says once that it
// cannot start the job, the job is shown idle, and the same holds after a restart.
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Journey.h"
#include "TamrelTestInstall.h"
#include "console/schedule/ScheduleRules.h"
#include "platform/bus/Bus.h"
#include "sourcetree/ScheduleItem.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

constexpr platform::WPARAM kStart = 32784;
// A local snapshot job of the screen input (RID 2, device 12) and its schedule (id 2).
constexpr int kJobId = (2 << 16) | Journey::kScreenDevice;
constexpr int kLocalRecording = 11;
constexpr char kUnableToStart[] = "Unable to start Local Recording";

void AddLocalJob(Journey& suite, const fs::path& folder) {
  const std::string line = " FILE::" + folder.string() + "; ; ; ; snap.jpg; 65; 1; 1; 0; 60; 1; 0; 21";
  suite.Store().SetString("Manager\\Recording", std::to_string(kJobId).c_str(), line.c_str());
  suite.Store().SetDword("Manager", "MaxRID", 2);
}

void AddAlwaysSchedule(Journey& suite) {
  ScheduleRecord record;
  record.start = schedule::MakeJan1971(3, 0, 0, 0);
  record.finish = schedule::MakeJan1971(3, 23, 59, 59);
  record.targetType = kLocalRecording;
  record.targetId = kJobId;
  record.name = "Schedule 1";
  const std::vector<std::uint8_t> bytes = EncodeScheduleRecord(record);
  suite.Store().SetBinary("Manager\\Schedules", "2", bytes.data(), static_cast<platform::DWORD>(bytes.size()));
  suite.Store().SetDword("Manager", "MaxSID", 2);
}

int CountBoxes(const Journey& suite, const std::string& text) {
  int count = 0;
  for (const std::string& box : suite.Boxes()) count += box.find(text) != std::string::npos ? 1 : 0;
  return count;
}

// Keys to the main window once it is on the screen, as a user types them.
void Keys(const Journey& suite, const std::string& keys) {
  const unsigned long main = suite.XWindow("^Tamrel$");
  suite.Xdo("windowfocus --sync " + std::to_string(main) + " key --delay 80 " + keys);
  ::usleep(300000);
}

bool StartAndShow(Journey& suite) {
  return suite.StartTamrel() && suite.WaitConsoleShown() &&
         WaitUntil([&] { return suite.XWindow("^Tamrel$") != 0; }, Journey::kWaitMs);
}

TEST(RecordingJobJourney, AJobWhoseProgramIsMissingSaysSoOnceAndStaysIdle) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_FALSE(fs::exists(suite.Programs() / "ftpagent"));
  suite.AddScreenSource();
  const fs::path folder = suite.InstallFolder() / "Recording";
  AddLocalJob(suite, folder);
  AddAlwaysSchedule(suite);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    ASSERT_TRUE(StartAndShow(suite)) << suite.Error() << suite.Log();
    // The schedule asks for the job: the user hears that it cannot start, once.
    EXPECT_TRUE(WaitUntil([&] { return CountBoxes(suite, kUnableToStart) >= run + 1; }, Journey::kWaitMs))
        << testing::PrintToString(suite.Boxes());
    suite.Screenshot("scheduled-" + std::to_string(run));
    // Start on the job (the item below the input; the tree comes up expanded) says no more.
    Keys(suite, "Home Down");
    ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kStart, 0));
    // The command is handled before the next message: a find of the window is answered after it.
    ASSERT_TRUE(WaitUntil([&] { return FindTamrelWindow() != 0; }, Journey::kWaitMs));
    suite.Screenshot("started-by-hand-" + std::to_string(run));
    EXPECT_EQ(CountBoxes(suite, kUnableToStart), run + 1) << testing::PrintToString(suite.Boxes());
    ASSERT_TRUE(suite.Quit()) << suite.Error();
  }
}

}  // namespace
