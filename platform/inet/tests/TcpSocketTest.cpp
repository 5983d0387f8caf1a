// The bounded TCP client socket against a listener in the test.
#include "platform/inet/TcpSocket.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Loopback.h"
#include "TestSupport.h"

namespace platform {
namespace {

using Listener = tamrel::testing::LoopbackListener;

// The peer thread echoes one message and closes, so the client must see the bytes and then an
// orderly end.
TEST(TcpSocket, ExchangesBytesAndSeesThePeerClose) {
  Listener listener;
  std::thread peer([&] {
    const int fd = listener.Accept();
    char buffer[16];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ::send(fd, buffer, static_cast<size_t>(n), 0);
    ::close(fd);
  });
  TcpSocket socket;
  ASSERT_EQ(socket.Connect("127.0.0.1", listener.Port(), 10000), 0);
  ASSERT_EQ(socket.Send("HELO x\r\n", 10000), 0);
  std::string echoed;
  for (;;) {
    // Smaller than the 8-byte message on purpose: it takes at least two reads, then one with
    // received at 0 for the close.
    char buffer[4];
    size_t received = 0;
    ASSERT_EQ(socket.Receive(buffer, sizeof buffer, 10000, received), 0);
    if (received == 0) break;
    echoed.append(buffer, received);
  }
  // The thread uses listener by reference, so it must end before the listener is destroyed.
  peer.join();
  EXPECT_EQ(echoed, "HELO x\r\n");
}

TEST(TcpSocket, SilentPeerGivesATimeOut) {
  Listener listener;  // the kernel completes the connection; nobody ever writes
  TcpSocket socket;
  // A name instead of an address, so this connection also goes through host resolution.
  ASSERT_EQ(socket.Connect("localhost", listener.Port(), 10000), 0);
  char buffer[16];
  // Starts at 99 so that the 0 below proves Receive sets it even on a time-out.
  size_t received = 99;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 200, received), ETIMEDOUT);
  EXPECT_EQ(received, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(TcpSocket, ConnectFailures) {
  TcpSocket socket;
  EXPECT_EQ(socket.Connect("127.0.0.1", tamrel::testing::FreeTcpPort(), 10000), ECONNREFUSED);
  EXPECT_FALSE(socket.IsOpen());
  // Malformed hosts and ports outside 1 to 65535 give EINVAL, distinct from a refused connection.
  EXPECT_EQ(socket.Connect("127.0.0.1\r\nRCPT", 25, 1000), EINVAL);
  EXPECT_EQ(socket.Connect("127.0.0.1", 0, 1000), EINVAL);
  EXPECT_EQ(socket.Connect("127.0.0.1", 70000, 1000), EINVAL);
  char buffer[4];
  size_t received = 0;
  // No attempt above succeeded, so there is no connection to wait on.
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 10, received), ENOTCONN);
}

}  // namespace
}  // namespace platform
