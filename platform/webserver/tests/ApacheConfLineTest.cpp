/*
 * Checks the lowest layer of reading a server configuration: text is split into logical lines, a
 * line into words, and a line's words into a directive or section tag. Quoting is the way back,
 * and has to agree with the splitting.
 */
#include "platform/webserver/ApacheConfLine.h"

#include <gtest/gtest.h>

namespace {

using platform::ConfDirective;

TEST(ApacheConfLine, WordsFollowTheServersQuotingRules) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // Inside quotes a backslash escapes the quote or another backslash, the other kind of quote is
  // plain text, and a missing end quote takes the rest of the line. An empty pair of quotes still
  // counts as a word.
  const Case cases[] = {
      {"Port 8080", {"Port", "8080"}},
      {"  \tAlias /q/  \"/opt/My Tamrel/webcast/\"", {"Alias", "/q/", "/opt/My Tamrel/webcast/"}},
      {R"(LogFormat "%h \"%r\" %>s" common)", {"LogFormat", R"(%h "%r" %>s)", "common"}},
      {R"(X 'single "inner"' "back\\slash")", {"X", R"(single "inner")", R"(back\slash)"}},
      {R"(X "unterminated)", {"X", "unterminated"}},
      {"X \"\"", {"X", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SplitConfWords(c.text), c.words) << c.text;
}

TEST(ApacheConfLine, LogicalLinesJoinContinuationsAndDropCarriageReturns) {
  // The backslash and the line break go, but blanks on both sides stay: one before the backslash
  // and two after the break make the three in "b   c".
  EXPECT_EQ(platform::SplitConfLines("a\r\nb \\\n  c\nd"), (std::vector<std::string>{"a", "b   c", "d"}));
  EXPECT_EQ(platform::SplitConfLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(platform::SplitConfLines("tail \\"), (std::vector<std::string>{"tail "}));
  EXPECT_TRUE(platform::SplitConfLines("").empty());
}

TEST(ApacheConfLine, DirectivesAndSectionTags) {
  ConfDirective d;
  EXPECT_FALSE(platform::ParseConfDirective("   ", d));
  EXPECT_FALSE(platform::ParseConfDirective("  # Port 80", d));
  ASSERT_TRUE(platform::ParseConfDirective("    <Directory \"/opt/My Tamrel\">", d));
  EXPECT_TRUE(d.IsSectionStart());
  EXPECT_EQ(d.SectionName(), "Directory");
  EXPECT_EQ(d.indent, "    ");
  EXPECT_EQ(d.args, std::vector<std::string>{"/opt/My Tamrel"});
  ASSERT_TRUE(platform::ParseConfDirective("</Files>", d));
  EXPECT_TRUE(d.IsSectionEnd());
  EXPECT_EQ(d.SectionName(), "Files");
  ASSERT_TRUE(platform::ParseConfDirective("order Allow,Deny", d));
  EXPECT_TRUE(d.Is("Order"));
}

TEST(ApacheConfLine, QuotedWordsReadBackWhole) {
  // These are the words that bare text would lose or change: blanks split, an empty word vanishes,
  // and a backslash at the end could escape the closing quote.
  for (const std::string word : {"plain", "/opt/My Tamrel", "say \"hi\"", "back\\", "", "#x", "a'b"}) {
    const std::string quoted = platform::QuoteConfWord(word);
    EXPECT_EQ(platform::SplitConfWords(quoted), std::vector<std::string>{word}) << quoted;
  }
  EXPECT_EQ(platform::QuoteConfWord("plain"), "plain");
}

}  // namespace
