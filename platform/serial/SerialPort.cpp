/*
 * Drives one terminal device through a non-blocking descriptor; waits are poll() calls against a
 * steady-clock deadline, so a change of the system time does not stretch them. Open hands out a
 * locked port. Configure then programs the line and decides whether Read sends its bytes through
 * the mark decoder, whose state lasts from one read to the next. Errors that show the device is
 * lost set m_gone, which is not cleared again: from then on reads, writes and line changes fail
 * without touching the descriptor.
 */
#include "platform/serial/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Gives B0 for a rate outside the table, such as 14400. Set as a speed, B0 would hang up the line,
// so a caller must take it as "not supported" and not pass it on.
speed_t SpeedOf(DWORD baud) {
  struct Entry { DWORD baud; speed_t speed; };
  static constexpr Entry kSpeeds[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},
      {150, B150},       {200, B200},       {300, B300},       {600, B600},
      {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
      {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
      {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const Entry& e : kSpeeds) {
    if (e.baud == baud) return e.speed;
  }
  return B0;
}

tcflag_t CharacterSize(BYTE dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Errors that mean the device itself is gone (unplugged, hung up, pty master closed).
bool IsLostErrno(int err) {
  return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE || err == EBADF;
}

// How one read waits, from the COMMTIMEOUTS-style set (see SerialTimeouts).
struct ReadPlan {
  bool immediate = false;       // never wait
  bool returnWhenAny = false;   // return as soon as some bytes are there
  std::uint64_t totalMs = kMaxSerialWaitMs;
  DWORD intervalMs = MAXDWORD;  // limit between two bytes after the first
};

ReadPlan PlanRead(const SerialTimeouts& t, std::size_t count) {
  ReadPlan plan;
  // The two special forms must be tested before the general one. There, an interval of MAXDWORD
  // means no interval limit, so {MAXDWORD, 0, 0} would wait up to kMaxSerialWaitMs for its first
  // byte instead of returning at once.
  if (t.readIntervalMs == MAXDWORD && t.readTotalMultiplierMs == 0 && t.readTotalConstantMs == 0) {
    plan.immediate = true;
    plan.returnWhenAny = true;
    plan.totalMs = 0;
  } else if (t.readIntervalMs == MAXDWORD && t.readTotalMultiplierMs == MAXDWORD &&
             t.readTotalConstantMs != 0 && t.readTotalConstantMs != MAXDWORD) {
    plan.returnWhenAny = true;
    plan.totalMs = t.readTotalConstantMs;
  } else {
    if (t.readTotalMultiplierMs != 0 || t.readTotalConstantMs != 0) {
      // Widened to 64 bits before multiplying, since a 32-bit product could wrap to a short wait.
      // Multiplier 10, constant 100 and count 20 give 300 ms; a result above kMaxSerialWaitMs is
      // cut to it below.
      plan.totalMs = std::uint64_t{t.readTotalMultiplierMs} * count + t.readTotalConstantMs;
    }
    if (t.readIntervalMs != 0) plan.intervalMs = t.readIntervalMs;
  }
  plan.totalMs = std::min<std::uint64_t>(plan.totalMs, kMaxSerialWaitMs);
  return plan;
}

// Never negative: poll() takes a negative time-out as "no limit", so a deadline already passed
// must come out as 0.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kMaxSerialWaitMs));
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& path, LONG& error) {
  // Non-blocking, so that a port whose carrier is down does not block the open or a read.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENXIO || err == ENODEV || err == ENOTDIR) {
      error = ERROR_FILE_NOT_FOUND;
    } else if (err == EBUSY || err == EACCES || err == EPERM) {
      error = ERROR_ACCESS_DENIED;
    } else {
      error = ERROR_GEN_FAILURE;
    }
    return nullptr;
  }
  // Regular files and other devices can be opened too, but the termios calls would fail on them.
  if (!::isatty(fd)) {
    ::close(fd);
    error = ERROR_INVALID_NAME;
    return nullptr;
  }
  // LOCK_NB makes a port held elsewhere fail at once rather than wait for its holder. errno is
  // read before close(), which may change it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE;
    ::close(fd);
    return nullptr;
  }
  // Keeps out other users' opens while we hold the port; flock covers the rest.
  ::ioctl(fd, TIOCEXCL);
  error = ERROR_SUCCESS;
  return std::unique_ptr<SerialPort>(new SerialPort(fd, path));
}

SerialPort::SerialPort(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

// Exclusive mode belongs to the terminal, not to this descriptor, so it is switched off while the
// descriptor is still open. Closing then lets the flock go.
SerialPort::~SerialPort() {
  if (m_fd >= 0) {
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
  }
}

SerialIo SerialPort::Lost() {
  m_gone = true;
  return {ERROR_DEVICE_NOT_CONNECTED, 0};
}

bool SerialPort::Configure(const SerialSettings& settings) {
  if (m_gone) return false;
  termios t{};
  if (::tcgetattr(m_fd, &t) != 0) {
    if (IsLostErrno(errno)) m_gone = true;
    return false;
  }
  bool accepted = true;
  const speed_t speed = SpeedOf(settings.baudRate);
  // An unknown rate leaves the present speed alone. The other settings are still applied, and only
  // the return value tells.
  if (speed == B0) {
    accepted = false;
  } else {
    ::cfsetospeed(&t, speed);
    ::cfsetispeed(&t, speed);
  }

  // Raw bytes in both directions; no echo, no line editing, no signals, no translation.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF |
                 IXANY | INPCK | IGNPAR | IMAXBEL);
  // PARMRK and the decoder go together: Read decodes on the same parityCheck flag. With ISTRIP and
  // IGNPAR cleared above, a data byte 0xFF arrives doubled and a bad byte arrives marked rather
  // than dropped, as the decoder expects.
  if (settings.parityCheck) t.c_iflag |= INPCK | PARMRK;
  if (settings.softwareFlow) t.c_iflag |= IXON | IXOFF;
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  // One mask both clears the old line bits, so that nothing of an earlier configuration stays, and
  // picks the bits compared in the read-back.
  constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  t.c_cflag &= ~kLineBits;
  // CLOCAL: the switchers have no carrier line; never wait for one.
  t.c_cflag |= CREAD | CLOCAL | CharacterSize(settings.dataBits);
  switch (settings.parity) {
    case Parity::None: break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant: PARODD makes it 1 (mark), and without PARODD it is 0
    // (space).
    case Parity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
  }
  if (settings.stopBits == StopBits::Two) t.c_cflag |= CSTOPB;
  if (settings.hardwareFlow) t.c_cflag |= CRTSCTS;
  // Reads never block in the kernel: the time-outs are ours, through poll().
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;

  if (::tcsetattr(m_fd, TCSANOW, &t) != 0) {
    if (IsLostErrno(errno)) m_gone = true;
    return false;
  }
  // tcsetattr succeeds when any change was made; read back what the device really took.
  termios back{};
  if (::tcgetattr(m_fd, &back) != 0) return false;
  constexpr tcflag_t kInputBits = INPCK | PARMRK | IXON | IXOFF;
  if ((speed != B0 && ::cfgetospeed(&back) != speed) ||
      (back.c_cflag & kLineBits) != (t.c_cflag & kLineBits) ||
      (back.c_iflag & kInputBits) != (t.c_iflag & kInputBits)) {
    accepted = false;
  }
  // Stored before the DTR call below, which needs it to raise DTR on a device without modem lines.
  // The read-back has to come before that call too: dropping DTR there sets B0, which would look
  // like a refused speed.
  if (speed != B0) m_speed = speed;
  m_settings = settings;
  m_configured = true;
  m_decoder.Reset();

  if (!SetModemLine(TIOCM_DTR, settings.dtr)) accepted = false;
  if (!SetModemLine(TIOCM_RTS, settings.rts)) accepted = false;
  return accepted;
}

bool SerialPort::SetModemLine(int line, bool raised) {
  if (m_gone) return false;
  if (line == TIOCM_DTR && m_dtrBySpeed) return SetSpeedForDtr(raised);
  int bits = line;
  if (::ioctl(m_fd, raised ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
  const int err = errno;
  if (err == ENOTTY || err == EINVAL) {
    // No modem-control lines on this device (a pty): DTR in the B0 form, RTS not at all.
    if (line != TIOCM_DTR) return true;
    // Remembered, so later DTR changes go straight to the speed form without trying the ioctl
    // again.
    m_dtrBySpeed = true;
    return SetSpeedForDtr(raised);
  }
  if (IsLostErrno(err)) m_gone = true;
  return false;
}

bool SerialPort::SetSpeedForDtr(bool raised) {
  termios t{};
  if (::tcgetattr(m_fd, &t) != 0) return false;
  if (!raised) {
    const speed_t current = ::cfgetospeed(&t);
    // Already down: returning here keeps B0 from being stored as the speed to restore. If no rate
    // was configured yet, the next line saves the speed in force for a later raise.
    if (current == B0) return true;
    if (m_speed == 0) m_speed = current;
    ::cfsetospeed(&t, B0);
  } else {
    if (m_speed == 0 || ::cfgetospeed(&t) == m_speed) return true;
    ::cfsetospeed(&t, m_speed);
  }
  if (::tcsetattr(m_fd, TCSANOW, &t) != 0) {
    if (IsLostErrno(errno)) m_gone = true;
    return false;
  }
  return true;
}

bool SerialPort::SetDtr(bool raised) { return SetModemLine(TIOCM_DTR, raised); }

bool SerialPort::Purge() {
  if (m_gone) return false;
  // The rest of a begun mark may be among the discarded bytes. Without the reset, the first good
  // byte after the purge could be taken for the marked one and replaced.
  m_decoder.Reset();
  if (::tcflush(m_fd, TCIOFLUSH) == 0) return true;
  if (IsLostErrno(errno)) m_gone = true;
  return false;
}

int SerialPort::WaitReadable(int timeoutMs) {
  // The deadline is fixed once, so signals that interrupt poll() do not lengthen the wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{m_fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, RemainingMs(deadline));
    if (rc == 0) return 0;
    if (rc < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A hang-up with POLLIN still set is not yet a loss: bytes received before it can be read
    // first. Only POLLHUP alone, or an error flag, marks the device gone.
    if ((p.revents & (POLLERR | POLLNVAL)) != 0 || (p.revents & (POLLHUP | POLLIN)) == POLLHUP) {
      m_gone = true;
      return -1;
    }
    return 1;
  }
}

SerialIo SerialPort::Read(void* buffer, std::size_t count) {
  if (m_gone) return {ERROR_DEVICE_NOT_CONNECTED, 0};
  if (count == 0) return {};
  const ReadPlan plan = PlanRead(m_timeouts, count);
  const auto deadline = Clock::now() + std::chrono::milliseconds(plan.totalMs);

  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  std::size_t errors = 0;
  // Even past the deadline the loop takes what is already buffered, because a wait of 0 still
  // polls once per pass. With returnWhenAny, waitMs stays 0 after the first byte for the same
  // effect.
  while (got < count) {
    int waitMs = 0;
    // A mark whose remaining bytes are in flight is finished without waiting for the limit.
    if (m_decoder.InMark()) {
      waitMs = 50;
    } else if (!plan.returnWhenAny || got == 0) {
      waitMs = plan.immediate ? 0 : RemainingMs(deadline);
      // The interval counts only after the first byte and can only shorten the wait: with 300 ms
      // left and an interval of 20, this pass waits 20 ms.
      if (got > 0 && plan.intervalMs < static_cast<DWORD>(waitMs)) {
        waitMs = static_cast<int>(plan.intervalMs);
      }
    }
    const int ready = WaitReadable(waitMs);
    if (ready < 0) {
      if (m_gone) return {ERROR_DEVICE_NOT_CONNECTED, got};
      return {ERROR_READ_FAULT, got};
    }
    // A time-out inside a mark also ends here; the decoder keeps the half mark for the next Read.
    if (ready == 0) break;

    std::uint8_t raw[256];
    // Asking for no more than the room left keeps out from overflowing, as decoding never adds
    // bytes. If 3 are wanted and 'A' 0xFF 0x00 arrives, got becomes 1 and the loop goes on for the
    // marked byte.
    const std::size_t want = std::min(count - got, sizeof raw);
    const ssize_t n = ::read(m_fd, raw, want);
    if (n < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EINTR) continue;
      if (IsLostErrno(err)) return {Lost().error, got};
      return {ERROR_READ_FAULT, got};
    }
    if (n == 0) {
      // Readable yet empty: the other end hung up.
      return {Lost().error, got};
    }
    if (m_settings.parityCheck && m_configured) {
      const auto decoded = m_decoder.Feed(raw, static_cast<std::size_t>(n), out + got,
                                          m_settings.replaceErrors, m_settings.errorChar);
      got += decoded.produced;
      errors += decoded.errors;
    } else {
      std::copy(raw, raw + n, out + got);
      got += static_cast<std::size_t>(n);
    }
    // Checked after the whole chunk is stored, so the count includes the bad byte and any bytes
    // that came after it in the same chunk.
    if (errors != 0 && m_settings.abortOnError) return {ERROR_OPERATION_ABORTED, got};
  }
  return {ERROR_SUCCESS, got};
}

SerialIo SerialPort::Write(const void* bytes, std::size_t count) {
  if (m_gone) return {ERROR_DEVICE_NOT_CONNECTED, 0};
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  // One deadline for the whole call, not for each wait: 100 bytes get 3000 ms. Bytes beyond 5000
  // add no time, so the limit peaks at 52 s, under the cap in RemainingMs.
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(2000 + 10 * std::min<std::size_t>(count, 5000));
  std::size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(m_fd, in + written, count - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    // A write that takes nothing is handled like a full queue, so it waits in poll() instead of
    // spinning.
    const int err = n < 0 ? errno : EAGAIN;
    if (err == EINTR) continue;
    if (err == EAGAIN) {
      pollfd p{m_fd, POLLOUT, 0};
      const int rc = ::poll(&p, 1, RemainingMs(deadline));
      if (rc == 0) return {ERROR_TIMEOUT, written};
      if (rc < 0 && errno != EINTR) return {ERROR_WRITE_FAULT, written};
      if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return {Lost().error, written};
      continue;
    }
    if (IsLostErrno(err)) return {Lost().error, written};
    return {ERROR_WRITE_FAULT, written};
  }
  return {ERROR_SUCCESS, written};
}

}  // namespace platform
