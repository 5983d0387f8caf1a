// What a killed console left: programs of the installation's folder that carry the mark of a
// console that no longer runs are ended; those of a running console, those started by hand and
// those of another folder are not. At its own orderly end a console ends those of the folder that
// carry its own mark.
#include "console/app/LeftoverPrograms.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/process/Process.h"

namespace {

namespace fs = std::filesystem;

TAMREL_CHILD(LeftoverSleeper) {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

// TERM ignored: only the kill after the wait ends it.
TAMREL_CHILD(LeftoverDeaf) {
  ::signal(SIGTERM, SIG_IGN);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

TEST(LeftoverPrograms, OnlyProgramsOfTheFolderMarkedByADeadConsoleAreEnded) {
  const fs::path programs = tamrel::testing::MakeTempDir("install") / "programs";
  const fs::path elsewhere = tamrel::testing::MakeTempDir("other") / "programs";
  fs::create_directories(programs);
  fs::create_directories(elsewhere);
  fs::copy_file(platform::ProgramPath(), programs / "tmvidcap");
  fs::copy_file(platform::ProgramPath(), elsewhere / "tmvidcap");
  const std::string live = ConsoleMark(static_cast<int>(::getpid()));
  ASSERT_FALSE(live.empty());
  // A console of that number that started at another time: not the one that runs now.
  const std::string dead = std::to_string(::getpid()) + ".1";
  const std::string mark = std::string(kConsoleMarkVariable) + "=";

  struct Case {
    fs::path folder;
    const char* role;
    std::string env;
    bool ended;     // by the next console's start
    bool endedOwn;  // by the end of the console that runs
  };
  const Case cases[] = {
      {programs, "LeftoverSleeper", mark + dead, true, false},
      {programs, "LeftoverDeaf", mark + dead, true, false},
      {programs, "LeftoverSleeper", mark + live, false, true},
      {programs, "LeftoverDeaf", mark + live, false, true},
      {programs, "LeftoverSleeper", "UNMARKED=1", false, false},
      {elsewhere, "LeftoverSleeper", mark + dead, false, false},
      {elsewhere, "LeftoverSleeper", mark + live, false, false},
  };
  std::vector<tamrel::testing::Process> children;
  for (const Case& c : cases) {
    children.push_back(tamrel::testing::SpawnProgram({(c.folder / "tmvidcap").string(), std::string("--tamrel-child=") + c.role},
                                                     {c.env}));
  }
  // Each runs its program (and has its environment) once its exec is done.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      std::error_code ec;
      const fs::path exe = fs::read_symlink("/proc/" + std::to_string(children[i].Pid()) + "/exe", ec);
      if (ec || exe != fs::canonical(cases[i].folder) / "tmvidcap") return false;
    }
    return true;
  }, 10000));

  unsetenv(kConsoleMarkVariable);
  EXPECT_EQ(EndLeftPrograms(programs.string(), 1000), 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    if (cases[i].ended) {
      EXPECT_NE(children[i].Wait(10000), -1);
    } else {
      EXPECT_EQ(children[i].Wait(0), -1) << "still running";
    }
  }

  EXPECT_EQ(EndOwnPrograms(programs.string(), 1000), 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    if (cases[i].endedOwn) {
      EXPECT_NE(children[i].Wait(10000), -1);
    } else if (!cases[i].ended) {
      EXPECT_EQ(children[i].Wait(0), -1) << "still running";
      children[i].Kill(SIGKILL);
    }
  }
}

}  // namespace
