/*
 * Copies an area of the screen into a frame channel, once per grab request. SetUp on the prototype
 * makes a device for each source key, and that device then runs BeginCapture, GrabFrame and
 * EndCapture in that order. BeginCapture takes the setting from the registry and makes the buffers
 * CaptureScreen fills. The setting is shared between threads, so it is read and replaced as a
 * whole under m_windowLock.
 */
#include "capture/screen/ScreenCapDevice.h"

#include <chrono>
#include <thread>
#include <vector>

#include "capture/device/CaptureSourceKeys.h"
#include "platform/imaging/Resize.h"
#include "platform/kernel/Tick.h"

using platform::DWORD;
using platform::HKEY;

namespace {

std::string ReadWindowText(HKEY key) {
  char buffer[kScreenWindowTextMax + 1] = {};
  // One less than the buffer, so the terminator written below fits even when the value fills it.
  DWORD size = kScreenWindowTextMax;
  DWORD type = 0;
  if (platform::RegQueryValue(key, kScreenWindowValue, &type, reinterpret_cast<platform::BYTE*>(buffer), &size) !=
          platform::ERROR_SUCCESS ||
      type != platform::REG_SZ) {
    return kScreenWindowDefault;
  }
  buffer[size < kScreenWindowTextMax ? size : kScreenWindowTextMax] = '\0';
  return buffer;
}

}  // namespace

CScreenCapDevice::CScreenCapDevice(int deviceNumber, CaptureClientList* clients) : CCaptureDevice(deviceNumber, clients) {}

CScreenCapDevice::CScreenCapDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients)
    : CCaptureDevice(deviceNumber, sourceNumber, std::move(sourceKeyPath), clients) {}

CScreenCapDevice::~CScreenCapDevice() = default;

bool CScreenCapDevice::SetUp(int mediaSource, const AddDeviceCallback& add, CCaptureControl*) {
  return ForEachSourceKey(mediaSource, [&](int source, const std::string& path, HKEY key) {
    auto device = std::make_unique<CScreenCapDevice>(DeviceNumber(), source, path, Clients());
    // With no owner given, the new device becomes its own capture owner.
    device->ReadWindow(key, nullptr);
    add(std::move(device));  // a refused device is freed by the callback
  });
}

bool CScreenCapDevice::ReadWindow(HKEY sourceKey, CCaptureDevice* owner) {
  const ScreenWindowSetting setting = ParseScreenWindow(ReadWindowText(sourceKey));
  {
    // Held only for the copy; SetFormat and SetCaptureOwner run after it is released.
    std::lock_guard<std::mutex> lock(m_windowLock);
    m_window = setting;
  }
  SetFormat(setting.outputWidth, setting.outputHeight, 4);
  SetCaptureOwner(owner ? owner : this);
  return true;
}

ScreenWindowSetting CScreenCapDevice::Window() const {
  std::lock_guard<std::mutex> lock(m_windowLock);
  return m_window;
}

DWORD CScreenCapDevice::GetFrameSize() {
  const ScreenWindowSetting w = Window();
  // The output size counts only when both sides are positive, otherwise both come from the area.
  // Height goes in the high word: 640 by 480 gives 0x01E00280.
  const int width = w.outputWidth > 0 && w.outputHeight > 0 ? w.outputWidth : w.area.width;
  const int height = w.outputWidth > 0 && w.outputHeight > 0 ? w.outputHeight : w.area.height;
  return (static_cast<DWORD>(height & 0xFFFF) << 16) | static_cast<DWORD>(width & 0xFFFF);
}

int CScreenCapDevice::OpenDevice() { return 0; }

int CScreenCapDevice::CloseDevice() {
  m_grabber.Close();
  return 0;
}

int CScreenCapDevice::BeginCapture() {
  // Cleared first, so that after any early return CaptureScreen refuses to grab.
  m_ready = false;
  {
    ReadOnlyKey key(SourceKeyPath());
    if (!key.Get()) return 1;
    ReadWindow(key.Get(), CaptureOwner());
  }
  // The connection outlasts a run: EndCapture leaves it open and CloseDevice closes it.
  if (!m_grabber.IsOpen() && !m_grabber.Open()) return 1;
  // The grabber delivers R,G,B rows top-down whatever the screen's depth: stored as they come.
  SetChannelFormat(CFrameChannel::kPixelFormatCopy, CFrameChannel::kFlagsKeepRows);
  const ScreenWindowSetting w = Window();
  if (!m_capture.Create(w.area.width, w.area.height, 3, 4)) return 1;
  if (w.Resizes()) {
    if (!m_output.Create(w.outputWidth, w.outputHeight, 3, 4)) return 1;
  } else {
    // An empty m_output tells CaptureScreen to write the captured picture without resizing.
    m_output.Release();
  }
  SetFormat(w.outputWidth, w.outputHeight, 4);
  m_ready = true;
  return 0;
}

int CScreenCapDevice::EndCapture() {
  m_ready = false;
  m_capture.Release();
  m_output.Release();
  return 0;
}

int CScreenCapDevice::GrabFrame(CCaptureDevice* source) {
  // No source counts as success; a source of another device type gives 1.
  if (!source) return 0;
  auto* screen = dynamic_cast<CScreenCapDevice*>(source);
  return screen && screen->CaptureScreen() ? 0 : 1;
}

void CScreenCapDevice::Pace() {
  if (m_lastGrab == 0 || m_paceMs == 0) return;
  // With a pace of 33 ms and 20 ms elapsed, it sleeps 13 ms. The comparison keeps the unsigned
  // subtraction from wrapping.
  const DWORD elapsed = platform::TickDiff(platform::GetTickCount(), m_lastGrab);
  if (elapsed < m_paceMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_paceMs - elapsed));
}

bool CScreenCapDevice::CaptureScreen() {
  Pace();
  if (!m_ready) return false;
  const ScreenWindowSetting w = Window();
  bool written = false;
  if (m_grabber.Grab(w.area, m_capture)) {
    if (m_output.Empty()) {
      written = WriteFrame(m_capture.Data(), m_capture.SizeBytes()) == kWriteFrameDone;
    } else if (platform::Resize(m_capture.View(), m_output.View(), platform::Interpolation::Cubic)) {
      written = WriteFrame(m_output.Data(), m_output.SizeBytes()) == kWriteFrameDone;
    }
  }
  // Set after failed grabs too, so failures are paced like successes; the wait counts from the end
  // of this grab.
  m_lastGrab = platform::GetStampTick();
  return written;
}
