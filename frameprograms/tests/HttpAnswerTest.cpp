/*
 * Checks the bytes that the HTTP writers send, with a pipe in place of the viewer's connection. A
 * test writes to one end, closes it, and compares what Drain collects from the other.
 * CServerPushWriter must send its head once and then parts, while WriteHttpAnswer sends a complete
 * answer in one call. The last test covers a viewer who has gone.
 */
#include "frameprograms/HttpAnswer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What a writer put into a pipe, once it is closed.
std::string Drain(int fd) {
  // Reading ends when no write end is open any more, so the caller must close its own, or this
  // waits forever.
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

TEST(HttpAnswerTest, ServerPushPartsEachEndWithTheBoundary) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  CServerPushWriter push(fds[1]);
  const std::vector<std::uint8_t> one{0xFF, 0xD8, 1, 0xFF, 0xD9}, two{0xFF, 0xD8, 2, 2, 0xFF, 0xD9};
  ASSERT_TRUE(push.WriteHead());
  // A second head would land in the middle of the stream, so it is refused; the byte count below
  // also has to match what arrived.
  EXPECT_FALSE(push.WriteHead());
  ASSERT_TRUE(push.WritePart("image/jpeg", one));
  ASSERT_TRUE(push.WritePart("image/jpeg", two));
  ::close(fds[1]);
  const std::string text = Drain(fds[0]);
  ::close(fds[0]);
  EXPECT_EQ(push.Parts(), 2);
  EXPECT_EQ(push.BytesWritten(), text.size());
  EXPECT_EQ(text.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  EXPECT_NE(text.find("Content-Type: multipart/x-mixed-replace;boundary=tamrelframe\r\n"), std::string::npos);
  EXPECT_NE(text.find("Cache-Control: no-store"), std::string::npos);
  // The blank line that ends the head comes directly before the opening boundary. The boundary
  // after a part also opens the next one, so it is not written twice.
  const std::string firstPart = "\r\n\r\n--tamrelframe\r\nContent-Type: image/jpeg\r\nContent-Length: 5\r\n\r\n" +
                                std::string(one.begin(), one.end()) + "\r\n--tamrelframe\r\n";
  EXPECT_NE(text.find(firstPart), std::string::npos);
  const std::string lastPart = "Content-Length: 6\r\n\r\n" + std::string(two.begin(), two.end()) + "\r\n--tamrelframe\r\n";
  // The stream ends with a boundary, so a browser can tell that the last picture is complete
  // without waiting for another.
  EXPECT_EQ(text.substr(text.size() - lastPart.size()), lastPart);
}

TEST(HttpAnswerTest, APartLargerThanThePipeGoesOutWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);  // the part of 200 kB waits for the reader many times
  std::vector<std::uint8_t> jpeg(200000);
  // Seven is odd, so the bytes run through all 256 values before repeating, and a lost or shifted
  // piece shows in the comparison.
  for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<std::uint8_t>(i * 7);
  std::string text;
  // The reader has to run before the large write starts, since a full pipe blocks the writer until
  // someone reads.
  std::thread reader([&] { text = Drain(fds[0]); });
  CServerPushWriter push(fds[1]);
  ASSERT_TRUE(push.WriteHead());
  ASSERT_TRUE(push.WritePart("image/jpeg", jpeg));
  ::close(fds[1]);
  // The write end is closed before this join because Drain returns only at the end of the data.
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(push.BytesWritten(), text.size());
  const std::string part = "Content-Length: 200000\r\n\r\n" + std::string(jpeg.begin(), jpeg.end()) + "\r\n--tamrelframe\r\n";
  ASSERT_GE(text.size(), part.size());
  EXPECT_EQ(text.substr(text.size() - part.size()), part);
}

TEST(HttpAnswerTest, AnswerHasLengthAndAWriteToAGoneViewerFails) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_TRUE(WriteHttpAnswer(fds[1], 400, "text/plain", "bad query\n"));
  ::close(fds[1]);
  const std::string text = Drain(fds[0]);
  ::close(fds[0]);
  EXPECT_EQ(text.rfind("HTTP/1.0 400 Bad Request\r\n", 0), 0u);
  EXPECT_NE(text.find("Content-Length: 10\r\n"), std::string::npos);
  // The blank line takes 4 bytes and the body 10, hence the 14.
  EXPECT_EQ(text.substr(text.size() - 14), "\r\n\r\nbad query\n");

  // Writing to a pipe without a reader raises SIGPIPE, which by default would end the whole test
  // program. With it ignored the write fails and WriteHead can return false.
  IgnoreBrokenPipe();
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  CServerPushWriter push(fds[1]);
  EXPECT_FALSE(push.WriteHead());
  ::close(fds[1]);
}

}  // namespace
