// The test harness itself: a private root per process, shared with children, and child roles.
#include <cstdlib>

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

}  // namespace
}  // namespace tamrel::testing
