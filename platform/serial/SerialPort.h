#pragma once
// Serial ports: the line settings, read time-outs and byte I/O the suite's serial protocols use,
// behind a small device interface, with the termios port as its implementation.
//
// Not thread-safe: one thread drives a port at a time.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/base/Win32.h"
#include "platform/serial/LineErrorDecoder.h"

namespace platform {

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, Two };

// Line parameters of a port. The defaults are those of the suite's video switchers: 2400 baud,
// 7 data bits, even parity checked, one stop bit, DTR and RTS raised, no flow control, a byte
// received with a line error replaced by 0x80 and reported as a failed read.
struct SerialSettings {
  DWORD baudRate = 2400;
  BYTE dataBits = 7;  // 5 to 8
  Parity parity = Parity::Even;
  StopBits stopBits = StopBits::One;
  bool parityCheck = true;     // bytes with parity or framing errors are detected
  bool dtr = true;             // DTR raised after configuring
  bool rts = true;             // RTS raised after configuring
  bool hardwareFlow = false;   // RTS/CTS
  bool softwareFlow = false;   // XON/XOFF
  bool replaceErrors = true;   // a byte with a line error reads as errorChar
  BYTE errorChar = 0x80;
  bool abortOnError = true;    // a read that meets a line error fails (ERROR_OPERATION_ABORTED)
};

// Read time-outs with the meaning of the Windows COMMTIMEOUTS read fields, in milliseconds:
// - {MAXDWORD, 0, 0}: return at once with whatever is buffered;
// - {MAXDWORD, MAXDWORD, c} with 0 < c < MAXDWORD: return at once with what is buffered, else
//   wait up to c for the first byte and return as soon as one arrives;
// - otherwise a read ends when the count is reached, when multiplier x count + constant has
//   passed since it began (0 for both: no total limit), or when interval passes between two
//   bytes after the first (0 or MAXDWORD: no interval limit).
// A read without any limit still ends after kMaxSerialWaitMs, so no wait is unbounded.
struct SerialTimeouts {
  DWORD readIntervalMs = MAXDWORD;
  DWORD readTotalMultiplierMs = 0;
  DWORD readTotalConstantMs = 0;
};

inline constexpr DWORD kMaxSerialWaitMs = 60000;

// Result of a read or write: a Win32 error code (ERROR_SUCCESS when the operation ran) and the
// number of bytes moved. A read that times out is ERROR_SUCCESS with the bytes it got (maybe 0).
// ERROR_DEVICE_NOT_CONNECTED means the device went away (hang-up, unplugged); it stays gone.
struct SerialIo {
  LONG error = ERROR_SUCCESS;
  std::size_t bytes = 0;
  bool Ok() const { return error == ERROR_SUCCESS; }
};

// One open serial device. Implementations: SerialPort (termios); tests provide scripted ones.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Applies the line parameters and raises or drops DTR and RTS as they say. True when the
  // device took every setting; false when it refused or altered one (the others still apply).
  virtual bool Configure(const SerialSettings& settings) = 0;

  // The time-outs later reads use (see SerialTimeouts). Never fails.
  virtual void SetTimeouts(const SerialTimeouts& timeouts) = 0;
  virtual SerialTimeouts Timeouts() const = 0;

  // Reads up to count bytes into buffer under the current time-outs.
  virtual SerialIo Read(void* buffer, std::size_t count) = 0;

  // Writes all count bytes; waits for room in the output queue at most 2 s plus 10 ms per byte
  // (more than 2400 baud needs). A partial write reports the bytes written and an error.
  virtual SerialIo Write(const void* bytes, std::size_t count) = 0;

  // Raises (true) or drops (false) DTR. True on success.
  virtual bool SetDtr(bool raised) = 0;

  // Discards both queues: bytes received and not read, bytes written and not yet sent.
  virtual bool Purge() = 0;

  // True once the device has gone away; every later operation fails at once.
  virtual bool Gone() const = 0;
};

// A termios serial port, opened exclusively: TIOCEXCL keeps other users' opens out, and an
// exclusive flock keeps out every other open of the device, the same process's included (root
// ignores TIOCEXCL). Opened non-blocking, so a missing carrier never blocks; every wait is a
// bounded poll(). The port is closed (exclusivity released) on destruction.
//
// Devices without modem-control lines (ptys) take DTR in the POSIX form: dropping DTR sets the
// output speed to B0 ("hang up"), raising it restores the configured speed.
class SerialPort final : public SerialDevice {
 public:
  // Opens the device at path read/write. On failure returns null and sets error:
  // ERROR_FILE_NOT_FOUND (no such device), ERROR_ACCESS_DENIED (in use, or no permission),
  // ERROR_INVALID_NAME (not a terminal device), ERROR_GEN_FAILURE (anything else).
  static std::unique_ptr<SerialPort> Open(const std::string& path, LONG& error);

  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  bool Configure(const SerialSettings& settings) override;
  void SetTimeouts(const SerialTimeouts& timeouts) override { m_timeouts = timeouts; }
  SerialTimeouts Timeouts() const override { return m_timeouts; }
  SerialIo Read(void* buffer, std::size_t count) override;
  SerialIo Write(const void* bytes, std::size_t count) override;
  bool SetDtr(bool raised) override;
  bool Purge() override;
  bool Gone() const override { return m_gone; }

  const std::string& Path() const { return m_path; }

 private:
  SerialPort(int fd, std::string path);
  bool SetModemLine(int line, bool raised);
  bool SetSpeedForDtr(bool raised);
  SerialIo Lost();
  // Waits for input; 1 readable, 0 time-out, -1 gone or failed (m_gone tells which).
  int WaitReadable(int timeoutMs);

  int m_fd = -1;
  std::string m_path;
  bool m_gone = false;
  bool m_dtrBySpeed = false;        // the device has no modem-control lines
  unsigned m_speed = 0;             // termios speed of the configured baud rate (0: none yet)
  SerialSettings m_settings;
  bool m_configured = false;
  SerialTimeouts m_timeouts;
  LineErrorDecoder m_decoder;
};

}  // namespace platform
