#pragma once
// Helpers of the tmvidcap tests: registry fixtures of media sources, a device kind that makes
// fake devices, and a window that records what is posted to it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/device/CaptureSourceKeys.h"
#include "capture/device/tests/FakeCaptureDevice.h"
#include "common/ProductRegistry.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/tests/ScreenSourceRecord.h"
#include "mediasource/MediaSourceTree.h"
#include "mediasource/PrivateStruct.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

namespace vidcaptest {

inline constexpr char kInstance[] = "1";
inline const std::string kProductKey = std::string(kProductBaseKey) + "\\" + kInstance;

inline std::string MediaKey(int mediaSource) { return kProductKey + "\\MediaSource" + std::to_string(mediaSource); }

inline void SetValue(const std::string& path, const char* name, platform::DWORD type, const void* data, std::size_t size) {
  using namespace platform;
  HKEY key = nullptr;
  if (RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS) return;
  RegSetValue(key, name, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  RegCloseKey(key);
}

inline void SetText(const std::string& path, const char* name, const std::string& text) {
  SetValue(path, name, platform::REG_SZ, text.c_str(), text.size() + 1);
}

inline PrivateStructBytes Record(platform::DWORD type, platform::DWORD subtype) {
  PrivateStructBytes record{};
  InitPrivateStruct(record, type, subtype);
  return record;
}

// "MediaSource<n>" with a CaptureDevice text and a PrivateStruct of `recordBytes` bytes.
inline void MakeMediaSource(int mediaSource, const std::string& device, const PrivateStructBytes& record,
                            std::size_t recordBytes = kPrivateStructSize) {
  SetText(MediaKey(mediaSource), "CaptureDevice", device);
  SetValue(MediaKey(mediaSource), "PrivateStruct", platform::REG_BINARY, record.data(), recordBytes);
}

// Media source 1 as the wizard saves a screen source: one input, "Desktop", whose "Window" is
// `window`. An earlier media source 1 is deleted first.
inline void MakeScreenSource(const std::string& window) { mediasourcetest::SaveScreenMediaSource(kProductKey, window); }

// A device kind whose set-up makes `sources` fake devices "Source0".. of the media source: the
// first is the capture owner, the others its dependents (a switched card).
class FakeKind : public capturetest::FakeCaptureDevice {
 public:
  FakeKind(int device, CaptureClientList* clients, int sources) : FakeCaptureDevice(device, clients), m_sources(sources) {}

  bool SetUp(int mediaSource, const AddDeviceCallback& add, CCaptureControl*) override {
    if (m_sources == 0) return false;
    CCaptureDevice* owner = nullptr;
    for (int s = 0; s < m_sources; ++s) {
      const std::string path = MediaSourceKeyPath(mediaSource) + "\\Source" + std::to_string(s);
      capturetest::MakeSourceKey(path, "Input " + std::to_string(s));
      auto device = std::make_unique<capturetest::FakeCaptureDevice>(DeviceNumber(), s, path, Clients());
      CCaptureDevice* raw = device.get();
      device->SetCaptureOwner(owner ? owner : raw);
      if (!add(std::move(device))) return owner != nullptr;
      if (!owner) owner = raw;
    }
    return true;
  }

 private:
  int m_sources;
};

// A top-level window of the calling thread that keeps every message it gets.
class Recorder {
 public:
  explicit Recorder(const std::string& title) {
    m_hwnd = platform::CreateWindow("TestRecorder", title,
                                    [this](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                                      if (m >= platform::WM_USER) messages.push_back({h, m, w, l, 0, {}});
                                      return platform::LRESULT{0};
                                    });
  }
  ~Recorder() {
    if (m_hwnd) platform::DestroyWindow(m_hwnd);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  platform::HWND Hwnd() const { return m_hwnd; }
  std::vector<platform::MSG> Of(platform::UINT message) const {
    std::vector<platform::MSG> found;
    for (const platform::MSG& m : messages) {
      if (m.message == message) found.push_back(m);
    }
    return found;
  }

  std::vector<platform::MSG> messages;

 private:
  platform::HWND m_hwnd = 0;
};

}  // namespace vidcaptest
