/*
 * Emulates a serial switcher on a pseudo-terminal, with faults a test can set through Behaviour.
 * One thread does the line work: Run takes in the host's bytes, looks for changed line settings,
 * and sends queued answers once their delay is over. OnByte logs a byte, checks the line, lets
 * Interpret update the selection and queues the echo. m_mutex guards the state shared with the
 * public methods; the thread gives it up while it polls or waits.
 */
#include "SwitcherEmulator.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tamrel::fakes {

using namespace std::chrono_literals;

SwitcherEmulator::SwitcherEmulator() : SwitcherEmulator(Behaviour{}) {}

SwitcherEmulator::SwitcherEmulator(Behaviour behaviour) : m_behaviour(behaviour) {
  m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
      ::ptsname_r(m_master, name, sizeof name) != 0) {
    // The destructor does not run when this constructor throws, so each failure path closes what
    // is already open.
    if (m_master >= 0) ::close(m_master);
    throw std::runtime_error("no pty for the switcher emulator");
  }
  m_path = name;
  // Our own open slave end keeps the master from reporting a hangup while no host has the port
  // open.
  m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_slave < 0) {
    ::close(m_master);
    throw std::runtime_error("cannot open the switcher emulator's pty");
  }
  // Raw, so the slave's line discipline never echoes our answers back to us; but at another
  // speed and without the parity check, so a port that was never configured is caught.
  termios t{};
  ::tcgetattr(m_slave, &t);
  ::cfmakeraw(&t);
  ::cfsetospeed(&t, B9600);
  ::cfsetispeed(&t, B9600);
  ::tcsetattr(m_slave, TCSANOW, &t);
  ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
  // Packet mode: the host's purges reach us as flush notices, in order with its bytes.
  int on = 1;
  ::ioctl(m_master, TIOCPKT, &on);
  m_thread = std::thread([this] { Run(); });
  ::pthread_setname_np(m_thread.native_handle(), "switcher-emu");
}

SwitcherEmulator::~SwitcherEmulator() {
  {
    // Setting the flag under the mutex keeps the thread from missing the wakeup between its test
    // of m_stop and its wait. The join must come before CloseLine, because the thread uses the
    // descriptors.
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
  CloseLine();
}

long long SwitcherEmulator::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SwitcherEmulator::Run() {
  std::unique_lock lock(m_mutex);
  while (!m_stop) {
    // Vanish just sets a request; closing here means the descriptor is not closed while this
    // thread polls it.
    if (m_vanishRequested && !m_vanished) {
      CloseLine();
      m_changed.notify_all();
    }
    if (m_vanished) {
      m_changed.wait_for(lock, 50ms, [this] { return m_stop; });
      continue;
    }
    const int master = m_master;
    lock.unlock();
    // The 1 ms timeout bounds how late a speed change, a due answer or a stop is noticed when no
    // input arrives.
    pollfd p{master, POLLIN, 0};
    ::poll(&p, 1, 1);
    lock.lock();
    if (m_stop || m_vanished) continue;
    DrainInput(lock);
    if (m_vanished) {
      m_changed.notify_all();
      continue;
    }
    CheckLine(lock);
    SendDue();
  }
}

void SwitcherEmulator::DrainInput(std::unique_lock<std::mutex>&) {
  while (!m_vanished) {
    unsigned char buf[256];
    const ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n <= 0) return;
    // In packet mode the first byte of a read is a control byte: zero means data follows,
    // otherwise it holds flag bits. OnByte may close the line midway, hence the m_vanished tests.
    if (buf[0] == TIOCPKT_DATA) {
      for (ssize_t i = 1; i < n && !m_vanished; ++i) OnByte(static_cast<char>(buf[i]));
    } else if ((buf[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) != 0) {
      Append(kPurge);
    }
  }
}

void SwitcherEmulator::CheckLine(std::unique_lock<std::mutex>& lock) {
  termios t{};
  if (::tcgetattr(m_master, &t) != 0) return;
  // A pty has no modem lines, so speed B0, which means hang up on a real port, stands for DTR low.
  // On Linux the master reads the slave's settings, so this sees what the host set.
  const bool dtr = ::cfgetospeed(&t) != B0;
  if (dtr == m_dtr) return;
  // Whatever the host did before it changed the line comes first in the log.
  DrainInput(lock);
  if (m_vanished) return;
  m_dtr = dtr;
  Append(dtr ? kDtrHigh : kDtrLow);
  if (!dtr) {
    m_pending.clear();  // the device restarts: what it was about to send is lost
    return;
  }
  ++m_resets;
  if (!m_behaviour.answerReset) return;
  const char answer = m_behaviour.resetAnswer >= 0 ? static_cast<char>(m_behaviour.resetAnswer)
                                                   : (m_behaviour.model == 1 ? '0' : '1');
  // The garbage byte is queued ahead of the real answer: for '1' (0x31) it is 0x1B.
  if (m_behaviour.garbage) Answer(static_cast<char>(answer ^ 0x2A), m_behaviour.resetAnswerDelayMs);
  Answer(answer, m_behaviour.resetAnswerDelayMs);
}

// Expects an empty `why`, since the result is whether any complaint was added to it.
bool SwitcherEmulator::LineOk(std::string& why) const {
  termios t{};
  if (::tcgetattr(m_master, &t) != 0) {
    why = "line settings unreadable";
    return false;
  }
  if (::cfgetospeed(&t) != B2400) why += " not 2400 baud;";
  if ((t.c_lflag & (ICANON | ECHO | ISIG)) != 0) why += " not raw;";
  if ((t.c_iflag & (IXON | IXOFF)) != 0 || (t.c_cflag & CRTSCTS) != 0) why += " flow control on;";
  if ((t.c_iflag & INPCK) == 0) why += " parity not checked;";
  return why.empty();
}

void SwitcherEmulator::OnByte(char byte) {
  m_log += byte;
  // With vanishAfterBytes at 1 the next byte is logged and the line closes without an echo; at 0
  // the countdown is off.
  if (m_behaviour.vanishAfterBytes > 0 && --m_behaviour.vanishAfterBytes == 0) {
    CloseLine();
    return;
  }
  std::string why;
  char shown[8];
  std::snprintf(shown, sizeof shown, "0x%02X", static_cast<unsigned char>(byte));
  if (!LineOk(why)) {
    m_violations.push_back(std::string("byte ") + shown + " on a wrong line:" + why);
    return;
  }
  if (!m_dtr) {
    m_violations.push_back(std::string("byte ") + shown + " while DTR is low");
    return;
  }
  Interpret(byte);
  Behaviour& b = m_behaviour;
  // A negative limit means no limit. Dropped echoes use it up too: with echoLimit 3 and dropEchoes
  // 1, the first byte gets no answer, the next two do, and later ones get none. The command has
  // taken effect either way.
  if (b.echoLimit == 0) return;
  if (b.echoLimit > 0) --b.echoLimit;
  if (b.dropEchoes > 0) {
    --b.dropEchoes;
    return;
  }
  const char echo = byte == b.wrongEchoFor ? static_cast<char>(byte ^ 1) : byte;
  if (b.garbage) Answer(static_cast<char>(echo ^ 0x2A), b.echoDelayMs);
  Answer(echo, b.echoDelayMs);
}

void SwitcherEmulator::Interpret(char byte) {
  const auto c = static_cast<unsigned char>(byte);
  if ((c >= 0x40 && c <= 0x7F) || c == '?') return;  // the echo test
  const Selection before = m_selection;
  if (c == '0') {
    m_selection = {};
  } else if (c >= '1' && c <= '4') {
    m_selection.digit = c - '0';
  } else if (m_behaviour.model == 2 && c >= '5' && c <= '7') {
    // '5' to '7' give modes 0 to 2; model 1 reports them as unknown.
    m_selection.mode = c - '5';
  } else if (m_behaviour.model == 2 && c == '8') {
    m_selection.wiring = 0;
  } else if (m_behaviour.model == 2 && c == '9') {
    m_selection.wiring = 2;
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "unknown command 0x%02X for model %d", c, m_behaviour.model);
    m_violations.push_back(text);
  }
  // Runs on the emulator thread with m_mutex held, so a listener that calls back into a locking
  // method such as Selected() would deadlock.
  if (m_listener && !(m_selection == before)) m_listener(m_selection);
}

void SwitcherEmulator::Answer(char byte, int delayMs) {
  m_pending.push_back({NowMs() + delayMs, byte});
}

void SwitcherEmulator::SendDue() {
  const long long now = NowMs();
  std::string due;
  // due.size() is also the queue index. Sending stops at the first answer not yet due, so a
  // delayed one holds back those queued behind it and order is kept.
  while (due.size() < m_pending.size() && m_pending[due.size()].dueMs <= now) {
    due += m_pending[due.size()].byte;
  }
  if (due.empty()) return;
  // One write: bytes that fall due together reach the host's queue together.
  const ssize_t n = ::write(m_master, due.data(), due.size());
  // After a short or failed write the unsent bytes stay queued for the next pass.
  const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
  m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(sent));
}

void SwitcherEmulator::Append(char marker) {
  // Purge notices in a row count as one, so the log does not depend on how many notices a flush
  // produced.
  if (marker == kPurge && !m_log.empty() && m_log.back() == kPurge) return;
  m_log += marker;
}

// Closing both ends makes the host see a hangup. Repeated calls are harmless because the
// descriptors become -1. The caller holds m_mutex or has joined the thread.
void SwitcherEmulator::CloseLine() {
  if (m_master >= 0) ::close(m_master);
  if (m_slave >= 0) ::close(m_slave);
  m_master = m_slave = -1;
  m_pending.clear();
  m_vanished = true;
}

void SwitcherEmulator::SetBehaviour(const Behaviour& behaviour) {
  std::lock_guard lock(m_mutex);
  // Also restarts the countdowns, which OnByte decrements in place; GetBehaviour therefore returns
  // what is left of them. Answers already queued keep their bytes and times.
  m_behaviour = behaviour;
}

SwitcherEmulator::Behaviour SwitcherEmulator::GetBehaviour() const {
  std::lock_guard lock(m_mutex);
  return m_behaviour;
}

std::string SwitcherEmulator::Log() const {
  std::lock_guard lock(m_mutex);
  return m_log;
}

std::string SwitcherEmulator::TakeLog() {
  std::lock_guard lock(m_mutex);
  std::string log;
  log.swap(m_log);
  return log;
}

void SwitcherEmulator::SetSelectionListener(SelectionListener listener) {
  std::lock_guard lock(m_mutex);
  m_listener = std::move(listener);
}

SwitcherEmulator::Selection SwitcherEmulator::Selected() const {
  std::lock_guard lock(m_mutex);
  return m_selection;
}

int SwitcherEmulator::Resets() const {
  std::lock_guard lock(m_mutex);
  return m_resets;
}

std::vector<std::string> SwitcherEmulator::Violations() const {
  std::lock_guard lock(m_mutex);
  return m_violations;
}

void SwitcherEmulator::Vanish() {
  std::unique_lock lock(m_mutex);
  m_vanishRequested = true;
  // Waits until the thread has closed the line, but gives up after 10 s; Vanished() tells which
  // happened.
  m_changed.wait_for(lock, 10s, [this] { return m_vanished; });
}

bool SwitcherEmulator::Vanished() const {
  std::lock_guard lock(m_mutex);
  return m_vanished;
}

}  // namespace tamrel::fakes
