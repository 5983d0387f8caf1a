/*
 * Moves a capture device between switcher inputs by sending commands one echoed character at a
 * time, and remembers which input the last confirmed command reached. ConnectSwitcher opens the
 * port that SelectInput later needs. SelectInput has the step from the old input to the new one
 * built as a command, SendCommand restarts that command after a reset, and SendConfirmed moves the
 * characters. m_current links the calls: it is cleared before the command goes out and set again
 * only after full confirmation, so after a failure the next command is built from idle.
 */
#include "mediasource/InputSwitcher.h"

using platform::BYTE;
using platform::DWORD;
using platform::WORD;

CInputSwitcher::CInputSwitcher(CSwitcherPorts& ports)
    : m_ports(ports), m_lastSwitchMs(ports.Clock().NowMs()) {}

DWORD CInputSwitcher::ConnectSwitcher(SwitcherLink& switcher, std::string& failedPort) {
  // Set up front so that each error return below names the port; only the success path clears it.
  failedPort = switcher.port;
  if (switcher.port.empty()) return kSwitcherNoPort;
  if (m_ports.IsOpen(switcher.handle)) {
    // Connecting again: our own handle would make the port look taken. The reset below leaves
    // the switcher idle, so an input current on it is no longer selected.
    if (m_current && m_current->handle == switcher.handle) m_current.reset();
    m_ports.Close(switcher.handle);
  }
  switcher.handle = m_ports.Open(switcher.port, PortOpenMode::Keep);
  if (switcher.handle == kNoPort) return kSwitcherPortFailed;
  m_ports.Configure(switcher.handle);

  const BYTE answer = m_ports.ResetAndReadModel(switcher.handle);
  // The answer is a character: a 0 byte means that none came, while '0' (0x30) is a valid model
  // reply.
  if (answer == 0) return kSwitcherNoAnswer;
  if (answer != '0' && answer != '1') return kSwitcherUnknownAnswer;
  switcher.deviceModel = answer == '0' ? kSwitcherModelMx4 : kSwitcherModelMx8;
  // An unset model adopts the reported one, so a later connect compares against it.
  if (switcher.model == kSwitcherModelUnknown) {
    switcher.model = switcher.deviceModel;
  } else if (switcher.model != switcher.deviceModel) {
    return kSwitcherWrongModel;
  }
  if (LoopbackTest(switcher.handle) != 0) return kSwitcherEchoFailed;
  failedPort.clear();
  return kSwitcherConnected;
}

DWORD CInputSwitcher::ConnectSwitchers(std::span<SwitcherLink* const> switchers, std::string& failedPort) {
  failedPort.clear();
  m_current.reset();
  for (SwitcherLink* switcher : switchers) {
    if (!switcher) continue;
    const DWORD code = ConnectSwitcher(*switcher, failedPort);
    if (code != kSwitcherConnected) return code;
  }
  return kSwitcherConnected;
}

void CInputSwitcher::DisconnectSwitchers(std::span<SwitcherLink* const> switchers) {
  m_current.reset();
  for (SwitcherLink* switcher : switchers) {
    if (!switcher) continue;
    m_ports.Close(switcher->handle);
    switcher->handle = kNoPort;
  }
}

int CInputSwitcher::LoopbackTest(PortHandle handle) {
  constexpr int kFirst = 0x40;
  constexpr int kLast = 0x7F;
  if (!m_ports.IsOpen(handle)) return kLast - kFirst + 1;
  m_ports.Purge(handle);
  int mismatches = 0;
  // Both ends are included: 0x7F - 0x40 + 1 = 64 characters, the count returned above for a closed
  // port.
  for (int c = kFirst; c <= kLast; ++c) {
    const char sent = static_cast<char>(c);
    m_ports.Write(handle, &sent, 1);
    char echo = 0;
    if (m_ports.Read(handle, &echo, 1, PortReadTimeouts::Short) != 1 || echo != sent) ++mismatches;
  }
  const char query = '?';
  m_ports.Write(handle, &query, 1);
  char ignored = 0;
  m_ports.Read(handle, &ignored, 1, PortReadTimeouts::Short);
  m_ports.ResetAndReadModel(handle);
  return mismatches;
}

bool CInputSwitcher::IsPortFree(std::string_view name) {
  return m_ports.Open(name, PortOpenMode::Probe) != kNoPort;
}

int CInputSwitcher::SelectInput(const SwitchInput* input, SettleWait wait) {
  if (!input || !input->switcher) return 0;
  if (m_current && m_current->key == input->key) {
    if (wait == SettleWait::Yes) WaitSettle();
    return 1;
  }
  const SwitcherLink& switcher = *input->switcher;
  WORD previousCode = 0;
  bool purge = true;
  // The old code helps only while the old input's port is the new one and still open: the command
  // then covers just the step between the two codes. Otherwise the old switcher is told to go idle
  // and the new one starts from code 0.
  if (m_current) {
    if (m_current->handle == switcher.handle && m_ports.IsOpen(switcher.handle)) {
      previousCode = m_current->vidType;
      purge = false;
    } else if (m_ports.IsOpen(m_current->handle)) {
      const char idle = '0';
      m_ports.Write(m_current->handle, &idle, 1);
    }
  }
  // Until the new switch is confirmed, no input is known to be selected.
  m_current.reset();
  if (!m_ports.IsOpen(switcher.handle)) return 0;
  if (purge) m_ports.Purge(switcher.handle);
  if (!SendCommand(switcher, input->vidType, previousCode)) return 0;

  m_current = Current{input->key, input->vidType, switcher.handle};
  m_lastSwitchMs = m_ports.Clock().NowMs();
  if (wait == SettleWait::Yes) WaitSettle();
  return 1;
}

bool CInputSwitcher::SendCommand(const SwitcherLink& switcher, WORD newCode, WORD previousCode) {
  std::string command = BuildSwitchCommand(switcher.model, newCode, previousCode);
  // Each reset uses up one round, so a line whose reads keep failing ends in false instead of
  // looping forever.
  for (int round = 0; round < CSwitcherPorts::kRetryCount; ++round) {
    switch (SendConfirmed(switcher.handle, command)) {
      case SendResult::Confirmed: return true;
      case SendResult::Failed: return false;
      case SendResult::ResetDone:
        // The reset left the switcher idle: what was confirmed is undone, start over from idle.
        command = BuildSwitchCommand(switcher.model, newCode, 0);
        break;
    }
  }
  return false;
}

CInputSwitcher::SendResult CInputSwitcher::SendConfirmed(PortHandle handle, const std::string& command) {
  for (auto it = command.rbegin(); it != command.rend(); ++it) {
    const char c = *it;
    bool confirmed = false;
    for (int attempt = 0; attempt < CSwitcherPorts::kRetryCount && !confirmed; ++attempt) {
      if (m_ports.Write(handle, &c, 1) == 1) {
        char echo = 0;
        const int got = m_ports.Read(handle, &echo, 1, PortReadTimeouts::Port);
        if (got == 1 && echo == c) {
          confirmed = true;
          break;
        }
        // A negative result is handled as a read error and abandons the whole command; a missing
        // or different echo costs only one attempt.
        if (got < 0) {
          if (m_ports.IsGone(handle)) return SendResult::Failed;
          m_ports.ResetAndReadModel(handle);
          return SendResult::ResetDone;
        }
      }
      if (m_ports.IsGone(handle)) return SendResult::Failed;
      // Drops a late echo, which would otherwise be taken for the answer to the next attempt.
      m_ports.Purge(handle);
    }
    if (!confirmed) return SendResult::Failed;
  }
  return SendResult::Confirmed;
}

void CInputSwitcher::WaitSettle() {
  if (m_settleMs == 0) return;
  // Unsigned subtraction stays right when the millisecond counter wraps. With a settle time of 300
  // and 120 ms gone, the sleep is 180 ms.
  const DWORD elapsed = m_ports.Clock().NowMs() - m_lastSwitchMs;
  if (elapsed < m_settleMs) m_ports.Clock().SleepMs(m_settleMs - elapsed);
}
