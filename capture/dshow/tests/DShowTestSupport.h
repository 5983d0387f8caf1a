#pragma once
// Helpers of the V4L2 capture device tests: media sources in the registry, a control window
// without a window that hosts the devices of a set-up, frame-channel reading, and a media-source
// layer whose switcher ports are switcher emulators on ptys.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SwitcherEmulator.h"
#include "TestSupport.h"
#include "capture/device/CaptureControl.h"
#include "capture/device/CaptureMessages.h"
#include "capture/dshow/DShowDevice.h"
#include "common/ProductRegistry.h"
#include "framechannel/FrameChannel.h"
#include "mediasource/PrivateStruct.h"
#include "mediasource/SwitcherClock.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPort.h"
#include "platform/video/TestFramePattern.h"

namespace dshowtest {

inline constexpr int kDevice = 21;
inline constexpr int kWaitMs = 30000;
inline const std::string kProductKey = "Software\\Quorvex, Inc.\\Tamrel\\1";

inline std::string MediaKey(int n) { return kProductKey + "\\MediaSource" + std::to_string(n); }

inline void SetValue(const std::string& path, const char* name, platform::DWORD type, const void* data, std::size_t size) {
  using namespace platform;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS) << path;
  RegSetValue(key, name, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  RegCloseKey(key);
}
inline void SetText(const std::string& path, const char* name, const std::string& text) {
  SetValue(path, name, platform::REG_SZ, text.c_str(), text.size() + 1);
}
inline void SetWord(const std::string& path, const char* name, platform::WORD value) {
  const platform::BYTE bytes[2] = {static_cast<platform::BYTE>(value & 0xFF), static_cast<platform::BYTE>(value >> 8)};
  SetValue(path, name, platform::REG_BINARY, bytes, 2);
}

// The stored PrivateStruct of a media source; empty when there is none.
inline std::vector<platform::BYTE> StoredPrivateStruct(int mediaSource) {
  using namespace platform;
  std::vector<BYTE> bytes(512);
  HKEY key = nullptr;
  if (RegOpenKey(HKEY_LOCAL_MACHINE, MediaKey(mediaSource).c_str(), KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD size = static_cast<DWORD>(bytes.size()), type = 0;
  const LONG rc = RegQueryValue(key, "PrivateStruct", &type, bytes.data(), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return {};
  bytes.resize(size);
  return bytes;
}

inline PrivateStructBytes DShowRecord(platform::DWORD settleMs, platform::DWORD precapture, platform::DWORD width,
                                      platform::DWORD height) {
  PrivateStructBytes record{};
  InitPrivateStruct(record, kDShowPrivate.type, kDShowPrivate.subtype);
  PrivateStructFields fields = PrivateStructFields::Decode(record);
  fields.settleMs = settleMs;
  fields.precapture = precapture;
  fields.width = width;
  fields.height = height;
  fields.EncodeInto(record);
  return record;
}

// The installation's key and a media source of a card without switcher: "Source0" only.
// Without a record the media source has no PrivateStruct value.
inline void MakePlainSource(int n, const std::string& captureDevice, const PrivateStructBytes* record) {
  SetText(kProductKey, "swVersion", "1.00");
  SetText(MediaKey(n), "GroupTitle", "Desk");
  SetText(MediaKey(n), "CaptureDevice", captureDevice);
  if (record) SetValue(MediaKey(n), "PrivateStruct", platform::REG_BINARY, record->data(), record->size());
  SetText(MediaKey(n) + "\\Source0", "Title", "Desk camera");
  SetWord(MediaKey(n) + "\\Source0", "VidType", 0);
  ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
}

// A media source behind one MX-4 on "COM1" whose inputs are its digits 1..inputs.
inline void MakeSwitchedSource(int n, const std::string& captureDevice, const PrivateStructBytes& record, int inputs) {
  SetText(kProductKey, "swVersion", "1.00");
  SetText(MediaKey(n), "GroupTitle", "Yard");
  SetText(MediaKey(n), "CaptureDevice", captureDevice);
  SetValue(MediaKey(n), "PrivateStruct", platform::REG_BINARY, record.data(), record.size());
  const std::string switcher = MediaKey(n) + "\\Switch1";
  SetText(switcher, "Title", "MX-4");
  SetWord(switcher, "Model", 1);
  SetText(switcher, "Port", "COM1");
  for (int i = 1; i <= inputs; ++i) {
    const std::string input = switcher + "\\Source" + std::to_string(i);
    SetText(input, "Title", "Camera " + std::to_string(i));
    SetWord(input, "VidType", static_cast<platform::WORD>(0x0800 | i));
  }
  ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
}

// The protocol's timings with read time-outs long enough that a busy machine never makes the
// prompt emulator look silent, and a settle after a reset's idle command long enough for its
// echo: one that came after the purge would be read as the echo test's first answer, and
// every answer after it would be one late (the connect fails).
inline SwitcherTimings TolerantTimings() {
  SwitcherTimings t;
  t.portTimeouts = {platform::MAXDWORD, platform::MAXDWORD, 1000};
  t.shortTimeouts = {8, 400, 400};
  t.idleSettleMs = 500;
  return t;
}

// A media-source layer whose port "COM1" is the emulator's line.
inline CDShowDevice::SourceTreeFactory TreeOn(const tamrel::fakes::SwitcherEmulator& emulator) {
  const std::string path = emulator.Path();
  return [path] {
    auto ports = std::make_unique<CSwitcherPorts>(
        [path] { return std::vector<platform::SerialPortInfo>{{"COM1", path}}; },
        [](const std::string& device, platform::LONG& error) -> std::unique_ptr<platform::SerialDevice> {
          return platform::SerialPort::Open(device, error);
        },
        SwitcherClock::Real(), TolerantTimings());
    return std::make_unique<CCaptureSourceTree>(std::move(ports));
  };
}

// The control window of a set-up without a window: keeps the devices, starts their threads
// (unless told not to), runs the dependent steps as the control window does, and ends every
// thread before it frees a device.
class DeviceHost final : public CCaptureControl {
 public:
  ~DeviceHost() { StopAll(); }

  platform::HWND ControlWindow() const override { return 0; }
  platform::HWND ControllerWindow() const override { return 0; }
  bool NotifyDependents(CCaptureDevice* owner, int code) override {
    std::lock_guard<std::mutex> lock(m_lock);
    return RunDependentSteps(m_devices, owner, code);
  }

  // The set-up's callback: takes up to `accept` devices (all for -1).
  CCaptureDevice::AddDeviceCallback Callback(bool startThreads = true, int accept = -1) {
    return [this, startThreads, accept](std::unique_ptr<CCaptureDevice> device) {
      if (accept >= 0 && static_cast<int>(Count()) >= accept) return false;
      // Not under the list's lock: a device's thread takes its control lock and then this lock
      // (NotifyDependents), so this side must never take them the other way round.
      device->SetControl(this);
      if (startThreads && !device->StartThread()) {
        device->SetControl(nullptr);
        return false;
      }
      std::lock_guard<std::mutex> lock(m_lock);
      m_devices.push_back(std::move(device));
      return true;
    };
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_devices.size();
  }
  CDShowDevice* At(std::size_t n) {
    std::lock_guard<std::mutex> lock(m_lock);
    return n < m_devices.size() ? static_cast<CDShowDevice*>(m_devices[n].get()) : nullptr;
  }

  // Ends the threads last first, then frees the devices (the owner last).
  void StopAll() {
    std::vector<std::unique_ptr<CCaptureDevice>> devices;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      devices.swap(m_devices);
    }
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) ASSERT_TRUE((*it)->QuitThread(60000));
    for (auto& device : devices) device->SetControl(nullptr);
    while (!devices.empty()) devices.pop_back();
  }

  CaptureClientList clients;

 private:
  std::mutex m_lock;
  std::vector<std::unique_ptr<CCaptureDevice>> m_devices;
};

// One frame read from a channel.
struct ChannelFrame {
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  platform::DWORD stamp = 0;
  std::vector<std::uint8_t> pixels;
  std::optional<platform::TestFrameStamp> test;  // what the test device wrote into it
};

// Reads the frames of one channel as they come.
class ChannelReader {
 public:
  bool Open(int device, int source) { return m_channel.Open(device, source); }

  // The frame written since the last one read; none when there is no newer one.
  std::optional<ChannelFrame> Next() {
    ChannelFrame frame;
    platform::DWORD stamp = m_lastStamp;
    if (!m_channel.Read(m_buffer.data(), m_buffer.size(), stamp, frame.width, frame.height, frame.rowBytes)) {
      if (m_channel.Status() != CFrameChannel::kStatusBufferTooSmall) return std::nullopt;
      m_buffer.resize(static_cast<std::size_t>(frame.rowBytes) * static_cast<std::size_t>(frame.height));
      if (!m_channel.Read(m_buffer.data(), m_buffer.size(), stamp, frame.width, frame.height, frame.rowBytes)) {
        return std::nullopt;
      }
    }
    m_lastStamp = stamp;
    frame.stamp = stamp;
    frame.pixels.assign(m_buffer.begin(),
                        m_buffer.begin() + static_cast<std::ptrdiff_t>(frame.rowBytes) * frame.height);
    frame.test = platform::DecodeTestFrame(
        platform::ConstImageView{frame.pixels.data(), frame.width, frame.height, 3, frame.rowBytes});
    return frame;
  }

  platform::DWORD LastStamp() const { return m_lastStamp; }
  CFrameChannel& Channel() { return m_channel; }

 private:
  CFrameChannel m_channel{FrameChannelRole::Reader};
  std::vector<std::uint8_t> m_buffer;
  platform::DWORD m_lastStamp = 0;
};

// Asks for frames of the client's source until a newer frame is in the channel.
inline std::optional<ChannelFrame> RequestUntilFrame(CCaptureDevice& device, platform::DWORD client, ChannelReader& reader,
                                                     int timeoutMs = kWaitMs) {
  std::optional<ChannelFrame> frame;
  tamrel::testing::WaitUntil(
      [&] {
        device.RequestFrame(client);
        frame = reader.Next();
        if (!frame) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return frame.has_value();
      },
      timeoutMs);
  return frame;
}

}  // namespace dshowtest
