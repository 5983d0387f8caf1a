// A process of another user can neither use the bus nor slip a message onto an endpoint. Needs
// root, to start a child that drops to the unprivileged user 65534.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BusTestSupport.h"
#include "TestSupport.h"
#include "platform/bus/Bus.h"
#include "platform/bus/BusProcess.h"
#include "platform/bus/Wire.h"

namespace platform::bustest {
namespace {

constexpr uid_t kNobody = 65534;

bool DropToNobody() { return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

// args: target window. Exit 0 when every attempt through the bus was refused.
TAMREL_CHILD(OtherUserBus) {
  if (!DropToNobody()) return 50;
  const HWND target = static_cast<HWND>(ParseHex(args.at(0)));
  if (PostMessage(target, WM_USER, 1, 0)) return 1;
  DWORD_PTR result = 0;
  if (SendMessageTimeout(target, WM_USER, 2, 0, SMTO_NORMAL, 2000, &result)) return 2;
  if (SendNotifyMessage(target, WM_USER, 3, 0)) return 3;
  if (FindWindow(nullptr, "Guarded") != 0 || IsWindow(target)) return 4;
  return 0;
}

// args: endpoint socket path, target window. Connects past the bus, as a stray program of
// another user would, and posts a well-formed packet. Exit 0 when the receiver hung up on it.
TAMREL_CHILD(OtherUserSocket) {
  if (!DropToNobody()) return 50;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (args.at(0).size() >= sizeof address.sun_path) return 51;
  std::memcpy(address.sun_path, args[0].c_str(), args[0].size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 52;
  bus::Packet packet;
  packet.kind = bus::PacketKind::Post;
  packet.message = WM_USER;
  packet.hwnd = static_cast<HWND>(ParseHex(args.at(1)));
  packet.wParam = 4;
  std::uint8_t bytes[bus::kPacketSize];
  bus::EncodePacket(packet, bytes);
  // The receiver may hang up before the packet is even written.
  if (::send(fd, bytes, sizeof bytes, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof bytes)) {
    return errno == EPIPE || errno == ECONNRESET ? 0 : 53;
  }
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::uint8_t reply[bus::kPacketSize];
  const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 54;
}

class OtherUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
    m_hwnd = CreateWindow("Guarded", "Guarded", [this](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
      if (m == WM_USER) m_received.push_back(w);
      return 0;
    });
    ASSERT_NE(m_hwnd, 0u);
  }

  // Pumps until the child ends; its exit code.
  int PumpUntilExit(tamrel::testing::Process& child) {
    int code = -1;
    PumpUntil([&] { return (code = child.Wait(0)) != -1; }, 30000);
    // Whatever the child got through would be in the queue by now.
    PumpUntil([] { return false; }, 200);
    return code;
  }

  HWND m_hwnd = 0;
  std::vector<WPARAM> m_received;
};

TEST_F(OtherUser, CannotReachTheBusOfThisUser) {
  auto child = tamrel::testing::SpawnChild("OtherUserBus", {Hex(m_hwnd)});
  EXPECT_EQ(PumpUntilExit(child), 0);
  EXPECT_TRUE(m_received.empty());
}

TEST_F(OtherUser, IsHungUpOnEvenWhenFileModesWouldLetItConnect) {
  namespace fs = std::filesystem;
  bus::BusProcess* b = bus::BusProcess::Get(nullptr);
  ASSERT_NE(b, nullptr);
  const fs::path socket = tamrel::testing::RuntimeDir() / "bus" / bus::BusProcess::EndpointName(b->Token(), GetCurrentThreadId());
  ASSERT_TRUE(fs::exists(socket));
  // Open the way through the file system, so that only the peer-credential check stands.
  for (const fs::path& dir : {tamrel::testing::TempRoot(), tamrel::testing::RuntimeDir(), socket.parent_path()}) {
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  }
  ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);
  auto child = tamrel::testing::SpawnChild("OtherUserSocket", {socket.string(), Hex(m_hwnd)});
  const int code = PumpUntilExit(child);
  for (const fs::path& dir : {tamrel::testing::TempRoot(), tamrel::testing::RuntimeDir(), socket.parent_path()}) {
    ::chmod(dir.c_str(), 0700);
  }
  EXPECT_EQ(code, 0) << "52: could not connect (test set-up), 54: not hung up on";
  EXPECT_TRUE(m_received.empty());
}

}  // namespace
}  // namespace platform::bustest
