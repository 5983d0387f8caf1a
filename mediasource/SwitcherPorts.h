#pragma once
// CSwitcherPorts: the COM ports of the video switchers. It lists the computer's ports, opens
// them exclusively, sets the switchers' line (2400 baud, 7 data bits, even parity, one stop
// bit), moves bytes with the protocol's time-outs and resets a switcher, which answers with its
// model.
//
// Handles are small positive numbers of this object, never reused while it lives; -1 (and 0,
// which is never handed out) mean "no port". An operation on a handle this object did not open,
// or has closed, fails without touching anything. Not thread-safe: one thread drives the
// switchers (the wizard's window thread, or the capture thread of the device that owns them).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mediasource/SwitcherClock.h"
#include "platform/base/Win32.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialPortList.h"

using PortHandle = int;
inline constexpr PortHandle kNoPort = -1;

// The waits of the switcher protocol, in milliseconds. The defaults are the protocol's; tests
// shorten them where a silent switcher would make them slow.
struct SwitcherTimings {
  platform::DWORD dtrLowMs = 40;            // DTR held low in a reset
  platform::DWORD firstAnswerDelayMs = 100; // wait after raising DTR, first try
  platform::DWORD answerDelayStepMs = 100;  // added to that wait after each silent try
  platform::DWORD idleSettleMs = 40;        // after the idle command "0" that ends a reset
  // The port's own read time-outs: return what is there, else wait for the first byte.
  platform::SerialTimeouts portTimeouts{platform::MAXDWORD, platform::MAXDWORD, 50};
  // The short time-outs of a read that asks for them.
  platform::SerialTimeouts shortTimeouts{8, 50, 100};
};

enum class PortOpenMode { Keep, Probe };
enum class PortReadTimeouts { Port, Short };

class CSwitcherPorts {
 public:
  using PortCatalog = std::function<std::vector<platform::SerialPortInfo>()>;
  using PortOpener =
      std::function<std::unique_ptr<platform::SerialDevice>(const std::string& path, platform::LONG& error)>;

  // The computer's ports (platform::EnumerateSerialPorts), termios devices, the real clock.
  CSwitcherPorts();
  // Injected ports, devices, clock and timings (tests). The clock must outlive this object.
  CSwitcherPorts(PortCatalog catalog, PortOpener opener, SwitcherClock& clock,
                 SwitcherTimings timings = {});
  // Closes every port it still has open.
  virtual ~CSwitcherPorts();
  CSwitcherPorts(const CSwitcherPorts&) = delete;
  CSwitcherPorts& operator=(const CSwitcherPorts&) = delete;

  // The retry count of resets and of each confirmed character: 5.
  static constexpr platform::BYTE kRetryCount = 5;

  // The switchers' line parameters.
  static platform::SerialSettings LineSettings();

  // Fills the port list anew from the catalogue (built-in ports first; see SerialPortList.h).
  // Ports held by other programs are listed too. Called by the constructor.
  void EnumPorts();
  // The listed port names, in order.
  const std::vector<std::string>& Ports() const { return m_portNames; }

  // Opens a port read/write and exclusively; -1 when the list is empty or the port does not
  // open. With a name (or in probe mode) the name must equal a listed name exactly (case
  // matters), else -1; a probe closes the port again at once and returns a handle that is no
  // longer open (only its validity means anything: the port exists, is listed and is free).
  // Without a name and not probing, the listed ports are tried in order and the first that
  // opens is kept.
  PortHandle Open(std::string_view name, PortOpenMode mode = PortOpenMode::Keep);

  // Closes a port this object opened; -1, 0 or an unknown handle do nothing.
  void Close(PortHandle handle);

  // True while handle names a port this object holds open.
  bool IsOpen(PortHandle handle) const;

  // True when the port's device went away (unplugged, hung up); it stays so until closed.
  bool IsGone(PortHandle handle) const;

  // Sets the switchers' line (LineSettings), the port's own read time-outs, and purges both
  // directions. 1 when the device took every setting, 0 otherwise (what it took still applies).
  int Configure(PortHandle handle);

  // Writes count bytes; when that fails, purges the port and writes once more. The number of
  // bytes written by the last attempt, or -1 when it failed.
  int Write(PortHandle handle, const void* bytes, std::size_t count);

  // Reads up to count bytes under the port's own time-outs, or for this read only under the
  // short ones. The bytes read (0 on time-out); -1 when the read failed, after purging the port.
  int Read(PortHandle handle, void* buffer, std::size_t count,
           PortReadTimeouts timeouts = PortReadTimeouts::Port);

  // Discards both queues of the port. False when the port is not open or the device refused.
  bool Purge(PortHandle handle);

  // Resets the switcher on the port and reads its answer: up to kRetryCount times drop DTR,
  // wait, purge, raise DTR, wait (100 ms, 100 ms longer after each silent try) and read one
  // byte with the short time-outs; then send the idle command "0", wait 40 ms and purge.
  // Returns the byte the switcher sent, 0 when none. A port whose device is gone is not tried
  // further.
  platform::BYTE ResetAndReadModel(PortHandle handle);

  // The clock and the waits every switcher operation on these ports uses.
  SwitcherClock& Clock() const { return m_clock; }
  const SwitcherTimings& Timings() const { return m_timings; }

 private:
  struct OpenPort {
    std::string name;
    std::unique_ptr<platform::SerialDevice> device;
  };
  platform::SerialDevice* Device(PortHandle handle) const;

  PortCatalog m_catalog;
  PortOpener m_opener;
  SwitcherClock& m_clock;
  SwitcherTimings m_timings;
  std::vector<platform::SerialPortInfo> m_ports;
  std::vector<std::string> m_portNames;
  std::map<PortHandle, OpenPort> m_open;
  PortHandle m_nextHandle = 1;
};
