// The clip recording job against the fake clip recorder: the checked settings and the command
// line, the recorder running out or stopped early, failing, the move into place and the lock.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "publishing/ClipReader.h"
#include "publishing/ClipRecorderJob.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;
using tamrel::testing::WriteFile;

// Every test gets its own install tree and log directory, and the fake recorder is steered through
// environment variables. A mode must therefore be set before Start, because a child process gets
// its environment when it is launched.
class ClipRecorderJobTest : public ::testing::Test {
 protected:
  // The environment outlives a test within one process, so the mode is cleared here. Otherwise a
  // "fail" or "hang" left by one test would change the next.
  void SetUp() override {
    fs::create_directories(m_install / "programs");
    // The planned command line runs programs/tmrec under the install directory, so a link at that
    // path is enough to put the fake in its place.
    fs::create_symlink(tamrel::testing::BinaryDir() / "fakes/tmrec", m_install / "programs/tmrec");
    ::setenv("TAMREL_FAKE_TMREC_LOG", m_log.c_str(), 1);
    ::setenv("TAMREL_FAKE_TMREC_FORMAT", "tmc", 1);
    ::unsetenv("TAMREL_FAKE_TMREC_MODE");
  }

  // EXPECT is used because ASSERT cannot return from a function with a result. A refused plan
  // marks the test as failed but is still returned.
  ClipJobPlan Plan(const std::string& name, const std::string& length = "1") {
    ClipRecordSettings settings;
    settings.fileName = name;
    settings.lengthText = length;
    settings.title = "My Video Clip";
    settings.device = 12;
    settings.videoIndex = 0;
    ClipJobPlan plan;
    EXPECT_EQ(PlanClipJob(m_install.string(), settings, &plan), ClipSettingError::None);
    return plan;
  }
  // Polls the job until the recorder has ended.
  static bool Finishes(CClipRecorderJob& job) {
    return WaitUntil([&] { return job.Poll() == CClipRecorderJob::State::Finished; }, 30000);
  }
  // Only text ended by a newline counts, so a line still being written is left out and tests can
  // poll the count while the recorder runs. A log not yet created gives no lines.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    if (!fs::exists(m_log)) return lines;
    std::string text = ReadFile(m_log);
    for (std::size_t at = 0, lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) {
      lines.push_back(text.substr(at, lf - at));
    }
    return lines;
  }
  static std::string Title(const std::string& path) {
    CScopedClipFile clip(OpenClipFile(path, ClipAccess::Read));
    char buffer[256];
    // Goes in as the buffer's capacity.
    std::uint32_t length = sizeof buffer;
    return ReadClipTitle(clip.Get(), buffer, &length) == ClipResult::Success ? buffer : "(no title)";
  }
  fs::path Clips() const { return m_install / "webcast/clips"; }

  fs::path m_install = tamrel::testing::MakeTempDir("inst");
  fs::path m_log = tamrel::testing::MakeTempDir("log") / "tmrec.log";
};

TEST(ClipRecordSettings, AreCheckedAndMakeTheCommandLine) {
  const std::string install = "/opt/tamrel";
  struct Case {
    std::string length, rate, name;
    ClipSettingError error;
  };
  // Eight digits of length pass and nine do not; rates pass at 30 and fail at 31 and 0. The
  // install path has 11 characters, so the longest accepted name is 260 - 11 - 6 = 243 characters,
  // and 244 is too long.
  const std::vector<Case> cases = {
      {"600", "10", "clip", ClipSettingError::None},
      {"12345678", "30", "clip", ClipSettingError::None},
      {"123456789", "10", "clip", ClipSettingError::Length},
      {"0", "10", "clip", ClipSettingError::Length},
      {"-5", "10", "clip", ClipSettingError::Length},
      {"60s", "10", "clip", ClipSettingError::Length},
      {"", "10", "clip", ClipSettingError::Length},
      {"60", "31", "clip", ClipSettingError::FrameRate},
      {"60", "0", "clip", ClipSettingError::FrameRate},
      {"60", "7x", "clip", ClipSettingError::FrameRate},
      {"60", "10", std::string(260 - install.size() - 6, 'n'), ClipSettingError::None},
      {"60", "10", std::string(260 - install.size() - 5, 'n'), ClipSettingError::NameTooLong},
      {"60", "10", "", ClipSettingError::BadName},
      {"60", "10", "my clip", ClipSettingError::BadName},
      {"60", "10", "../clip", ClipSettingError::BadName},
      {"60", "10", "..", ClipSettingError::BadName},
  };
  for (const Case& c : cases) {
    ClipRecordSettings settings;
    settings.lengthText = c.length;
    settings.frameRateText = c.rate;
    settings.fileName = c.name;
    ClipJobPlan plan;
    EXPECT_EQ(PlanClipJob(install, settings, &plan), c.error) << c.length << " " << c.rate << " " << c.name;
  }

  ClipRecordSettings settings;
  settings.frameRateText = "7";
  settings.fileName = "clip_2";
  settings.device = 21;
  settings.videoIndex = 0;
  ClipJobPlan plan;
  ASSERT_EQ(PlanClipJob(install, settings, &plan), ClipSettingError::None);
  // 1000 / 7 is 142.86, cut down to whole milliseconds.
  EXPECT_EQ(plan.framePeriodMs, 142);
  EXPECT_EQ(plan.clipPath, "/opt/tamrel/webcast/clips/clip_2.tmc");
  // The space after -aud is there even when nothing follows it. It adds no empty argument, as the
  // argv check below shows.
  EXPECT_EQ(plan.commandLine,
            "/opt/tamrel/programs/tmrec -file /opt/tamrel/webcast/clips/clip_2.tmc.tmp -fper 142 -len 60 -dev 21 -vid 0 -aud ");
  // The same plan object is filled again, so the exact argv comparison also shows that nothing
  // from the first call is left in it.
  settings.video = false;
  settings.title = "My Video Clip \\o/";
  ASSERT_EQ(PlanClipJob(install, settings, &plan), ClipSettingError::None);
  // Without the C++ escapes, the title ends in \o/ and comes out as My\.Video\.Clip\.\\o/. Each
  // space becomes \. and each backslash is doubled, so the title stays one word on a command line
  // split at spaces.
  EXPECT_EQ(plan.commandLine.substr(plan.commandLine.find("-vid")), "-vid 0 -aud -novid -desc My\\.Video\\.Clip\\.\\\\o/");
  EXPECT_EQ(plan.argv, (std::vector<std::string>{"/opt/tamrel/programs/tmrec", "-file",
                                                  "/opt/tamrel/webcast/clips/clip_2.tmc.tmp", "-fper", "142", "-len",
                                                  "60", "-dev", "21", "-vid", "0", "-aud", "-novid", "-desc",
                                                  "My\\.Video\\.Clip\\.\\\\o/"}));
  EXPECT_EQ(EscapeClipTitle("a\\ b"), "a\\\\\\.b");
  EXPECT_EQ(ClipLockName("/opt/tamrel/webcast/clips/clip.tmc"), "_opt_tamrel_webcast_clips_clip.tmc");
}

TEST_F(ClipRecorderJobTest, FirstFreeName) {
  // The clips directory does not exist yet, which counts as no name taken.
  EXPECT_EQ(FirstFreeClipName(m_install.string()), "clip");
  fs::create_directories(Clips());
  WriteFile(Clips() / "clip.tmc", "x");
  WriteFile(Clips() / "clip_1.tmc", "x");
  WriteFile(Clips() / "clip_3.tmc", "x");
  // The first gap is used, not the number after the highest one.
  EXPECT_EQ(FirstFreeClipName(m_install.string()), "clip_2");
}

TEST_F(ClipRecorderJobTest, ARecordingThatRunsOutIsMovedIntoPlace) {
  fs::create_directories(Clips());
  WriteFile(Clips() / "porch.tmc", "the old clip");
  CClipRecorderJob job;
  ASSERT_EQ(job.Start(Plan("porch")), CClipRecorderJob::StartResult::Started);
  // A one-second recording could already be over on a slow machine, so only Idle is ruled out.
  EXPECT_NE(job.Poll(), CClipRecorderJob::State::Idle);
  ASSERT_TRUE(Finishes(job));
  EXPECT_TRUE(job.Complete());
  // Complete puts the job back to Idle, after the temporary file has replaced the old clip.
  EXPECT_EQ(job.Poll(), CClipRecorderJob::State::Idle);
  EXPECT_FALSE(fs::exists(Clips() / "porch.tmc.tmp"));
  EXPECT_EQ(Title((Clips() / "porch.tmc").string()), "My Video Clip");
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  // Plan sets no frame rate, so 100 ms comes from the default settings.
  EXPECT_EQ(lines[0], "-file\t" + (Clips() / "porch.tmc.tmp").string() + "\t-fper\t100\t-len\t1\t-dev\t12\t-vid\t0\t-aud\t-desc\tMy\\.Video\\.Clip");
  EXPECT_EQ(lines[1], "end length");
}

TEST_F(ClipRecorderJobTest, StopEndsTheRecordingEarly) {
  CClipRecorderJob job;
  // 600 seconds is far beyond the wait in Finishes, so only Stop can end this recording in time.
  ASSERT_EQ(job.Start(Plan("early", "600")), CClipRecorderJob::StartResult::Started);
  // The first log line proves the recorder is running; a Stop sent sooner could end it before it
  // had logged anything.
  ASSERT_TRUE(WaitUntil([&] { return LogLines().size() == 1; }, 20000));
  job.Stop();
  // Either Stopping or Finished is right here, depending on how fast the recorder reacts.
  EXPECT_NE(job.Poll(), CClipRecorderJob::State::Recording);
  ASSERT_TRUE(Finishes(job));
  EXPECT_TRUE(job.Complete());
  EXPECT_EQ(LogLines().back(), "end sigterm");
  EXPECT_EQ(Title((Clips() / "early.tmc").string()), "My Video Clip");
}

TEST_F(ClipRecorderJobTest, AFailedRecordingLeavesTheOldClip) {
  fs::create_directories(Clips());
  WriteFile(Clips() / "porch.tmc", "the old clip");
  ::setenv("TAMREL_FAKE_TMREC_MODE", "fail", 1);
  CClipRecorderJob job;
  ASSERT_EQ(job.Start(Plan("porch")), CClipRecorderJob::StartResult::Started);
  ASSERT_TRUE(Finishes(job));
  // Finished only means the process has ended; Complete tells whether there is a clip to keep.
  EXPECT_FALSE(job.Complete());
  // The recorder writes to the .tmp path, so a failure never touches the existing clip.
  EXPECT_EQ(ReadFile(Clips() / "porch.tmc"), "the old clip");
  EXPECT_EQ(LogLines().back(), "end fail");
}

TEST_F(ClipRecorderJobTest, OneClipIsRecordedByOneJobUntilItIsInPlace) {
  ::setenv("TAMREL_FAKE_TMREC_MODE", "early", 1);
  CClipRecorderJob first;
  ASSERT_EQ(first.Start(Plan("porch", "60")), CClipRecorderJob::StartResult::Started);
  CClipRecorderJob second;
  EXPECT_EQ(second.Start(Plan("porch")), CClipRecorderJob::StartResult::LockTaken);
  CClipRecorderJob other;
  // The lock belongs to one clip path, so another name can record at the same time.
  EXPECT_EQ(other.Start(Plan("garden")), CClipRecorderJob::StartResult::Started);
  // Ended but not yet moved into place: still locked.
  ASSERT_TRUE(Finishes(first));
  // Both jobs would use the same .tmp file, so a second start here could overwrite the recording
  // before Complete moves it.
  EXPECT_EQ(second.Start(Plan("porch")), CClipRecorderJob::StartResult::LockTaken);
  EXPECT_TRUE(first.Complete());
  // A refused start leaves the job usable, and the same object can try again.
  EXPECT_EQ(second.Start(Plan("porch")), CClipRecorderJob::StartResult::Started);
  ASSERT_TRUE(Finishes(second));
  EXPECT_TRUE(second.Complete());
  ASSERT_TRUE(Finishes(other));
  EXPECT_TRUE(other.Complete());
}

TEST_F(ClipRecorderJobTest, NoRecorderIsAFailedStartThatFreesTheLock) {
  fs::remove(m_install / "programs/tmrec");
  CClipRecorderJob job;
  EXPECT_EQ(job.Start(Plan("porch")), CClipRecorderJob::StartResult::StartFailed);
  EXPECT_EQ(job.Poll(), CClipRecorderJob::State::Idle);
  fs::create_symlink(tamrel::testing::BinaryDir() / "fakes/tmrec", m_install / "programs/tmrec");
  // This would be LockTaken if the failed start had kept the lock.
  EXPECT_EQ(job.Start(Plan("porch")), CClipRecorderJob::StartResult::Started);
  ASSERT_TRUE(Finishes(job));
  EXPECT_TRUE(job.Complete());
}

TEST_F(ClipRecorderJobTest, AJobGoneWhileItsRecorderHangsDoesNotWaitForIt) {
  ::setenv("TAMREL_FAKE_TMREC_MODE", "hang", 1);
  {
    CClipRecorderJob job;
    ASSERT_EQ(job.Start(Plan("porch", "1")), CClipRecorderJob::StartResult::Started);
    ASSERT_TRUE(WaitUntil([&] { return LogLines().size() == 1; }, 20000));
    job.Stop();
    // The hanging recorder does not end on Stop, so the job is destroyed at the end of this block
    // while still Stopping.
    EXPECT_EQ(job.Poll(), CClipRecorderJob::State::Stopping);
  }
  // The lock went with the job.
  ::unsetenv("TAMREL_FAKE_TMREC_MODE");
  CClipRecorderJob next;
  // The same clip name is used on purpose: it can start only if the destroyed job gave up its
  // lock.
  EXPECT_EQ(next.Start(Plan("porch")), CClipRecorderJob::StartResult::Started);
  ASSERT_TRUE(Finishes(next));
}

}  // namespace
