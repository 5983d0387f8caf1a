// The parts of a multipart stream: the boundary key a separator is cut to, the picture found
// behind part headers, and the log text of a stream that gave none.
#include "capture/netcam/MultipartPart.h"

#include <string>

#include <gtest/gtest.h>

#include "capture/netcam/MjpegCamDevice.h"

namespace {

// The span borrows the string's bytes, so the string must outlive it; a temporary may be passed
// only when the result is used up within the same expression.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Line ends before the first text are skipped and everything from the next line end on is cut, so
// "\r\n--myboundary\r\n" gives "--myboundary". A separator made of line ends alone has no such
// line and stays whole, since cutting it would leave nothing to search for.
TEST(MultipartPart, TheBoundaryKeyIsTheSeparatorsFirstLineWithText) {
  const struct {
    std::string separator;
    std::string key;
  } cases[] = {
      {"--myboundary\nContent-type: image/jpeg\n\n", "--myboundary"},
      {"--frame\r\nContent-Type: image/jpeg\r\n\r\n", "--frame"},
      {"\r\n--myboundary\r\n", "--myboundary"},
      {"--myboundary", "--myboundary"},
      {"\r\n\r\n", "\r\n\r\n"},
      {"\n\n", "\n\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MultipartBoundaryKey(c.separator), c.key) << c.separator;
  }
}

// The two dashes are added only when the value lacks them: "myboundary" gives "--myboundary",
// while "--jpgboundary" stays as it is. Quoted values may hold blanks, semicolons and escaped
// quotes, and a missing closing quote still yields the text. A type other than multipart, or an
// empty value, declares nothing even if the word boundary is there.
TEST(MultipartPart, TheDeclaredSeparatorIsTheContentTypesBoundaryAfterTwoDashes) {
  const struct {
    const char* contentType;
    const char* separator;  // empty: none declared
  } cases[] = {
      {"multipart/x-mixed-replace; boundary=myboundary", "--myboundary"},
      {"multipart/x-mixed-replace;boundary=frame", "--frame"},
      {"Multipart/X-Mixed-Replace; BOUNDARY=ipcamera", "--ipcamera"},
      {"multipart/x-mixed-replace; boundary=\"video boundary\"", "--video boundary"},
      {"multipart/x-mixed-replace; boundary=\"a\\\"b\"; charset=x", "--a\"b"},
      {"multipart/x-mixed-replace; charset=\"a;b\"; boundary=BoundaryString ", "--BoundaryString"},
      {"multipart/x-mixed-replace; boundary=--jpgboundary", "--jpgboundary"},
      {"multipart/x-mixed-replace", ""},
      {"multipart/x-mixed-replace; boundary=", ""},
      {"multipart/x-mixed-replace; boundary=\"\"", ""},
      {"image/jpeg; boundary=frame", ""},
      {"text/plain", ""},
      {"", ""},
      {"multipart/x-mixed-replace; boundary", ""},
      {"multipart/x-mixed-replace; flag; boundary=after", "--after"},
      {"multipart/x-mixed-replace; boundary=\"unterminated", "--unterminated"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MultipartDeclaredSeparator(c.contentType), c.separator) << c.contentType;
  }
}

// Only a line whose line feed has arrived counts, because "--ffmpeg" at the end of a read could be
// the start of a longer name. Trailing blanks are trimmed first, so "-- " and "--" are bare dashes
// and are passed over. An overlong line is skipped too, and the search goes on to "--short".
TEST(MultipartPart, AnUndeclaredSeparatorIsTheBodysFirstWholeLineThatBeginsWithTwoDashes) {
  const struct {
    std::string head;
    const char* separator;  // empty: none yet
  } cases[] = {
      {"--ffmpeg\r\nContent-type: image/jpeg\r\n", "--ffmpeg"},
      {"\r\n--frame\r\nContent-Type: image/jpeg\r\n", "--frame"},
      {"\n\n--video boundary\n", "--video boundary"},
      {"--BoundaryString \t\r\n", "--BoundaryString"},
      {"junk\r\n--myboundary\n", "--myboundary"},
      {"--ffmpeg", ""},  // the line has not ended yet
      {"\r\n-- \r\n--\r\n", ""},
      {"--" + std::string(300, 'x') + "\n--short\n", "--short"},
      {"\xff\xd8\xff\xe0\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MultipartBodySeparator(c.head), c.separator) << c.head;
  }
}

// The sample picture holds a blank line of its own, so a search that ran on past the picture's
// start would cut it short. The result reaches to the end of the part, which is why the CRLF
// before the next separator stays in the expected bytes.
TEST(MultipartPart, APictureIsFoundAfterTheBoundaryLineAndThePartHeaders) {
  const std::string jpeg = "\xff\xd8\xff\xe0 picture \r\n\r\n bytes";
  const std::string headers = "Content-Type: image/jpeg\r\nContent-Length: 30\r\n";
  const struct {
    const char* name;
    std::string part;  // after the key
    // Empty when the part must give no picture.
    std::string picture;
  } cases[] = {
      {"the picture right after the key", jpeg, jpeg},
      {"CRLF headers and a blank line", "\r\n" + headers + "\r\n" + jpeg + "\r\n", jpeg + "\r\n"},
      {"LF headers and a blank line", "\nContent-Type: image/jpeg\n\n" + jpeg, jpeg},
      {"a blank line without headers", "\r\n\r\n" + jpeg, jpeg},
      {"headers without a blank line", "\r\n" + headers + jpeg, jpeg},
      {"the boundary line's end only", "\r\n" + jpeg, jpeg},
      {"a key inside the boundary line", "-suffix\r\n" + headers + "\r\n" + jpeg, jpeg},
      {"no JPEG after the blank line", "\r\nContent-Type: text/plain\r\n\r\nhello", ""},
      {"headers that never end", "\r\n" + headers, ""},
      {"headers longer than the bound", "\r\n" + std::string(kMaxPartHeaderBytes, 'h') + "\r\n\r\n" + jpeg, ""},
      {"nothing", "", ""},
      {"one byte of a JPEG", "\xff", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::span<const std::uint8_t> picture = MultipartPartPicture(Bytes(c.part));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture.data()), picture.size()), c.picture);
  }
}

// The byte count matters besides the read result: a Timeout with no bytes reads "no data", but a
// Timeout after 900 bytes reads "no picture".
TEST(MultipartPart, TheLogTextSaysWhatTheStreamHeld) {
  MultipartStreamFound nothing;
  EXPECT_EQ(DescribeNoPicture(FrameReadResult::Timeout, nothing, "--b\n\n", 8000), "no data for 8000 ms");
  // The explicit length 15 takes in the control byte at the end, which the text must show as \x01
  // along with the escaped quotes and line ends.
  MultipartStreamFound noSeparator{5120, 0, std::string("HTTP/1.0 \"x\"\r\n\x01", 15)};
  EXPECT_EQ(DescribeNoPicture(FrameReadResult::NoPicture, noSeparator, "--b\n\n", 8000),
            "no picture for 8000 ms; 5120 bytes came without the separator \"--b\\n\\n\"; they begin "
            "\"HTTP/1.0 \\\"x\\\"\\r\\n\\x01\"");
  MultipartStreamFound parts{900, 3, "\r\nContent-Type: text/plain\r\n"};
  // An empty separator means none was found yet, so the text names the kind of line that was
  // looked for instead of quoting an empty string.
  EXPECT_EQ(DescribeNoPicture(FrameReadResult::NoPicture, noSeparator, "", 8000),
            "no picture for 8000 ms; 5120 bytes came without a line that begins with \"--\"; they begin "
            "\"HTTP/1.0 \\\"x\\\"\\r\\n\\x01\"");
  EXPECT_EQ(DescribeNoPicture(FrameReadResult::Timeout, parts, "--b", 1000),
            "no picture for 1000 ms; 900 bytes came in 3 parts without a JPEG picture after the separator "
            "\"--b\"; the first part begins \"\\r\\nContent-Type: text/plain\\r\\n\"");
  // The last field marks a part that was opened but not ended. It changes the wording although the
  // count of parts is 0, and the sample here starts with the separator itself.
  MultipartStreamFound cutOff{600, 0, "--b\n\n\xff\xd8", true};
  EXPECT_EQ(DescribeNoPicture(FrameReadResult::Timeout, cutOff, "--b\n\n", 8000),
            "no picture for 8000 ms; 600 bytes came in a part that was cut off: the separator \"--b\\n\\n\" "
            "opened it and no separator ended it; they begin \"--b\\n\\n\\xff\\xd8\"");
  // Its bytes came before the wait: the wait saw none.
  const MultipartStreamFound cutBefore{0, 0, "", true};
  EXPECT_EQ(DescribeNoPicture(FrameReadResult::Timeout, cutBefore, "--b\n\n", 8000),
            "no data for 8000 ms in a part that was cut off: the separator \"--b\\n\\n\" opened it and no separator "
            "ended it");
}

}  // namespace
