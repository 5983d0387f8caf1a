// The keeper of the frame relay with the real tmframes, under a stand-in for the server (a
// process that forks the keeper and then becomes `sleep`, as tws becomes Apache): a relay that
// ends is started again within seconds and serves the same socket; one that keeps ending ends
// the server; the keeper and its relay end with the server. The socket's name: another one
// where the first is taken.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/kernel/AbstractSocket.h"
#include "platform/webserver/FrameRelayKeeper.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::WaitUntil;

constexpr int kWaitMs = tamrel::testing::ScaledMs(10000);

// The parent and state of a process; false when it is gone (or a zombie, which has ended).
bool Alive(pid_t pid, pid_t* parent = nullptr) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return false;
  const char state = stat[close + 2];
  if (parent) *parent = static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
  return state != 'Z' && state != 'X';
}

// The live children of `parent`.
std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t up = 0;
    const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
    if (Alive(pid, &up) && up == parent) found.push_back(pid);
  }
  return found;
}

pid_t OnlyChild(pid_t parent) {
  const auto children = Children(parent);
  return children.size() == 1 ? children[0] : 0;
}

// One request on the relay's name; the kind of its first answer ('S': the stand-in picture of
// an input nobody captures), 0 when none came.
char Ask(const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval patience{tamrel::testing::ScaledMs(10000) / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  socklen_t length = 0;
  const sockaddr_un address = platform::AbstractSocketAddress(name, length);
  const std::string line = "still 200 0 1\n";
  char head[8] = {};
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                        ::recv(fd, head, sizeof head, MSG_WAITALL) == sizeof head;
  ::close(fd);
  return answered ? head[0] : 0;
}

class FrameRelayKeeper : public ::testing::Test {
 protected:
  void TearDown() override {
    if (m_server > 0) {
      ::kill(m_server, SIGKILL);
      ::waitpid(m_server, nullptr, 0);
    }
    if (m_keeper > 0) WaitUntil([&] { return !Alive(m_keeper); }, kWaitMs);
  }

  // The stand-in server with its keeper of `program`; false when either did not start.
  bool StartServer(const std::string& program) {
    const std::string first = "tamrel-keeper-test-" + std::to_string(::getpid());
    std::string error;
    const int listener = platform::ListenOnFreeName(first, m_name, error);
    if (listener < 0) {
      ADD_FAILURE() << error;
      return false;
    }
    m_server = ::fork();
    if (m_server == 0) {
      platform::FrameRelayKeeping keeping;
      keeping.program = program;
      keeping.args = {m_name};
      keeping.listener = listener;
      std::string why;
      if (platform::StartFrameRelayKeeper(keeping, why) < 0) {
        std::fprintf(stderr, "%s\n", why.c_str());
        ::_exit(3);
      }
      ::close(listener);
      ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(listener);
    // Started once it has become the server (the keeper's start waits for its first relay).
    std::error_code ec;
    return m_server > 0 && WaitUntil([&] { return fs::read_symlink("/proc/" + std::to_string(m_server) + "/exe", ec).filename() == "sleep"; }, kWaitMs) &&
           WaitUntil([&] { return (m_keeper = OnlyChild(m_server)) != 0; }, kWaitMs);
  }

  pid_t m_server = 0;
  pid_t m_keeper = 0;
  std::string m_name;
};

std::string Relay() { return (tamrel::testing::BinaryDir() / "programs/tmframes").string(); }

TEST_F(FrameRelayKeeper, ARelayThatEndsIsStartedAgainWithinSecondsOnTheSameSocket) {
  ASSERT_TRUE(StartServer(Relay()));
  pid_t relay = 0;
  ASSERT_TRUE(WaitUntil([&] { return (relay = OnlyChild(m_keeper)) != 0; }, kWaitMs));
  EXPECT_EQ(Ask(m_name), 'S');
  for (const int sig : {SIGKILL, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    ASSERT_EQ(::kill(relay, sig), 0);
    // A viewer that comes while there is no relay waits for the next one.
    EXPECT_EQ(Ask(m_name), 'S');
    pid_t next = 0;
    EXPECT_TRUE(WaitUntil([&] { return (next = OnlyChild(m_keeper)) != 0 && next != relay; }, tamrel::testing::ScaledMs(3000)));
    relay = next;
  }
  EXPECT_TRUE(Alive(m_server)) << "a relay that served for a while and then ended does not end the server";
}

// A relay that runs at first and then keeps ending at once (its program replaced by a broken
// one, say) ends the server.
TEST_F(FrameRelayKeeper, ARelayThatKeepsEndingAtOnceEndsTheServer) {
  const fs::path folder = tamrel::testing::MakeTempDir("relay");
  const fs::path program = folder / "relay";
  tamrel::testing::WriteFile(program, "#!/bin/sh\n[ -e \"$0.ran\" ] && exit 1\ntouch \"$0.ran\"\nexec sleep 600\n");
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(StartServer(program.string()));
  pid_t relay = 0;
  ASSERT_TRUE(WaitUntil([&] { return (relay = OnlyChild(m_keeper)) != 0; }, kWaitMs));
  ASSERT_EQ(::kill(relay, SIGKILL), 0);
  int status = 0;
  ASSERT_TRUE(WaitUntil([&] { return ::waitpid(m_server, &status, WNOHANG) == m_server; }, kWaitMs));
  m_server = 0;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(WaitUntil([&] { return !Alive(m_keeper); }, kWaitMs));
}

// A relay that cannot run at all fails the start, before the server starts: nothing is left.
TEST(FrameRelayKeeperStart, ARelayThatCannotRunFailsTheStart) {
  for (const std::string program : {"/bin/false", "/nonexistent/tmframes"}) {
    SCOPED_TRACE(program);
    std::string name, error;
    platform::FrameRelayKeeping keeping;
    keeping.program = program;
    keeping.args = {"x"};
    keeping.listener = platform::ListenOnFreeName("tamrel-start-test-" + std::to_string(::getpid()), name, error);
    ASSERT_GE(keeping.listener, 0) << error;
    EXPECT_EQ(platform::StartFrameRelayKeeper(keeping, error), -1);
    EXPECT_EQ(error, "the frame relay " + program + " ended 5 times in a row at its start");
    ::close(keeping.listener);
    EXPECT_TRUE(Children(::getpid()).empty());
  }
}

TEST_F(FrameRelayKeeper, TheKeeperAndItsRelayEndWithTheServer) {
  for (const int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig);
    ASSERT_TRUE(StartServer(Relay()));
    pid_t relay = 0;
    ASSERT_TRUE(WaitUntil([&] { return (relay = OnlyChild(m_keeper)) != 0; }, kWaitMs));
    ASSERT_EQ(::kill(m_server, sig), 0);
    ::waitpid(m_server, nullptr, 0);
    m_server = 0;
    EXPECT_TRUE(WaitUntil([&] { return !Alive(m_keeper) && !Alive(relay); }, kWaitMs));
    // The name is free again once both have gone.
    std::string name, error;
    const std::string first = m_name;
    const int listener = platform::ListenOnFreeName(first, name, error);
    EXPECT_EQ(name, first) << error;
    if (listener >= 0) ::close(listener);
  }
}

TEST(FrameRelayName, ATakenNameIsLeftForAnUnguessableOther) {
  const std::string first = "tamrel-name-test-" + std::to_string(::getpid());
  std::string name, error;
  const int mine = platform::ListenOnFreeName(first, name, error);
  ASSERT_GE(mine, 0) << error;
  EXPECT_EQ(name, first);
  std::vector<std::string> others;
  for (int i = 0; i < 2; ++i) {
    std::string other;
    const int fd = platform::ListenOnFreeName(first, other, error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_EQ(other.size(), first.size() + 17) << other;
    EXPECT_EQ(other.rfind(first + "-", 0), 0u) << other;
    EXPECT_EQ(other.find_first_not_of("0123456789abcdef", first.size() + 1), std::string::npos) << other;
    for (const std::string& seen : others) EXPECT_NE(other, seen);
    others.push_back(other);
    // It listens, as this process.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = platform::AbstractSocketAddress(other, length);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), length), 0);
    ucred peer{};
    socklen_t size = sizeof peer;
    ASSERT_EQ(::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size), 0);
    EXPECT_EQ(peer.pid, ::getpid());
    ::close(client);
    ::close(fd);
  }
  ::close(mine);
}

// No socket at all (this process has no descriptor left): no name, and the reason.
TEST(FrameRelayName, ASocketThatCannotBeMadeIsReported) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit few{16, 16};
    ::setrlimit(RLIMIT_NOFILE, &few);
    while (::dup(0) >= 0) {
    }
    std::string name = "left", error;
    const bool reported = platform::ListenOnFreeName("tamrel-name-test", name, error) == -1 && name.empty() &&
                          error == "the frame relay cannot listen on tamrel-name-test: Too many open files";
    ::_exit(reported ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
