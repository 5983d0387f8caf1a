// The main of every test executable: a temporary root per process, and the child roles of
// multi-process tests ("--tamrel-child=<role> args...").
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamrel::testing {
bool InitTestRoot();
void RemoveTestRoot();
void StartTestGuard();
int RunChildRole(const std::string& role, const std::vector<std::string>& args);
}  // namespace tamrel::testing

int main(int argc, char** argv) {
  const bool owner = tamrel::testing::InitTestRoot();
  if (owner) {
    std::atexit(tamrel::testing::RemoveTestRoot);
    tamrel::testing::StartTestGuard();
  }

  constexpr const char kChild[] = "--tamrel-child=";
  if (argc >= 2 && std::strncmp(argv[1], kChild, sizeof kChild - 1) == 0) {
    std::vector<std::string> args(argv + 2, argv + argc);
    return tamrel::testing::RunChildRole(argv[1] + sizeof kChild - 1, args);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
