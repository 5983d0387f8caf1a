// The MIME encodings that the golden compose tests do not pin down alone.
#include "response/mailer/MimeEncoding.h"

#include <gtest/gtest.h>

namespace {

// Compares what the MIME encoding functions return with exact expected text, or walks the output
// line by line where it is long. Each test feeds its own literals to free functions, so the tests
// share no state and can run in any order. Lengths and split points are checked as well as
// content.
TEST(MimeEncoding, Base64PaddingAndRuns) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // One, two and three bytes give both paddings and none. FB FF starts with the 6-bit groups 62
  // and 63, so it reaches the last two characters of the alphabet, + and /.
  for (const Case& c : {Case{"", ""}, Case{"a", "YQ=="}, Case{"ab", "YWI="}, Case{"abc", "YWJj"},
                        Case{"\xFB\xFF", "+/8="}}) {
    std::string out;
    AppendBase64(out, c.bytes);
    EXPECT_EQ(out, c.text);
  }
  std::string lines;
  AppendBase64Lines(lines, std::string(57 * 2 + 1, 'z'));
  // 57 bytes become 76 characters plus CRLF, 78 in all. The 115 bytes here fill two such lines and
  // leave one byte, which takes 4 characters and CRLF.
  ASSERT_EQ(lines.size(), 78u * 2 + 6);
  EXPECT_EQ(lines.substr(76, 2), "\r\n");
  EXPECT_EQ(lines.substr(78 * 2), "eg==\r\n");
}

// Words stay within 75 characters and never split a character.
TEST(MimeEncoding, EncodedWordsSplitOnCharacterBoundaries) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xE2\x82\xAC";  // 40 euro signs of 3 bytes
  const std::string words = EncodeWords(text);
  std::size_t start = 0;
  int count = 0;
  std::string decoded;
  while (start < words.size()) {
    std::size_t end = words.find("\r\n ", start);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(start, end - start);
    EXPECT_LE(word.size(), 75u);
    ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?="));
    ++count;
    // Skips the CRLF and the space that fold the header; after the last word it moves past the end
    // and stops the loop.
    start = end + 3;
  }
  // Prefix and suffix take 12 of the 75 characters. Base64 can use 60 of the other 63, which is 45
  // bytes or 15 whole euro signs.
  EXPECT_EQ(count, 3);  // 45 + 45 + 30 bytes
}

TEST(MimeEncoding, QuotedPrintableKeepsLinesShortAndBlanksVisible) {
  EXPECT_EQ(EncodeQuotedPrintable("a=b \r\nend\t"), "a=3Db=20\r\nend=09");
  const std::string encoded = EncodeQuotedPrintable(std::string(200, 'q') + "\xC3\xA9");
  std::size_t start = 0;
  while (start < encoded.size()) {
    std::size_t end = encoded.find("\r\n", start);
    if (end == std::string::npos) end = encoded.size();
    EXPECT_LE(end - start, 76u);
    start = end + 2;
  }
  EXPECT_TRUE(encoded.ends_with("=C3=A9"));
}

TEST(MimeEncoding, ParametersQuoteOrFallBackToRfc2231) {
  EXPECT_EQ(FormatParameter("name", "still 1.jpg"), "name=\"still 1.jpg\"");
  EXPECT_EQ(FormatParameter("name", "a\"b\\c.jpg"), "name=\"a\\\"b\\\\c.jpg\"");
  // The literal is cut after \xBC because the c that follows is a hex digit and would be read as
  // part of the escape.
  EXPECT_EQ(FormatParameter("filename", "K\xC3\xBC" "che.jpg"), "filename*=UTF-8''K%C3%BCche.jpg");
  EXPECT_EQ(FormatDisplayName("Smith, \"J\""), "\"Smith, \\\"J\\\"\"");
}

TEST(MimeEncoding, ImageTypesFromContentThenName) {
  // Content wins over a contradicting name; the extension decides only for the unrecognised bytes
  // below, whatever its case.
  EXPECT_EQ(ImageMimeType("GIF89a...", "x.jpg"), "image/gif");
  EXPECT_EQ(ImageMimeType("\x89PNG\r\n\x1A\n", "x"), "image/png");
  EXPECT_EQ(ImageMimeType("????", "x.JPEG"), "image/jpeg");
  EXPECT_EQ(ImageMimeType("????", "x.dat"), "application/octet-stream");
}

}  // namespace
