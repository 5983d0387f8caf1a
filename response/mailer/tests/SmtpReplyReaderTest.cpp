// The reply reader fed in every possible split of the server's bytes.
#include "response/mailer/SmtpReplyReader.h"

#include <gtest/gtest.h>

namespace {

// Feeds server bytes to the reply reader and checks the parsed code, the text lines and how many
// bytes were taken. A table of replies is run through FeedSplit at every cut position, so the
// result must not depend on packet borders. Separate tests cover the limit on continuation lines
// and the reuse of a reader after Reset. A reader that is done takes no more bytes, which leaves a
// following reply for its caller.
struct Case {
  std::string bytes;
  // For malformed rows neither the code nor the lines are compared.
  int code;
  std::vector<std::string> lines;
  bool malformed;
  std::size_t used;  // bytes that belong to this reply
};

// Feeds the bytes cut at `cut` (and the rest), as two packets would deliver them.
CSmtpReply FeedSplit(const std::string& bytes, std::size_t cut, std::size_t& used) {
  CSmtpReplyReader reader;
  used = reader.Feed(bytes.data(), cut);
  // The first part may already finish the reply, or break it. Then the rest is not fed, and used
  // counts the first part alone.
  if (!reader.Done()) used += reader.Feed(bytes.data() + cut, bytes.size() - cut);
  EXPECT_TRUE(reader.Done());
  return reader.Reply();
}

TEST(SmtpReplyReader, WholeRepliesInAnySplit) {
  const std::string longText(CSmtpReplyReader::kMaxLineLength + 1, 'x');
  // The used counts show where reading stops. "250 OK" with CRLF takes 8 bytes and leaves the 354
  // line; hello fails on its first byte, 25x on its third, and a bare CR on the byte after it. A
  // change of code between lines is reported only once the second line is complete, at 14 bytes.
  for (const Case& c : {
           Case{"220 ready\r\n", 220, {"ready"}, false, 11},
           Case{"220-sink.test ESMTP\r\n220-second\r\n220 last\r\n", 220, {"sink.test ESMTP", "second", "last"}, false, 43},
           Case{"250 OK\r\n354 next\r\n", 250, {"OK"}, false, 8},
           Case{"354 go\n", 354, {"go"}, false, 7},
           Case{"221\r\n", 221, {""}, false, 5},
           Case{"hello\r\n", 0, {}, true, 1},
           Case{"250-a\r\n251 b\r\n", 250, {"a"}, true, 14},
           Case{"25x OK\r\n", 0, {}, true, 3},
           Case{"250 a\rb\r\n", 250, {}, true, 7},
           Case{"250 " + longText + "\r\n", 250, {}, true, 4 + CSmtpReplyReader::kMaxLineLength + 1},
       }) {
    // Both ends are included, so one of the two parts is empty at the first and last cut.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      std::size_t used = 0;
      const CSmtpReply reply = FeedSplit(c.bytes, cut, used);
      ASSERT_EQ(reply.malformed, c.malformed) << c.bytes << " cut " << cut;
      EXPECT_EQ(used, c.used) << c.bytes << " cut " << cut;
      if (!c.malformed) {
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.lines, c.lines);
        EXPECT_EQ(reply.FirstDigit(), static_cast<char>('0' + c.code / 100));
      } else {
        EXPECT_EQ(reply.FirstDigit(), '\0');
      }
    }
  }
}

TEST(SmtpReplyReader, EndlessContinuationIsCutOff) {
  CSmtpReplyReader reader;
  std::size_t lines = 0;
  // The factor of ten only bounds the loop, so a reader without a limit fails the test instead of
  // hanging it.
  while (!reader.Done() && lines < 10 * CSmtpReplyReader::kMaxLines) {
    reader.Feed("250-more\r\n", 10);
    ++lines;
  }
  EXPECT_TRUE(reader.Reply().malformed);
  EXPECT_EQ(lines, CSmtpReplyReader::kMaxLines);
}

TEST(SmtpReplyReader, ByteAtATimeThenReset) {
  CSmtpReplyReader reader;
  const std::string bytes = "220-a\r\n220 b\r\n";
  for (char c : bytes) {
    // Checked before each byte, so the reply may complete only on the final LF, not at the end of
    // the 220- line.
    EXPECT_FALSE(reader.Done());
    EXPECT_EQ(reader.Feed(&c, 1), 1u);
  }
  ASSERT_EQ(reader.GetState(), CSmtpReplyReader::State::Complete);
  EXPECT_EQ(reader.Feed("250 x\r\n", 7), 0u) << "takes nothing once done";
  reader.Reset();
  EXPECT_EQ(reader.Feed("250 x\r\n", 7), 7u);
  EXPECT_EQ(reader.Reply().code, 250);
}

}  // namespace
