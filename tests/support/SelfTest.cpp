// The test harness itself: a private root per process, shared with children, and child roles.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace tamrel::testing {
namespace {

TAMREL_CHILD(EchoRoot) {
  if (args.size() != 1) return 2;
  return TempRoot() == std::filesystem::path(args[0]) ? 0 : 3;
}

TEST(TestSupport, ChildSharesTheRootAndReportsItsExitCode) {
  ASSERT_TRUE(std::filesystem::is_directory(RuntimeDir()));
  EXPECT_EQ(std::getenv("TAMREL_REGISTRY"), RegistryPath().string());
  EXPECT_EQ(SpawnChild("EchoRoot", {TempRoot().string()}).Wait(10000), 0);
  EXPECT_EQ(SpawnChild("EchoRoot", {"/elsewhere"}).Wait(10000), 3);
  EXPECT_EQ(SpawnChild("NoSuchRole").Wait(10000), 127);
}

// A process that leaves its session, as a daemon does, and lingers.
TAMREL_CHILD(Lingerer) {
  ::setsid();
  std::this_thread::sleep_for(std::chrono::seconds(300));
  return 0;
}

// A test process of its own (own root, own guard) that starts two processes, writes their pids
// and its root to args[0], and ends as args[1] says, without ending them.
TAMREL_CHILD(Abandoner) {
  Process lingerer = SpawnChild("Lingerer");
  Process sleeper = SpawnProgram({"/bin/sleep", "300"});
  WriteFile(args.at(0), std::to_string(lingerer.Pid()) + " " + std::to_string(sleeper.Pid()) + " " +
                            TempRoot().string() + "\n");
  if (args.at(1) == "abort") std::abort();
  if (args.at(1) == "kill") ::raise(SIGKILL);
  std::_Exit(0);
}

bool Lives(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

class TestGuard : public ::testing::TestWithParam<const char*> {};

TEST_P(TestGuard, EndsTheTestsProcessesHoweverTheTestEnds) {
  const auto file = MakeTempDir("guard") / "pids";
  // An empty TAMREL_TEST_ROOT makes the program a test process of its own, with its own guard.
  Process test = SpawnProgram({std::filesystem::read_symlink("/proc/self/exe").string(), "--tamrel-child=Abandoner",
                               file.string(), GetParam()},
                              {"TAMREL_TEST_ROOT="});
  ASSERT_GE(test.Wait(30000), 0);
  std::istringstream written(ReadFile(file));
  pid_t lingerer = 0, sleeper = 0;
  std::string root;
  ASSERT_TRUE(written >> lingerer >> sleeper >> root);
  EXPECT_TRUE(WaitUntil([&] { return !Lives(lingerer) && !Lives(sleeper); }, 10000))
      << "left running: " << (Lives(lingerer) ? "the session leader " : "") << (Lives(sleeper) ? "sleep" : "");
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(root); }, 10000)) << root;
  if (Lives(lingerer)) ::kill(lingerer, SIGKILL);
  if (Lives(sleeper)) ::kill(sleeper, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Endings, TestGuard, ::testing::Values("abort", "kill", "exit"));

}  // namespace
}  // namespace tamrel::testing
