#include "webserverconf/LogTail.h"

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// Numbered lines of 10 bytes each ("line 0001\n"), `bytes` long in all.
std::string Lines(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line %04d\n", i % 10000);
    text += line;
  }
  text.resize(bytes);
  return text;
}

TEST(LogTail, TheWindowShowsTheLastBytesFromTheFirstWholeLineOn) {
  struct Case {
    std::size_t fileBytes;
    std::size_t shownBytes;  // the end of the file that is shown
  };
  const Case cases[] = {
      {0, 0},
      {25, 25},
      {32000, 32000},            // shorter than the trim length: shown whole
      {32005, 32005 - 10},       // 32005 characters: the first line is dropped, it may be a part
      {kLogTailBytes, kLogTailBytes - 10},
      {100000, 32760},           // the last 0x7FFF bytes start 7 bytes into a line
  };
  const fs::path dir = tamrel::testing::MakeTempDir("tail");
  for (const Case& c : cases) {
    const std::string text = Lines(c.fileBytes);
    WriteFile(dir / "access.log", text);
    const LogTail tail = ReadLogTail((dir / "access.log").string(), kLogSizeUnknown);
    EXPECT_EQ(tail.size, static_cast<long long>(c.fileBytes));
    EXPECT_TRUE(tail.changed);
    EXPECT_TRUE(tail.hasText);
    // Compared as a whole without printing 32 KB on a mismatch.
    EXPECT_EQ(tail.text.size(), c.shownBytes) << c.fileBytes;
    EXPECT_TRUE(tail.text == text.substr(text.size() - c.shownBytes)) << c.fileBytes;
  }
  // One long line without a line end is not cut away.
  EXPECT_EQ(TrimLogTail(std::string(40000, 'x')).size(), 40000u);
}

TEST(LogTail, OnlyAChangedSizeIsReadAgain) {
  const fs::path path = tamrel::testing::MakeTempDir("tail") / "error.log";
  // No file yet: unknown size, nothing to refresh while it stays away.
  LogTail tail = ReadLogTail(path.string(), kLogSizeUnknown);
  EXPECT_EQ(tail.size, kLogSizeUnknown);
  EXPECT_FALSE(tail.changed);
  WriteFile(path, "one\n");
  tail = ReadLogTail(path.string(), kLogSizeUnknown);
  ASSERT_TRUE(tail.changed);
  EXPECT_EQ(tail.text, "one\n");
  tail = ReadLogTail(path.string(), tail.size);
  EXPECT_FALSE(tail.changed);
  EXPECT_FALSE(tail.hasText);
  // A file that went away empties the window.
  fs::remove(path);
  tail = ReadLogTail(path.string(), 4);
  EXPECT_TRUE(tail.changed);
  EXPECT_FALSE(tail.hasText);
  EXPECT_EQ(tail.size, kLogSizeUnknown);
  // A folder is no log.
  fs::create_directories(path);
  EXPECT_EQ(ReadLogTail(path.string(), kLogSizeUnknown).size, kLogSizeUnknown);
}

TEST(LogTail, ClearingEmptiesTheFileTheServerGoesOnWriting) {
  const fs::path path = tamrel::testing::MakeTempDir("tail") / "access.log";
  WriteFile(path, "old request\n");
  // The server appends through a descriptor it keeps.
  const int server = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(server, 0);
  ASSERT_TRUE(TruncateLogFile(path.string()));
  ASSERT_EQ(::write(server, "new request\n", 12), 12);
  ::close(server);
  // Still the same file: what the server writes after the clear is what the window shows.
  EXPECT_EQ(ReadFile(path), "new request\n");
  EXPECT_EQ(ReadLogTail(path.string(), kLogSizeUnknown).text, "new request\n");

  const fs::path missing = path.parent_path() / "none.log";
  EXPECT_TRUE(TruncateLogFile(missing.string()));
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
