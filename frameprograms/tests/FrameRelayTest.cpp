/*
 * Exercises the request line between a frame program and the relay, and the rule about whose relay
 * may be used. FormatRelayRequest writes a request as one line of text, ParseRelayRequest reads it
 * back, and CRelayConnection sends it only after the listener's account has been checked. The
 * tests of lines, tags and stamps are plain calls. The last two fork a child that listens on an
 * abstract Unix socket, and they must stop and reap it themselves. Their socket names carry the
 * process id so that parallel runs do not collide.
 */
#include "frameprograms/FrameRelay.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frameprograms/FrameClient.h"

namespace {

TEST(FrameRelayTest, RequestsSurviveTheLineAndBadLinesAreRefused) {
  // The rows reach the edges of the fields: device -1 for none given, the largest 32-bit tag, and
  // a GIF request, the one mode here with a size.
  const RelayRequest requests[] = {
      {RelayMode::kStream, 12, 0, 0x0100007F, 0, 0},
      {RelayMode::kStill, -1, 3, 0xFFFFFFFF, 0, 0},
      {RelayMode::kGif, 31, 1, 0x0500A8C0, 80, 60},
  };
  for (const RelayRequest& r : requests) {
    RelayRequest back;
    ASSERT_TRUE(ParseRelayRequest(FormatRelayRequest(r), back)) << FormatRelayRequest(r);
    EXPECT_EQ(back.mode, r.mode);
    EXPECT_EQ(back.device, r.device);
    EXPECT_EQ(back.video, r.video);
    EXPECT_EQ(back.tag, r.tag);
    EXPECT_EQ(back.width, r.width);
    EXPECT_EQ(back.height, r.height);
  }
  // The viewer's connection goes with the request when the web server names it.
  RelayRequest with{RelayMode::kStream, 12, 0, 0x0100007F, 0, 0, "127.0.0.1", 8080, "::ffff:10.1.2.3", 50123};
  RelayRequest viaBack;
  ASSERT_TRUE(ParseRelayRequest(FormatRelayRequest(with), viaBack)) << FormatRelayRequest(with);
  EXPECT_EQ(viaBack.serverAddress, "127.0.0.1");
  EXPECT_EQ(viaBack.serverPort, 8080);
  EXPECT_EQ(viaBack.remoteAddress, "::ffff:10.1.2.3");
  EXPECT_EQ(viaBack.remotePort, 50123);
  with.remoteAddress = "10.1.2.3; rm";  // not an address: the line goes without it
  // 16777343 is 0x0100007F in decimal, the tag of 127.0.0.1. One bad address drops the whole "via"
  // part, so the request still goes out, and the stray space cannot add words to the line.
  EXPECT_EQ(FormatRelayRequest(with), "stream 12 0 16777343\n");
  // After "via" come exactly four words: address, port, address, port. The rows leave one out, add
  // one, use ports 0 and 70000, which are out of range, or replace an address or the word "via"
  // itself.
  for (const char* line : {"stream 12 0 1 via 1.2.3.4 80 5.6.7.8\n", "stream 12 0 1 via 1.2.3.4 0 5.6.7.8 9\n",
                           "stream 12 0 1 via 1.2.3.4 80 5.6.7.8 70000\n", "stream 12 0 1 via a;b 80 5.6.7.8 9\n",
                           "stream 12 0 1 by 1.2.3.4 80 5.6.7.8 9\n", "stream 12 0 1 via 1.2.3.4 80 5.6.7.8 9 x\n"}) {
    EXPECT_FALSE(ParseRelayRequest(line, viaBack)) << line;
  }
  // A line without its newline is refused, so a request cut short in transit is not taken for a
  // complete one. 4294967296 is 2 to the 32nd, one more than a tag can hold, and must not wrap to
  // 0. A GIF line needs both sizes, each within its range.
  for (const char* line : {"", "stream 12 0 1", "stream 12 0\n", "watch 12 0 1\n", "stream 256 0 1\n", "stream -2 0 1\n",
                           "still 12 0 4294967296\n", "gif 12 0 1\n", "gif 12 0 1 0 60\n", "gif 12 0 1 80 5000\n",
                           "stream 12 0 1 extra\n", "stream x 0 1\n"}) {
    RelayRequest back;
    EXPECT_FALSE(ParseRelayRequest(line, back)) << line;
  }
}

TEST(FrameRelayTest, ViewerTagsAreIPv4AddressesInNetworkOrder) {
  // The address bytes 7F 00 00 01 are kept in network order and read as one number on a
  // little-endian machine, which gives 0x0100007F.
  EXPECT_EQ(ViewerTagOfAddress("127.0.0.1"), 0x0100007Fu);
  EXPECT_EQ(ViewerTagOfAddress("192.168.0.5"), 0x0500A8C0u);
  // An IPv4 address mapped into IPv6 gives the tag of its last four bytes, so a viewer has the
  // same tag whichever way the server writes the address.
  EXPECT_EQ(ViewerTagOfAddress("::ffff:10.1.2.3"), 0x0302010Au);
  EXPECT_EQ(ViewerTagOfAddress("::1"), 0x0100007Fu);
  // The bytes 00 00 01 02 would make 0x02010000, whose lower 16 bits are zero. The answer is 0, as
  // for text that is no address.
  EXPECT_EQ(ViewerTagOfAddress("0.0.1.2"), 0u);  // not a viewer's tag: its low word is 0
  EXPECT_EQ(ViewerTagOfAddress("fe80::1"), 0u);
  EXPECT_EQ(ViewerTagOfAddress(""), 0u);
  EXPECT_EQ(ViewerTagOfAddress("1.2.3.4; rm"), 0u);
}

TEST(FrameRelayTest, AFrameIsFreshForASecondAndWhenItsStampRunsAhead) {
  struct Case {
    platform::DWORD now, stamp;
    bool fresh;
  };
  // An age of 999 ms is fresh and 1000 ms is not. Across the wrap the unsigned difference counts:
  // from 0xFFFFFF00 to 5 is 261 ms, still fresh, and from 0xFFFFFFF0 to 1500 is 1516 ms, too old.
  // Comparing the two numbers directly would fail there.
  const Case cases[] = {
      {100000, 100000, true},  {100000, 99001, true},     {100000, 99000, false},  {100000, 1, false},
      {100000, 100001, true},  {100000, 100250, true},    // two frames within a millisecond
      {5, 0xFFFFFF00u, true},  {0xFFFFFF00u, 5, true},    // across the wrap, either way
      {1500, 0xFFFFFFF0u, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFreshFrame(c.now, c.stamp), c.fresh) << c.now << " " << c.stamp;
}

TEST(FrameRelayTest, WithoutARelayAFrameProgramConnectsToNothing) {
  CRelayConnection relay;
  EXPECT_FALSE(relay.Open("", RelayRequest{}));
  EXPECT_FALSE(relay.Open("tamrel-frames-no-such-relay", RelayRequest{}));
  char kind = 0;
  std::vector<std::uint8_t> bytes;
  // No Open has succeeded, so Next must return at once instead of waiting for a frame.
  EXPECT_FALSE(relay.Next(kind, bytes));
}

// A name bound first by another account is no relay of ours: the frame program leaves it.
TEST(FrameRelayTest, ARelayNameTakenByAnotherAccountIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another account";
  const std::string name = "tamrel-frames-squatter-" + std::to_string(::getpid());
  // The child writes one byte here once it listens. Without this the parent could try to connect
  // too early and take a missing listener for a refused one.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // The group has to change first, since the process may no longer change it after giving up
    // root. 65534 is an account other than the test's own.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which puts the name in Linux's abstract namespace, so
    // no socket file is left to delete.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length ends with the last byte of the name. In an abstract name further zero bytes would
    // count as part of it, and the relay client would look for a different name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
    if (::write(ready[1], "r", 1) != 1) ::_exit(1);
    for (;;) ::pause();  // listens until the parent ends it
  }
  ::close(ready[1]);
  char byte = 0;
  // If the child fails it exits without writing. As the parent has closed its own write end, the
  // read then returns 0 and the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const RelayRequest request{RelayMode::kStill, 12, 0, 0x0100007F, 0, 0};
  CRelayConnection relay;
  // Without the web server's word only a relay of the program's own account counts, root's too.
  ::unsetenv(kFrameRelayUidVariable);
  EXPECT_EQ(ExpectedRelayUid(), ::geteuid());
  EXPECT_FALSE(relay.Open(name, request));
  // The account the web server names is the one accepted, and no other.
  EXPECT_TRUE(relay.Open(name, request, 65534));
  // Account 0 is the test's own, yet the listener runs as 65534, so naming 0 must be refused. The
  // account passed in is the one compared with the listener's.
  EXPECT_FALSE(relay.Open(name, request, 0));
  // Empty, non-numeric, negative, trailing and oversized text each fall back to the program's own
  // account, so a garbled variable does not widen whom the program accepts.
  for (const char* bad : {"", "x", "-1", "65534x", "99999999999"}) {
    ::setenv(kFrameRelayUidVariable, bad, 1);
    EXPECT_EQ(ExpectedRelayUid(), ::geteuid()) << bad;
  }
  ::setenv(kFrameRelayUidVariable, "65534", 1);
  EXPECT_EQ(ExpectedRelayUid(), 65534u);
  // With no account passed, Open takes the one from the variable; the same call failed above while
  // the variable was unset.
  EXPECT_TRUE(relay.Open(name, request));
  ::unsetenv(kFrameRelayUidVariable);
  relay.Close();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
}

// Given a socket that listens already, the relay serves it; anything else is refused with 2.
TEST(FrameRelayTest, TheRelayServesAnInheritedListeningSocket) {
  const std::string name = "tamrel-frames-inherited-" + std::to_string(::getpid());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // The socket listens before the fork, so the connection below is queued by the kernel even if
  // the relay has not started to accept. No ready signal is needed here.
  ASSERT_EQ(::listen(listener, 4), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The relay's return value becomes the exit status that the parent checks. _exit keeps the child
  // from running on into the rest of the test program.
  if (child == 0) ::_exit(RunFrameRelay(name, {}, listener));
  // A malformed request is answered by closing: the relay reads from the socket it was given.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::write(fd, "nonsense\n", 9), 9);
  char byte = 0;
  // Zero bytes means the relay closed the connection. It also shows that the relay is running
  // before the signal below is sent.
  EXPECT_EQ(::read(fd, &byte, 1), 0);
  ::close(fd);
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // SIGTERM must lead to an ordinary exit with 0. A process killed by the signal itself would fail
  // WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(listener);

  // This socket is never bound and does not listen, so the relay must give up at once with status
  // 2; if it kept running, the waitpid below would not return.
  const int plain = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const pid_t second = ::fork();
  ASSERT_GE(second, 0);
  if (second == 0) ::_exit(RunFrameRelay(name, {}, plain));
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  ::close(plain);
}

}  // namespace
