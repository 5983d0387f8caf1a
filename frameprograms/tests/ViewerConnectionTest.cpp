#include "frameprograms/ViewerConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int Port(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (peer) {
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
  } else {
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  }
  return ntohs(address.sin_port);
}

// A server's end and a viewer's end on 127.0.0.1: the relay sees what the viewer takes, what
// waits for it, and when it is gone.
TEST(ViewerConnectionTest, TheViewersConnectionShowsWhatItTakesAndWhenItCloses) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The viewer on a loopback address of this test's own: the search for the server's port
  // matches the viewer's address and port, which another test's connection on 127.0.0.1 may
  // share.
  const auto pid = static_cast<unsigned>(::getpid());
  const std::string viewerAddress = "127." + std::to_string(1 + (pid >> 16) % 254) + "." +
                                    std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + pid % 254);
  sockaddr_in own{};
  own.sin_family = AF_INET;
  ASSERT_EQ(::inet_pton(AF_INET, viewerAddress.c_str(), &own.sin_addr), 1);
  const int viewer = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(viewer, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
  ASSERT_EQ(::connect(viewer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int server = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);

  CViewerConnection connection;
  EXPECT_FALSE(connection.Set("127.0.0.1", 0, "127.0.0.1", 5));
  EXPECT_FALSE(connection.Set("127.0.0.1; x", 80, "127.0.0.1", 5));
  // The port the viewer named (its Host header) may not be the one it reached: the relay finds it.
  ASSERT_TRUE(connection.Set("127.0.0.1", 80, viewerAddress, Port(server, true)));
  ViewerConnectionState state;
  ASSERT_TRUE(connection.Read(state));
  EXPECT_EQ(state.taken, 0u);
  const std::vector<char> bytes(50000, 'x');
  ASSERT_EQ(::write(server, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::vector<char> in(bytes.size());
  std::size_t read = 0;
  while (read < in.size()) read += static_cast<std::size_t>(::read(viewer, in.data() + read, in.size() - read));
  for (int i = 0; i < 100 && state.taken < bytes.size(); ++i) {
    ASSERT_TRUE(connection.Read(state));
    ::usleep(1000);
  }
  EXPECT_EQ(state.taken, bytes.size());
  EXPECT_EQ(state.waiting, 0u);
  // The viewer closes: its connection is no longer one the relay serves.
  ::close(viewer);
  for (int i = 0; i < 100 && connection.Read(state); ++i) ::usleep(1000);
  EXPECT_FALSE(connection.Read(state));
  ::close(server);
  ::close(listener);
}

}  // namespace
