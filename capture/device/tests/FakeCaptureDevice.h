#pragma once
// A device kind for tests of the framework and of the control window: it counts the calls of
// its slots, grabs synthetic frames (a byte pattern of its format) and can be told to fail or
// to hold a grab until released.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/device/CaptureDevice.h"
#include "platform/registry/Registry.h"

namespace capturetest {

// Creates HKLM\<path> with a "Title"; the key a full-form device reads.
inline void MakeSourceKey(const std::string& path, const std::string& title = "Camera") {
  using namespace platform;
  HKEY key = nullptr;
  if (RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS) return;
  RegSetValue(key, "Title", REG_SZ, reinterpret_cast<const BYTE*>(title.c_str()), static_cast<DWORD>(title.size() + 1));
  RegCloseKey(key);
}

class FakeCaptureDevice : public CCaptureDevice {
 public:
  FakeCaptureDevice(int device, int source, const std::string& keyPath, CaptureClientList* clients, int width = 8,
                    int height = 4)
      : CCaptureDevice(device, source, keyPath, clients), m_width(width), m_height(height) {}
  FakeCaptureDevice(int device, CaptureClientList* clients) : CCaptureDevice(device, clients) {}

  bool SetUp(int, const AddDeviceCallback&, CCaptureControl*) override { return false; }
  int OpenDevice() override {
    ++opens;
    SetFormat(m_width, m_height, 4);
    return 0;
  }
  int CloseDevice() override {
    ++closes;
    return 0;
  }
  int BeginCapture() override {
    ++begins;
    return failBegin ? 1 : 0;
  }
  int EndCapture() override {
    ++ends;
    return 0;
  }
  int GrabFrame(CCaptureDevice* source) override {
    if (!source) {
      Note('i');
      ++idleGrabs;
      return 0;
    }
    {
      std::unique_lock<std::mutex> lock(m_holdLock);
      if (hold) {
        ++held;
        m_holdChanged.notify_all();
        m_holdChanged.wait(lock, [this] { return !hold; });
      }
    }
    Note('g');
    ++grabs;
    if (failGrab) return 1;
    auto* target = static_cast<FakeCaptureDevice*>(source);
    const std::vector<std::uint8_t> frame = target->Frame(static_cast<std::uint8_t>(grabs.load()));
    lastWrite = target->WriteFrame(frame.data(), frame.size());
    return lastWrite == kWriteFrameDone ? 0 : 1;
  }
  int Configure(int dialogIndex) override {
    lastDialog = dialogIndex;
    return configureResult;
  }

  // A frame of this device's format: every byte `value`.
  std::vector<std::uint8_t> Frame(std::uint8_t value) const {
    const std::size_t row = (static_cast<std::size_t>(m_width) * 3 + 3) / 4 * 4;
    return std::vector<std::uint8_t>(row * static_cast<std::size_t>(m_height), value);
  }

  void Release() {
    std::lock_guard<std::mutex> lock(m_holdLock);
    hold = false;
    m_holdChanged.notify_all();
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(m_holdLock);
    hold = true;
  }

  using CCaptureDevice::NotifyDependents;

  // The grabs in order: 'i' for one without a source, 'g' for one of a source.
  std::string Calls() {
    std::lock_guard<std::mutex> lock(m_callsLock);
    return m_calls;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(m_callsLock);
    m_calls.clear();
  }

  std::atomic<int> opens{0}, closes{0}, begins{0}, ends{0}, grabs{0}, idleGrabs{0}, held{0};
  std::atomic<bool> failBegin{false}, failGrab{false};
  std::atomic<platform::DWORD> lastWrite{0};
  int lastDialog = -1;
  int configureResult = 2;
  bool hold = false;

 private:
  int m_width = 8;
  int m_height = 4;
  std::mutex m_holdLock;
  std::condition_variable m_holdChanged;
  std::mutex m_callsLock;
  std::string m_calls;

  void Note(char call) {
    std::lock_guard<std::mutex> lock(m_callsLock);
    m_calls += call;
  }
};

// Ends the threads of the devices it names when it goes, so that a failed assertion does not
// free a device under its running thread.
class ThreadGuard {
 public:
  explicit ThreadGuard(std::vector<CCaptureDevice*> devices) : m_devices(std::move(devices)) {}
  ~ThreadGuard() {
    for (auto it = m_devices.rbegin(); it != m_devices.rend(); ++it) {
      if (auto* fake = dynamic_cast<FakeCaptureDevice*>(*it)) fake->Release();
      (*it)->QuitThread(60000);
    }
  }
  ThreadGuard(const ThreadGuard&) = delete;
  ThreadGuard& operator=(const ThreadGuard&) = delete;

 private:
  std::vector<CCaptureDevice*> m_devices;
};

// A control window without a window: it lists devices and runs the dependent steps.
class FakeControl : public CCaptureControl {
 public:
  platform::HWND ControlWindow() const override { return controlWindow; }
  platform::HWND ControllerWindow() const override { return controllerWindow; }
  bool NotifyDependents(CCaptureDevice* owner, int code) override {
    std::lock_guard<std::mutex> lock(m_lock);
    notified.push_back(code);
    bool known = true;
    for (CCaptureDevice* device : devices) {
      if (device == owner || device->CaptureOwner() != owner) continue;
      switch (code) {
        case kDependentClearFrame: device->ClearHasFrame(); break;
        case kDependentStop: device->Stop(); break;
        case kDependentSignalOpened: device->SignalOpened(); break;
        default: known = code >= kDependentOpen && code <= kDependentStop; break;
      }
    }
    return known;
  }
  std::vector<int> Notified() {
    std::lock_guard<std::mutex> lock(m_lock);
    return notified;
  }

  std::vector<CCaptureDevice*> devices;
  platform::HWND controlWindow = 0;
  platform::HWND controllerWindow = 0;

 private:
  std::mutex m_lock;
  std::vector<int> notified;
};

}  // namespace capturetest
