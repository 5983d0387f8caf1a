#include "platform/serial/SerialPort.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The master side of a pty; the slave is the port under test.
class Pty {
 public:
  Pty() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(m_master, 0);
    EXPECT_EQ(::grantpt(m_master), 0);
    EXPECT_EQ(::unlockpt(m_master), 0);
    char name[128] = {};
    EXPECT_EQ(::ptsname_r(m_master, name, sizeof name), 0);
    m_slavePath = name;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() { Close(); }
  void Close() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
  }
  const std::string& SlavePath() const { return m_slavePath; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the port sent, waiting up to a second for count bytes.
  std::string Receive(std::size_t count) {
    std::string got;
    tamrel::testing::WaitUntil([&] {
      char buf[64];
      const ssize_t n = ::read(m_master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      return got.size() >= count;
    }, 1000);
    return got;
  }
  // The port's termios as the master sees it.
  termios Line() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(m_master, &t), 0);
    return t;
  }

 private:
  int m_master = -1;
  std::string m_slavePath;
};

std::unique_ptr<SerialPort> OpenConfigured(const Pty& pty) {
  LONG error = -1;
  auto port = SerialPort::Open(pty.SlavePath(), error);
  EXPECT_TRUE(port) << error;
  if (port) port->Configure(SerialSettings{});
  return port;
}

TEST(SerialPort, OpenReportsWhyItFails) {
  LONG error = 0;
  EXPECT_FALSE(SerialPort::Open("/dev/ttyNoSuchPort7", error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SerialPort::Open("/dev/null", error));
  EXPECT_EQ(error, ERROR_INVALID_NAME);
}

TEST(SerialPort, OpenIsExclusiveUntilClosed) {
  Pty pty;
  LONG error = -1;
  auto first = SerialPort::Open(pty.SlavePath(), error);
  ASSERT_TRUE(first);
  EXPECT_EQ(error, ERROR_SUCCESS);
  EXPECT_FALSE(SerialPort::Open(pty.SlavePath(), error));
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  first.reset();
  EXPECT_TRUE(SerialPort::Open(pty.SlavePath(), error));
}

TEST(SerialPort, ConfigureSetsARawLineAtTheBaudRate) {
  Pty pty;
  auto port = OpenConfigured(pty);
  ASSERT_TRUE(port);
  const termios t = pty.Line();
  EXPECT_EQ(::cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_NE(t.c_iflag & INPCK, 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST(SerialPort, DtrWithoutModemLinesTogglesTheSpeed) {
  Pty pty;
  auto port = OpenConfigured(pty);
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->SetDtr(false));
  termios t = pty.Line();
  EXPECT_EQ(::cfgetospeed(&t), B0);
  ASSERT_TRUE(port->SetDtr(true));
  t = pty.Line();
  EXPECT_EQ(::cfgetospeed(&t), B2400);
}

TEST(SerialPort, MovesBytesBothWaysUnchanged) {
  Pty pty;
  auto port = OpenConfigured(pty);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->Write("0?\x7f", 3).bytes, 3u);
  EXPECT_EQ(pty.Receive(3), "0?\x7f");

  // 0xFF and NUL are data here; the parity marks of the line must not leak into them.
  pty.Send(std::string("\xFF" "A\x00\n\r", 5));
  port->SetTimeouts({0, 0, 2000});
  char buf[8] = {};
  const SerialIo io = port->Read(buf, 5);
  ASSERT_TRUE(io.Ok());
  EXPECT_EQ(std::string(buf, io.bytes), std::string("\xFF" "A\x00\n\r", 5));
}

TEST(SerialPort, ReadTimeoutsFollowTheirSets) {
  Pty pty;
  auto port = OpenConfigured(pty);
  ASSERT_TRUE(port);
  char buf[16];
  using Clock = std::chrono::steady_clock;

  // Nothing there: the first-byte wait gives up with 0 bytes, well within a wide bound.
  port->SetTimeouts({MAXDWORD, MAXDWORD, 50});
  auto start = Clock::now();
  SerialIo io = port->Read(buf, 1);
  EXPECT_TRUE(io.Ok());
  EXPECT_EQ(io.bytes, 0u);
  EXPECT_LT(Clock::now() - start, 2s);

  // Buffered bytes come back at once, no more than asked.
  pty.Send("xyz");
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] {
    port->SetTimeouts({MAXDWORD, 0, 0});
    return port->Read(buf, 2).bytes == 2;
  }, 2000));
  EXPECT_EQ(std::string(buf, 2), "xy");

  // The first-byte wait returns what is buffered without waiting for the rest of the count...
  port->SetTimeouts({MAXDWORD, MAXDWORD, 20000});
  start = Clock::now();
  io = port->Read(buf, 4);
  EXPECT_EQ(std::string(buf, io.bytes), "z");
  EXPECT_LT(Clock::now() - start, 10s);

  // ...and otherwise returns as soon as one byte arrives, long before its limit.
  std::thread late([&] {
    std::this_thread::sleep_for(50ms);
    pty.Send("L");
  });
  start = Clock::now();
  io = port->Read(buf, 4);
  late.join();
  ASSERT_TRUE(io.Ok());
  EXPECT_EQ(std::string(buf, io.bytes), "L");
  EXPECT_LT(Clock::now() - start, 10s);

  // A total limit ends a read that does not get its count.
  pty.Send("ab");
  port->SetTimeouts({0, 10, 100});
  start = Clock::now();
  io = port->Read(buf, 10);
  EXPECT_TRUE(io.Ok());
  EXPECT_EQ(std::string(buf, io.bytes), "ab");
  EXPECT_LT(Clock::now() - start, 10s);
}

TEST(SerialPort, PurgeDropsWhatWasReceived) {
  Pty pty;
  auto port = OpenConfigured(pty);
  ASSERT_TRUE(port);
  pty.Send("stale");
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(port->Purge());
  pty.Send("N");
  port->SetTimeouts({MAXDWORD, MAXDWORD, 2000});
  char buf[8];
  const SerialIo io = port->Read(buf, 8);
  EXPECT_EQ(std::string(buf, io.bytes), "N");
}

TEST(SerialPort, AHungUpLineIsGoneForGood) {
  Pty pty;
  auto port = OpenConfigured(pty);
  ASSERT_TRUE(port);
  pty.Close();
  port->SetTimeouts({MAXDWORD, MAXDWORD, 20000});
  const auto start = std::chrono::steady_clock::now();
  char buf[4];
  EXPECT_EQ(port->Read(buf, 1).error, ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(port->Gone());
  EXPECT_EQ(port->Write("0", 1).error, ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(port->Purge());
  EXPECT_FALSE(port->SetDtr(true));
}

}  // namespace
}  // namespace platform
