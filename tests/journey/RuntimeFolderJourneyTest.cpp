// The runtime folder ($TAMREL_RUNTIME_DIR) over many starts: what killed programs leave there is
// removed by the next start, and an orderly end removes what the programs made.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Journey.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

// The bus token of this test process ("<16 hex digits>" of the ".live" file it holds open): its
// own files are not the suite's.
std::string OwnBusToken() {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", error)) {
    const std::string target = fs::read_symlink(fd.path(), error).filename().string();
    if (target.size() == 21 && target.ends_with(".live")) return target.substr(0, 16);
  }
  return "-";
}

// The files the suite's programs keep below the runtime folder, with their sizes: the bus's
// liveness and endpoint files and the shared objects (not the folders' own table and lock).
std::map<std::string, std::uintmax_t> ProgramFiles() {
  std::map<std::string, std::uintmax_t> files;
  const fs::path root = std::getenv("TAMREL_RUNTIME_DIR");
  const std::string own = OwnBusToken();
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file(error) || name == "table-1" || name == ".lock" || name.starts_with(own)) continue;
    files[fs::relative(it->path(), root).string()] = it->file_size(error);
  }
  return files;
}

std::string Listing(const std::map<std::string, std::uintmax_t>& files) {
  std::string text;
  for (const auto& [name, size] : files) text += "\n  " + name + " " + std::to_string(size);
  return text.empty() ? " nothing" : text;
}

std::uintmax_t Bytes(const std::map<std::string, std::uintmax_t>& files) {
  std::uintmax_t total = 0;
  for (const auto& [name, size] : files) total += size;
  return total;
}

void StartAndWaitForCamera(Journey& suite) {
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kCameraDevice) != 0; }, Journey::kWaitMs))
      << suite.Log();
}

TEST(RuntimeFolderJourney, KilledProgramsLeaveNothingThatPilesUpAndAnOrderlyEndLeavesNothing) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch")) << suite.Error();
  StartAndWaitForCamera(suite);
  const auto running = ProgramFiles();

  // Three times: the console and its capture program killed, then a start.
  for (int round = 0; round < 3; ++round) {
    suite.KillAll();
    suite.WaitTamrel(10000);
    StartAndWaitForCamera(suite);
  }
  const auto after = ProgramFiles();
  EXPECT_LE(after.size(), running.size()) << "running at first:" << Listing(running) << "\nafter three kills:" << Listing(after);
  EXPECT_LE(Bytes(after), Bytes(running)) << Listing(after);

  // An orderly end takes what the programs made along.
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  EXPECT_TRUE(ProgramFiles().empty()) << "after the end:" << Listing(ProgramFiles());
}

}  // namespace
