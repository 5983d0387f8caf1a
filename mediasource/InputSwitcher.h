#pragma once
// CInputSwitcher: the switching side of the media-source tree. It connects the switchers of
// the current media source (open, reset, model check, echo test), switches the capture device
// to one of their inputs, and keeps the switching state: the current input, the time of the
// last switch and the settle time. The tree owns one, on its CSwitcherPorts, and keeps in its
// switcher and input records the SwitcherLink and SwitchInput values the operations take.
//
// Single-threaded like CSwitcherPorts. The tree clears the current input (ClearCurrentInput,
// or ConnectSwitchers / DisconnectSwitchers) before it frees an input record that may be current.

#include <optional>
#include <span>
#include <string>

#include "mediasource/PortCode.h"
#include "mediasource/SwitcherPorts.h"
#include "platform/base/Win32.h"

// Results of connecting a switcher or the switchers of a media source.
inline constexpr platform::DWORD kSwitcherConnected = 0;
inline constexpr platform::DWORD kSwitcherBadPosition = 0x1001;    // media source position out of range
inline constexpr platform::DWORD kSwitcherNotSelected = 0x1002;    // the media source cannot be selected
inline constexpr platform::DWORD kSwitcherPortFailed = 0x1003;     // the port does not open
inline constexpr platform::DWORD kSwitcherWrongModel = 0x1004;     // device model differs from Model
inline constexpr platform::DWORD kSwitcherEchoFailed = 0x1005;     // the echo test found a mismatch
inline constexpr platform::DWORD kSwitcherUnknownAnswer = 0x1006;  // reset answered by neither "0" nor "1"
inline constexpr platform::DWORD kSwitcherNoAnswer = 0x1007;       // the reset got no answer
inline constexpr platform::DWORD kSwitcherNoPort = 0x1008;         // no port configured

// The fields of a switcher record that the switching reads and writes.
struct SwitcherLink {
  platform::WORD model = kSwitcherModelUnknown;  // the configured "Model"
  std::string port;                              // the configured "Port" name
  PortHandle handle = kNoPort;                   // open from connect to disconnect
  platform::WORD deviceModel = 0;                // the model the device reported (0 until connected)
};

// One input as the switching sees it.
struct SwitchInput {
  const void* key = nullptr;           // the input record's identity; only compared
  platform::WORD vidType = 0;          // its port code
  SwitcherLink* switcher = nullptr;    // none for an input without switcher
};

enum class SettleWait { No, Yes };

class CInputSwitcher {
 public:
  // ports (and its clock) must outlive this object. The last switch time starts at now.
  explicit CInputSwitcher(CSwitcherPorts& ports);

  // Connects one switcher: the failed-port text becomes its port name; no name gives 0x1008.
  // Opens the port and keeps the handle in the switcher (a port that does not open: 0x1003),
  // configures the line and resets the switcher: no answer gives 0x1007, an answer other than
  // "0" or "1" 0x1006. "0" or "1" is device model 1 or 2, stored as deviceModel; a Model of 0
  // takes it, another Model that differs gives 0x1004. Then the echo test: any mismatch gives
  // 0x1005. Success empties the failed-port text and returns 0. A switcher that fails keeps its
  // port open until DisconnectSwitchers. A switcher whose port is already open from an earlier
  // connect is closed and opened anew, and a current input on it is forgotten.
  platform::DWORD ConnectSwitcher(SwitcherLink& switcher, std::string& failedPort);

  // Forgets the current input, then connects the switchers in order and stops at the first
  // non-zero code, which is returned (0 when all connect or there is none). failedPort names
  // the port of the switcher that failed, empty on success.
  platform::DWORD ConnectSwitchers(std::span<SwitcherLink* const> switchers, std::string& failedPort);

  // Forgets the current input and closes every switcher's port (handle becomes kNoPort).
  void DisconnectSwitchers(std::span<SwitcherLink* const> switchers);

  // The echo test on an open port: purge, then each character from 0x40 to 0x7F is written and
  // one byte read with the short time-outs; a missing or different byte is one mismatch. Then
  // "?" is written and one byte read and ignored, and the switcher is reset once more. Returns
  // the number of mismatches (64 when the port is not open).
  int LoopbackTest(PortHandle handle);

  // True when the port exists, is listed and is not in use (opened in probe mode).
  bool IsPortFree(std::string_view name);

  // Switches to the input. 0 for none, an input without switcher, a switcher without open
  // port, or a switch that was not confirmed. Selecting the current input again sends nothing,
  // waits when asked and gives 1. Otherwise: leaving a current input on another switcher sends
  // that one "0" (no echo check); the new switcher's port is purged unless the current input
  // was on it; the command (BuildSwitchCommand from the current input's code, or from 0) goes
  // out last character first, and every character must come back as an echo within the port's
  // time-out, with up to kRetryCount tries each. A read failure resets the switcher, which
  // leaves it idle, so the whole command is sent again as from idle. Only a switch with every
  // character confirmed (or nothing to send) makes the input current, notes the switch time,
  // waits when asked (WaitSettle) and gives 1; a failed one leaves no input current.
  int SelectInput(const SwitchInput* input, SettleWait wait);

  // Sleeps until the settle time has passed since the last switch (never longer than the
  // settle time); nothing when the settle time is 0.
  void WaitSettle();

  // The settle time in milliseconds: 0 (the default, the wizard's) or the capture process's
  // value from the media source's device parameters.
  void SetSettleTime(platform::DWORD ms) { m_settleMs = ms; }
  platform::DWORD SettleTime() const { return m_settleMs; }

  // The key of the current input, null when none (after a connect, a disconnect, a failed
  // switch, or before the first switch).
  const void* CurrentInput() const { return m_current ? m_current->key : nullptr; }
  // Forgets the current input; the next switch starts from idle (purge, whole command).
  void ClearCurrentInput() { m_current.reset(); }

 private:
  enum class SendResult { Confirmed, Failed, ResetDone };
  struct Current {
    const void* key;
    platform::WORD vidType;
    PortHandle handle;  // the port its switcher had when it became current
  };
  bool SendCommand(const SwitcherLink& switcher, platform::WORD newCode, platform::WORD previousCode);
  SendResult SendConfirmed(PortHandle handle, const std::string& command);

  CSwitcherPorts& m_ports;
  std::optional<Current> m_current;
  platform::DWORD m_lastSwitchMs;
  platform::DWORD m_settleMs = 0;
};
