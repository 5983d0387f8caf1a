// A test that dies in the middle of a journey (a failed check's abort, a sanitizer's report,
// ctest's kill at its time-out) leaves nothing running: not tamrel, not the capture programs
// and web server it started, not the X server, painter or fake camera of the journey.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Journey.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

// The processes that carry the root of a test process in their environment, and whether any
// program of its install folder still runs.
std::vector<pid_t> CarriersOf(const std::string& root) {
  std::vector<pid_t> found;
  const std::string entry = "TAMREL_TEST_ROOT=" + root;
  std::error_code error;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = dir.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(dir.path() / "environ", std::ios::binary);
    std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream entries(block);
    for (std::string e; std::getline(entries, e, '\0');) {
      if (e == entry) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

// A test process of its own (own root): the suite running with the screen, a camera and the
// web server, then its end as args[1] says. Writes its root and the suite's process count to
// args[0] first.
TAMREL_CHILD(DyingJourney) {
  Journey suite;
  if (!suite.Install() || suite.UseWebServer() == 0) return 2;
  suite.AddScreenSource();
  if (!suite.AddCameraSource(2, "Porch") || !suite.StartTamrel()) return 3;
  if (!WaitUntil([&] { return suite.ProcessesNamed("tmvidcap").size() >= 2 && !suite.ProcessesNamed("apache2").empty(); },
                 Journey::kWaitMs))
    return 4;
  tamrel::testing::WriteFile(args.at(0), tamrel::testing::TempRoot().string() + " " +
                                             std::to_string(suite.Processes().size()) + "\n");
  if (args.at(1) == "kill") ::raise(SIGKILL);
  std::abort();
}

class TestEndJourney : public ::testing::TestWithParam<const char*> {};

TEST_P(TestEndJourney, ATestThatDiesMidwayLeavesNothingRunning) {
  const auto file = tamrel::testing::MakeTempDir("dying") / "state";
  // An empty TAMREL_TEST_ROOT makes the program a test process of its own.
  tamrel::testing::Process test = tamrel::testing::SpawnProgram(
      {std::filesystem::read_symlink("/proc/self/exe").string(), "--tamrel-child=DyingJourney", file.string(), GetParam()},
      {"TAMREL_TEST_ROOT="});
  const int code = test.Wait(120000);
  ASSERT_EQ(code, std::string(GetParam()) == "kill" ? 128 + SIGKILL : 128 + SIGABRT);
  std::istringstream state(tamrel::testing::ReadFile(file));
  std::string root;
  int running = 0;
  ASSERT_TRUE(state >> root >> running);
  EXPECT_GE(running, 4);  // tamrel, two capture programs, the web server and its supervisors
  std::vector<pid_t> left;
  EXPECT_TRUE(WaitUntil([&] { return (left = CarriersOf(root)).empty(); }, 15000)) << left.size() << " left running";
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(root); }, 15000)) << root;
}

INSTANTIATE_TEST_SUITE_P(Endings, TestEndJourney, ::testing::Values("abort", "kill"));

}  // namespace
