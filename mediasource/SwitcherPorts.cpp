/*
 * Maps numeric handles to open serial devices and talks to switchers through them. EnumPorts takes
 * a snapshot of the ports, Open searches it and stores the device in m_open, and later calls find
 * the device there by handle. An unknown handle gives a failure value. Open applies no line
 * settings itself, so Configure comes before any traffic, then ResetAndReadModel or plain Write
 * and Read.
 */
#include "mediasource/SwitcherPorts.h"

#include <utility>

using platform::BYTE;
using platform::DWORD;
using platform::LONG;

namespace {

std::unique_ptr<platform::SerialDevice> OpenTermiosPort(const std::string& path, LONG& error) {
  return platform::SerialPort::Open(path, error);
}

}  // namespace

CSwitcherPorts::CSwitcherPorts()
    : CSwitcherPorts(platform::EnumerateSerialPorts, OpenTermiosPort, SwitcherClock::Real()) {}

// The clock is held by reference and must outlive this object.
CSwitcherPorts::CSwitcherPorts(PortCatalog catalog, PortOpener opener, SwitcherClock& clock,
                               SwitcherTimings timings)
    : m_catalog(std::move(catalog)), m_opener(std::move(opener)), m_clock(clock), m_timings(timings) {
  EnumPorts();
}

CSwitcherPorts::~CSwitcherPorts() = default;

platform::SerialSettings CSwitcherPorts::LineSettings() {
  // The switchers' line as their serial settings word has it: binary, parity checked, DTR and
  // RTS on, no hardware or XON/XOFF flow control, a byte with a line error replaced by 0x80
  // and aborting the read that meets it.
  platform::SerialSettings s;
  s.baudRate = 2400;
  s.dataBits = 7;
  s.parity = platform::Parity::Even;
  s.stopBits = platform::StopBits::One;
  s.parityCheck = true;
  s.dtr = true;
  s.rts = true;
  s.hardwareFlow = false;
  s.softwareFlow = false;
  s.replaceErrors = true;
  // Seven data bits reach at most 0x7F, so 0x80 cannot be confused with a received character.
  s.errorChar = 0x80;
  s.abortOnError = true;
  return s;
}

// Replaces only the snapshot; devices already open stay in m_open and their handles remain valid.
void CSwitcherPorts::EnumPorts() {
  m_ports = m_catalog ? m_catalog() : std::vector<platform::SerialPortInfo>{};
  m_portNames.clear();
  for (const auto& port : m_ports) m_portNames.push_back(port.name);
}

PortHandle CSwitcherPorts::Open(std::string_view name, PortOpenMode mode) {
  if (m_ports.empty() || !m_opener) return kNoPort;
  const bool probe = mode == PortOpenMode::Probe;
  for (const auto& port : m_ports) {
    // A given name selects that port alone. An empty name outside a probe takes the first port
    // that opens: if the first is busy, the loop goes on to the second. A probe compares names
    // even when the name is empty.
    if ((!name.empty() || probe) && port.name != name) continue;
    LONG error = platform::ERROR_SUCCESS;
    std::unique_ptr<platform::SerialDevice> device = m_opener(port.path, error);
    if (!device) {
      if (!name.empty() || probe) return kNoPort;
      continue;
    }
    const PortHandle handle = m_nextHandle++;
    // A probe only shows that the port can be opened. Its device is destroyed on return, and the
    // handle is a sign of success that no other call will accept.
    if (!probe) m_open.emplace(handle, OpenPort{port.name, std::move(device)});
    return handle;
  }
  return kNoPort;
}

void CSwitcherPorts::Close(PortHandle handle) { m_open.erase(handle); }

platform::SerialDevice* CSwitcherPorts::Device(PortHandle handle) const {
  const auto it = m_open.find(handle);
  return it == m_open.end() ? nullptr : it->second.device.get();
}

bool CSwitcherPorts::IsOpen(PortHandle handle) const { return Device(handle) != nullptr; }

// False for an unknown handle too, so it does not by itself show that a port is usable.
bool CSwitcherPorts::IsGone(PortHandle handle) const {
  const platform::SerialDevice* device = Device(handle);
  return device && device->Gone();
}

int CSwitcherPorts::Configure(PortHandle handle) {
  platform::SerialDevice* device = Device(handle);
  if (!device) return 0;
  // Timeouts and purge are applied even when the settings are refused; the result is 1 only if
  // both settings and purge succeeded.
  const bool accepted = device->Configure(LineSettings());
  device->SetTimeouts(m_timings.portTimeouts);
  const bool purged = device->Purge();
  return accepted && purged ? 1 : 0;
}

int CSwitcherPorts::Write(PortHandle handle, const void* bytes, std::size_t count) {
  platform::SerialDevice* device = Device(handle);
  if (!device) return -1;
  platform::SerialIo io = device->Write(bytes, count);
  if (io.Ok()) return static_cast<int>(io.bytes);
  // One failed write is tried again from the first byte after a purge; a second failure gives -1.
  device->Purge();
  io = device->Write(bytes, count);
  return io.Ok() ? static_cast<int>(io.bytes) : -1;
}

int CSwitcherPorts::Read(PortHandle handle, void* buffer, std::size_t count, PortReadTimeouts timeouts) {
  platform::SerialDevice* device = Device(handle);
  if (!device) return -1;
  const platform::SerialTimeouts saved = device->Timeouts();
  if (timeouts == PortReadTimeouts::Short) device->SetTimeouts(m_timings.shortTimeouts);
  const platform::SerialIo io = device->Read(buffer, count);
  // Restored before the error check, so that a failed read does not leave the short timeouts in
  // force. A read that times out without an error returns 0, not -1.
  if (timeouts == PortReadTimeouts::Short) device->SetTimeouts(saved);
  if (!io.Ok()) {
    device->Purge();
    return -1;
  }
  return static_cast<int>(io.bytes);
}

bool CSwitcherPorts::Purge(PortHandle handle) {
  platform::SerialDevice* device = Device(handle);
  return device && device->Purge();
}

// Resets the switcher by dropping and raising DTR, then waits for one byte, which is the model; 0
// means no answer. Each further try waits longer: a first delay of 100 ms and a step of 50 would
// give 100, 150, 200.
BYTE CSwitcherPorts::ResetAndReadModel(PortHandle handle) {
  platform::SerialDevice* device = Device(handle);
  if (!device) return 0;
  BYTE answer = 0;
  DWORD delayMs = m_timings.firstAnswerDelayMs;
  for (int attempt = 0; attempt < kRetryCount; ++attempt) {
    device->SetDtr(false);
    m_clock.SleepMs(m_timings.dtrLowMs);
    // Purged while DTR is low, so that a byte left from before the reset is not taken for the
    // model.
    device->Purge();
    device->SetDtr(true);
    m_clock.SleepMs(delayMs);
    BYTE byte = 0;
    if (Read(handle, &byte, 1, PortReadTimeouts::Short) == 1) {
      answer = byte;
      break;
    }
    // Nobody will answer on a line whose device went away; do not sit out the remaining tries.
    if (device->Gone()) break;
    delayMs += m_timings.answerDelayStepMs;
  }
  if (device->Gone()) return answer;
  // Leave the switcher idle.
  const char idle = '0';
  Write(handle, &idle, 1);
  m_clock.SleepMs(m_timings.idleSettleMs);
  // Drops whatever came in during the pause, so the caller's next read does not start with it.
  device->Purge();
  return answer;
}
