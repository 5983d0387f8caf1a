// Snapshot jobs whose recording program is not installed, as a new user meets them: their
// always-on schedules start them, and the user presses Start on one. tamrel says once for each
// kind of job that it cannot start it, Start says no more (and leaves the job to its schedule),
// and the same holds after a restart.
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

// The two kinds of snapshot job on the screen input (RIDs 2 and 3, device 12), each with an
// always-on schedule (ids 2 and 3), and what tamrel says when it cannot start them.
struct JobKind {
  int nodeType;
  int id;
  const char* schedule;
  const char* line;  // the record after the leading blank
  const char* unableToStart;
};
const JobKind kJobs[] = {
    {11, (2 << 16) | Journey::kScreenDevice, "2", "FILE::/tmp; ; ; ; snap.jpg; 65; 1; 1; 0; 60; 1; 0; 21",
     "Unable to start Local Recording"},
    {10, (3 << 16) | Journey::kScreenDevice, "3", "ftp.invalid; user; secret; snaps; snap.jpg; 65; 20; 1; 0; 1; 1; 0; 21",
     "Unable to start FTP Upload"},
};

void AddJobWithSchedule(Journey& suite, const JobKind& job) {
  suite.Store().SetString("Manager\\Recording", std::to_string(job.id).c_str(), (std::string(" ") + job.line).c_str());
  ScheduleRecord record;
  record.start = schedule::MakeJan1971(3, 0, 0, 0);
  record.finish = schedule::MakeJan1971(3, 23, 59, 59);
  record.targetType = job.nodeType;
  record.targetId = job.id;
  record.name = "Schedule 1";
  const std::vector<std::uint8_t> bytes = EncodeScheduleRecord(record);
  suite.Store().SetBinary("Manager\\Schedules", job.schedule, bytes.data(), static_cast<platform::DWORD>(bytes.size()));
}

int CountBoxes(const Journey& suite, const std::string& text) {
  int count = 0;
  for (const std::string& box : suite.Boxes()) count += box.find(text) != std::string::npos ? 1 : 0;
  return count;
}

// Keys to the main window once it is on the screen, as a user types them.
void Keys(const Journey& suite, const std::string& keys) {
  const unsigned long main = suite.WaitXWindow("^Tamrel$");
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
  for (const JobKind& job : kJobs) AddJobWithSchedule(suite, job);
  suite.Store().SetDword("Manager", "MaxRID", 3);
  suite.Store().SetDword("Manager", "MaxSID", 3);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    ASSERT_TRUE(StartAndShow(suite)) << suite.Error() << suite.Log();
    // The schedules ask for the jobs: the user hears that each cannot start, once.
    for (const JobKind& job : kJobs) {
      EXPECT_TRUE(WaitUntil([&] { return CountBoxes(suite, job.unableToStart) >= run + 1; }, Journey::kWaitMs))
          << job.unableToStart << "\n" << testing::PrintToString(suite.Boxes());
    }
    suite.Screenshot("scheduled-" + std::to_string(run));
    // Start on the first job (the item below the input; the tree comes up expanded) says no more.
    Keys(suite, "Home Down");
    ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kStart, 0));
    // The command is handled before the next message: a find of the window is answered after it.
    ASSERT_TRUE(WaitUntil([&] { return FindTamrelWindow() != 0; }, Journey::kWaitMs));
    suite.Screenshot("started-by-hand-" + std::to_string(run));
    for (const JobKind& job : kJobs) {
      EXPECT_EQ(CountBoxes(suite, job.unableToStart), run + 1) << testing::PrintToString(suite.Boxes());
    }
    ASSERT_TRUE(suite.Quit()) << suite.Error();
  }
}

}  // namespace
