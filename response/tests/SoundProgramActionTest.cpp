// The sound action's repeats and Test, and the program action started from an argument vector.
#include <gtest/gtest.h>

#include "platform/sound/SoundPlayer.h"
#include "platform/sound/tests/WavBuilder.h"
#include "response/ProgramAction.h"
#include "response/SoundAction.h"
#include "response/tests/ResponseFixture.h"

namespace {

using namespace tamrel::testing;
namespace fs = std::filesystem;

// Plays on ALSA's null device and counts the plays that reached it.
struct CountingPlayer {
  int plays = 0;
  // The returned function captures this, so the player must outlive it. Only an Ok result is
  // counted; a failed play leaves the number as it was.
  SoundPlay Play() {
    return [this](const std::string& path) {
      platform::SoundOptions options;
      options.device = "null";
      const bool ok = platform::PlayWaveFile(path, options).result == platform::SoundResult::Ok;
      if (ok) ++plays;
      return ok;
    };
  }
};

TEST(SoundAction, PlaysTheFileRepeatCountTimes) {
  const fs::path wav = MakeTempDir("snd") / "bell.wav";
  WriteFile(wav, PcmWave(1, 8000, 800));
  // A negative count plays nothing, just like 0. Each case gets a fresh player so that plays don't
  // add up across cases.
  for (const auto& [count, expected] : {std::pair{3, 3}, {1, 1}, {0, 0}, {-2, 0}}) {
    CountingPlayer player;
    EXPECT_EQ(RunSoundAction(SoundSettings{wav.string(), count}, player.Play()), expected);
    EXPECT_EQ(player.plays, expected) << count;
  }
}

TEST(SoundAction, TestTellsMissingFromUnplayable) {
  const fs::path dir = MakeTempDir("snd");
  WriteFile(dir / "bell.wav", PcmWave(1, 8000, 80));
  WriteFile(dir / "notes.txt", "not a sound");
  CountingPlayer player;
  EXPECT_EQ(TestSound((dir / "bell.wav").string(), player.Play()), SoundTestResult::Played);
  EXPECT_EQ(TestSound((dir / "notes.txt").string(), player.Play()), SoundTestResult::CannotPlay);
  EXPECT_EQ(TestSound((dir / "missing.wav").string(), player.Play()), SoundTestResult::NotFound);
  // One player served all three calls, so a count of 1 shows that neither the text file nor the
  // missing path was counted.
  EXPECT_EQ(player.plays, 1);
}

TEST(ProgramAction, CommandLineAndArguments) {
  // The separating space stays even when the parameters are empty.
  EXPECT_EQ(ProgramCommandLine({"/usr/bin/alert", ""}), "/usr/bin/alert ");
  EXPECT_EQ(ProgramCommandLine({"/usr/bin/alert", "-v x"}), "/usr/bin/alert -v x");
  struct Case {
    ProgramSettings settings;
    std::vector<std::string> argv;
  };
  // Double quotes group words and are dropped, so -t "motion seen" 3 becomes three arguments.
  // Empty parameters add no argument, and shell characters remain ordinary text.
  const Case cases[] = {
      {{"/usr/bin/alert", ""}, {"/usr/bin/alert"}},
      {{"/opt/My Tools/alert", "-t \"motion seen\" 3"}, {"/opt/My Tools/alert", "-t", "motion seen", "3"}},
      {{"/bin/alert", "; rm -rf / | $(id) `x`"}, {"/bin/alert", ";", "rm", "-rf", "/", "|", "$(id)", "`x`"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramArguments(c.settings), c.argv) << c.settings.parameters;
}

// The program gets exactly its arguments, shell characters and all: no shell stands between.
TEST(ProgramAction, StartsTheProgramWithoutAShell) {
  const fs::path dir = MakeTempDir("prog");
  // The blank in the directory name checks that the program path is not split.
  const fs::path program = dir / "my tools" / "record";
  fs::create_directories(program.parent_path());
  fs::copy_file(SourceDir() / "tests/fakes/record_argv.sh", program);
  const fs::path record = dir / "argv";
  ::setenv("ARGV_RECORD", record.c_str(), 1);
  ASSERT_EQ(StartProgram({program.string(), "one \"two words\" ;touch " + (dir / "pwned").string()}), 0);
  // A result of 0 means started, not finished, so the test waits for the record to appear.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(record); }, 30000));
  // The length 21 is 4 + 10 + 7 bytes, each argument with its zero. Without it the string would
  // end after "one".
  EXPECT_EQ(ReadFile(record), std::string("one\0two words\0;touch\0", 21) + (dir / "pwned").string() + '\0');
  // A shell would have taken ';' as the end of a command and run touch, creating this file.
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(ProgramAction, FailuresGiveTheSystemsText) {
  EXPECT_EQ(StartProgram({"/no/such/program", ""}), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(StartProgram({"", "x"}), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SystemErrorText(platform::ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
  const fs::path text = MakeTempDir("prog") / "plain.txt";
  WriteFile(text, "no program");
  // The file exists but is no program; any nonzero code will do here.
  EXPECT_NE(StartProgram({text.string(), ""}), 0);
}

}  // namespace
