// The browser opener with a stub program that records its argv.
#include "platform/shell/Shell.h"

#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
 protected:
  // Runs before each test, so each gets its own directory with no record in it. Both variables
  // reach the stub because the opener is started with the environment of this process.
  void SetUp() override {
    m_dir = tamrel::testing::MakeTempDir("shell");
    m_record = m_dir / "argv";
    ::setenv("ARGV_RECORD", m_record.c_str(), 1);
    ::setenv(kShellOpenerVariable, (tamrel::testing::SourceDir() / "tests/fakes/record_argv.sh").c_str(), 1);
  }

  // The arguments the stub got (argv[1] on), once it has run.
  std::vector<std::string> RecordedArguments() {
    // OpenInBrowser returns once the program has started, which may be before the stub has written
    // its record.
    EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return fs::exists(m_record); }, 20000));
    const std::string bytes = tamrel::testing::ReadFile(m_record);
    // Removed so that the next call in the same test waits for a new record and does not read this
    // one.
    fs::remove(m_record);
    std::vector<std::string> args;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      // Arguments end in NUL, the one byte they cannot contain. For a NUL b NUL, the ends are 1
      // and 3, and pos reaches the size, 4, after two arguments.
      const std::size_t end = bytes.find('\0', pos);
      args.push_back(bytes.substr(pos, end - pos));
      pos = end + 1;
    }
    return args;
  }

  fs::path m_dir;
  fs::path m_record;
};

TEST_F(ShellTest, TargetIsOneArgumentAndNeverSeenByAShell) {
  const std::string tricky = (m_dir / "a b;$(touch pwned)`touch pwned2`'\"&.html").string();
  for (const std::string& target : {std::string("http://127.0.0.1:8080/index.html?a=1&b=2"), tricky,
                                    std::string("file:///opt/tamrel/help/intro.html#top"),
                                    std::string("mailto:someone@example.com")}) {
    ASSERT_EQ(OpenInBrowser(target), 0) << target;
    EXPECT_EQ(RecordedArguments(), std::vector<std::string>{target});
  }
  // A shell running the embedded touch would have left the file in the working directory.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(m_dir / "pwned"));
}

TEST_F(ShellTest, RefusedTargetsStartNothing) {
  // The lone slash fails because a path must be longer than one character, and the last URL
  // because of its newline.
  for (const char* target : {"", "-", "--help", "-new-window http://x", "javascript:alert(1)",
                             "relative/page.html", "smb://host/share", "http://x/\nsecond", "/"}) {
    EXPECT_EQ(OpenInBrowser(target), EINVAL) << target;
  }
  EXPECT_EQ(OpenWith("relative/opener", "http://127.0.0.1/"), EINVAL);
  // No wait is needed here: refusal comes before any fork, so no stub can still be on its way.
  EXPECT_FALSE(fs::exists(m_record));
}

TEST_F(ShellTest, MissingOpenerIsReported) {
  ::setenv(kShellOpenerVariable, (m_dir / "no-such-opener").c_str(), 1);
  // The error comes from the access check made before forking.
  EXPECT_EQ(OpenInBrowser("http://127.0.0.1/"), ENOENT);
  ::unsetenv(kShellOpenerVariable);
  EXPECT_EQ(ShellOpenerPath(), "/usr/bin/xdg-open");
}

}  // namespace
}  // namespace platform
