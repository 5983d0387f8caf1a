/*
 * Checks how one reply line is cut into tokens and turned into a result code, a message and an
 * address, without a service or settings. The first test drives the tokenizer alone; two tables
 * then pass lines through ParseDynDnsReply, once as an update and once as a background check,
 * which judge the same line differently.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publishing/DynDnsReply.h"

namespace {

// Runs of blanks and tabs count as one separator. Passing true makes the line feed end the token,
// as the address needs; otherwise it stays in, so "404" plus a line feed is not the token "404".
TEST(DynDnsReplyTest, TokensKeepTheLineFeedUnlessAskedToEndThere) {
  CDynDnsReplyTokenizer tokens("  200   .\t.  1.2.3.4\n");
  EXPECT_EQ(tokens.Next().value(), "200");
  EXPECT_EQ(tokens.Next().value(), ".");
  EXPECT_EQ(tokens.Next().value(), ".");
  EXPECT_EQ(tokens.Next(true).value(), "1.2.3.4");
  EXPECT_FALSE(tokens.Next().has_value());

  CDynDnsReplyTokenizer plain("404\n");
  EXPECT_EQ(plain.Next().value(), "404\n");
  EXPECT_FALSE(plain.Next().has_value());
}

TEST(DynDnsReplyTest, UpdateReplies) {
  // After a success the message is the sixth token, or the fifth if that is the last and not
  // bracketed like "[x]". With other codes it is the third: "406 a b c" gives "b". An unknown code
  // gives 502 but keeps its message.
  const struct {
    const char* line;
    int result;
    const char* message;
    const char* address;
  } cases[] = {
      {"200 . . 203.0.113.5\n", 0, "", "203.0.113.5"},
      {"200 . . 203.0.113.5", 0, "", "203.0.113.5"},
      {"200 . . 203.0.113.5 [x] hello", 0, "hello", "203.0.113.5"},
      {"200 . . 203.0.113.5 [x]", 0, "", "203.0.113.5"},
      {"200 . . 203.0.113.5 [x", 0, "[x", "203.0.113.5"},
      {"200 . . 203.0.113.5 3,0,1,2,198.51.100.1\n", 0, "3,0,1,2,198.51.100.1\n", "203.0.113.5"},
      {"200 . . 203.0.113.5 first second third", 0, "second", "203.0.113.5"},
      // A success without a usable address stores nothing.
      {"200 . .\n", 500, "", ""},
      {"200 . . \n", 500, "", ""},
      {"200\n", 502, "", ""},
      {"200 . . 203.0.113.256\n", 500, "", ""},
      {"200 . . 1.2.3\n", 500, "", ""},
      {"200 . . 2001:db8::1\n", 500, "", ""},
      {"200 . . 0001.0002.0003.00004\n", 500, "", ""},
      {"200 . . <script> hello\n", 500, "", ""},
      {"404 x", 404, "", ""},
      {"404 x taken", 404, "taken", ""},
      {"404 x taken\n", 404, "taken\n", ""},
      {"406 a b c", 406, "b", ""},
      {"418 x", 502, "", ""},
      {"418 x note", 502, "note", ""},
      {"404\n", 502, "", ""},
      {"", 500, "", ""},
      {"   \t ", 500, "", ""},
      {"\n", 500, "", ""},
      {" \n", 500, "", ""},
  };
  for (const auto& c : cases) {
    const DynDnsReply reply = ParseDynDnsReply(c.line, DynDnsRequest::Update);
    EXPECT_EQ(reply.result, c.result) << '"' << c.line << '"';
    EXPECT_EQ(reply.message, c.message) << '"' << c.line << '"';
    EXPECT_EQ(reply.address, c.address) << '"' << c.line << '"';
  }
}

// The fourth token is not judged here, so "200 . ." succeeds although it gives 500 for an update.
TEST(DynDnsReplyTest, BackgroundRepliesSkipTheAddress) {
  const struct {
    const char* line;
    int result;
    const char* message;
  } cases[] = {
      {"200 . . 203.0.113.5 [x] hello", 0, "hello"},
      {"200 . . 203.0.113.5 notice", 0, "notice"},
      {"200 . . CHECK\n", 0, ""},
      {"200 . .\n", 0, ""},
      {"404 x taken", 404, "taken"},
      {"", 500, ""},
  };
  for (const auto& c : cases) {
    const DynDnsReply reply = ParseDynDnsReply(c.line, DynDnsRequest::Background);
    EXPECT_EQ(reply.result, c.result) << '"' << c.line << '"';
    EXPECT_EQ(reply.message, c.message) << '"' << c.line << '"';
    EXPECT_EQ(reply.address, "") << '"' << c.line << '"';
  }
}

}  // namespace
