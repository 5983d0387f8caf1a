#pragma once
// Test doubles of the switcher protocol: a clock that does not sleep, and a scripted switcher
// device that answers synchronously and fails chosen operations. Both write one shared trace,
// so a test can check the exact order of line operations, waits and time-outs.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mediasource/SwitcherClock.h"
#include "mediasource/SwitcherPorts.h"
#include "platform/serial/SerialPort.h"

namespace switcher_test {

using Trace = std::vector<std::string>;

class FakeClock final : public SwitcherClock {
 public:
  explicit FakeClock(Trace* trace = nullptr) : m_trace(trace) {}
  platform::DWORD NowMs() override { return now; }
  void SleepMs(platform::DWORD ms) override {
    now += ms;
    if (m_trace) m_trace->push_back("sleep " + std::to_string(ms));
  }
  platform::DWORD now = 1000;

 private:
  Trace* m_trace;
};

inline std::string Describe(const platform::SerialTimeouts& t) {
  const auto one = [](platform::DWORD v) {
    return v == platform::MAXDWORD ? std::string("max") : std::to_string(v);
  };
  return one(t.readIntervalMs) + "/" + one(t.readTotalMultiplierMs) + "/" + one(t.readTotalConstantMs);
}

// Echoes every byte written, answers a DTR rise with its model byte; reads and writes whose
// 0-based call number is listed fail.
class ScriptedSwitcher final : public platform::SerialDevice {
 public:
  explicit ScriptedSwitcher(Trace* trace) : m_trace(trace) {}

  char modelAnswer = '1';
  bool answerReset = true;
  bool echo = true;
  std::set<int> failReads;
  std::set<int> failWrites;
  bool gone = false;

  bool Configure(const platform::SerialSettings& s) override {
    settings = s;
    Note("configure");
    return true;
  }
  void SetTimeouts(const platform::SerialTimeouts& t) override { m_timeouts = t; }
  platform::SerialTimeouts Timeouts() const override { return m_timeouts; }
  platform::SerialIo Read(void* buffer, std::size_t count) override {
    const int call = m_reads++;
    const std::string prefix = "read " + Describe(m_timeouts);
    if (gone) return {platform::ERROR_DEVICE_NOT_CONNECTED, 0};
    if (failReads.count(call)) {
      Note(prefix + " failed");
      return {platform::ERROR_READ_FAULT, 0};
    }
    if (m_input.empty() || count == 0) {
      Note(prefix + " none");
      return {};
    }
    static_cast<char*>(buffer)[0] = m_input.front();
    Note(prefix + " " + std::string(1, m_input.front()));
    m_input.erase(0, 1);
    return {platform::ERROR_SUCCESS, 1};
  }
  platform::SerialIo Write(const void* bytes, std::size_t count) override {
    const int call = m_writes++;
    const std::string data(static_cast<const char*>(bytes), count);
    if (gone) return {platform::ERROR_DEVICE_NOT_CONNECTED, 0};
    if (failWrites.count(call)) {
      Note("write " + data + " failed");
      return {platform::ERROR_WRITE_FAULT, 0};
    }
    Note("write " + data);
    if (echo) m_input += data;
    return {platform::ERROR_SUCCESS, count};
  }
  bool SetDtr(bool raised) override {
    Note(raised ? "dtr+" : "dtr-");
    if (raised && !m_dtr && answerReset) m_input += modelAnswer;
    m_dtr = raised;
    return !gone;
  }
  bool Purge() override {
    Note("purge");
    m_input.clear();
    return !gone;
  }
  bool Gone() const override { return gone; }

  platform::SerialSettings settings;

 private:
  void Note(const std::string& what) {
    if (m_trace) m_trace->push_back(what);
  }
  Trace* m_trace;
  platform::SerialTimeouts m_timeouts;
  std::string m_input;
  bool m_dtr = true;
  int m_reads = 0;
  int m_writes = 0;
};

// Ports "COM1".. over scripted switchers: each open makes a new device; the last one made is
// kept in `last` (owned by the CSwitcherPorts that opened it).
struct ScriptedPorts {
  Trace trace;
  FakeClock clock{&trace};
  ScriptedSwitcher* last = nullptr;
  std::set<std::string> busy;  // paths that fail to open as in use
  int opens = 0;
  std::function<void(ScriptedSwitcher&)> setUp = [](ScriptedSwitcher&) {};

  std::unique_ptr<CSwitcherPorts> Make(std::vector<platform::SerialPortInfo> ports = {{"COM1", "/dev/s1"}}) {
    return std::make_unique<CSwitcherPorts>(
        [ports] { return ports; },
        [this](const std::string& path, platform::LONG& error) -> std::unique_ptr<platform::SerialDevice> {
          ++opens;
          if (busy.count(path)) {
            error = platform::ERROR_ACCESS_DENIED;
            return nullptr;
          }
          auto device = std::make_unique<ScriptedSwitcher>(&trace);
          setUp(*device);
          last = device.get();
          trace.push_back("open " + path);
          return device;
        },
        clock);
  }
};

}  // namespace switcher_test
