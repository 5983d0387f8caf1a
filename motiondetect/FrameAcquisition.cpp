#include "motiondetect/FrameAcquisition.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/SuiteMessages.h"
#include "framechannel/FrameChannelNames.h"
#include "motiondetect/DetectorMessages.h"
#include "motiondetect/FrameFile.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/QueryCaptureWindow.h"
#include "platform/bus/Bus.h"

namespace {

using platform::DWORD;
using platform::DWORD_PTR;
using Clock = std::chrono::steady_clock;

// The retry pauses of a read: 0, 10, 30, 60, 100 ms ... (each 10 ms longer than the one before),
// as long as the total stays within the budget.
class RetrySchedule {
 public:
  explicit RetrySchedule(DWORD budgetMs) : m_deadline(Clock::now() + std::chrono::milliseconds(budgetMs)) {}
  // Sleeps the next pause; false when it would pass the budget.
  bool Next() {
    m_pause += m_step;
    m_step += 10;
    if (Clock::now() + std::chrono::milliseconds(m_pause) > m_deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(m_pause));
    return true;
  }

 private:
  Clock::time_point m_deadline;
  int m_pause = 0;
  int m_step = 0;
};

bool SendBounded(platform::HWND window, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                 DWORD timeoutMs, DWORD_PTR* reply) {
  return platform::SendMessageTimeout(window, message, wParam, lParam, platform::SMTO_ABORTIFHUNG, timeoutMs, reply) != 0;
}

}  // namespace

CFrameAcquisition::CFrameAcquisition() : m_channel(FrameChannelRole::Reader) {}

CFrameAcquisition::~CFrameAcquisition() {
  Disconnect();
  m_channel.Close();
}

CFrameAcquisition::ConnectResult CFrameAcquisition::Connect(int device, int input) {
  Disconnect();
  char temporary[kProductStringMax];
  const std::string fallback = InstallPaths::Join(g_installDir, "temp");
  ReadProductString(nullptr, "Temporary Dir", fallback.c_str(), temporary, sizeof temporary);

  const platform::HWND window = QueryCaptureWindow(device, 1, m_timings.queryTimeoutMs);
  if (window == 0) return ConnectResult::NoCaptureWindow;

  // A capture process that is still starting refuses; it is asked again until it accepts.
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_timings.registerTimeoutMs);
  for (;;) {
    platform::DWORD_PTR reply = 0;
    if (SendBounded(window, WM_CAPTURE_ADD_CLIENT, static_cast<platform::WPARAM>(input),
                    static_cast<platform::LPARAM>(kMotionDetectorClientTag), m_timings.sendTimeoutMs, &reply) &&
        (reply & 0xFFFF0000u) == 0) {
      m_clientId = static_cast<platform::WORD>(reply & 0xFFFF);
      break;
    }
    if (Clock::now() + std::chrono::milliseconds(m_timings.registerRetryMs) > deadline) {
      m_clientId = 0;
      return ConnectResult::RegisterTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(m_timings.registerRetryMs));
  }
  m_captureWindow = window;
  m_device = device;
  m_input = input;
  m_frameFile = FrameFileName(InstallPaths::ToDisk(temporary, g_installDir), device, m_clientId);
  m_deviceMutex.Create(DeviceMutexName(device));
  if (device > kAudioDevice && !EnsureChannel()) {
    Disconnect();
    return ConnectResult::ChannelUnavailable;
  }
  return ConnectResult::Connected;
}

void CFrameAcquisition::Disconnect() {
  if (m_captureWindow != 0) {
    platform::DWORD_PTR reply = 0;
    SendBounded(m_captureWindow, WM_CAPTURE_REMOVE_CLIENT, m_clientId, 0, m_timings.sendTimeoutMs, &reply);
  }
  m_captureWindow = 0;
  m_clientId = 0;
  m_deviceMutex.Close();
}

void CFrameAcquisition::Forget() {
  m_captureWindow = 0;
  m_clientId = 0;
  m_deviceMutex.Close();
  m_channel.Close();
  m_lastStamp = 0;
}

CFrameAcquisition::RequestResult CFrameAcquisition::RequestFrame() {
  if (m_captureWindow == 0) return RequestResult::NoFrame;
  bool held = false;
  if (m_deviceMutex.IsValid()) {
    const DWORD wait = m_deviceMutex.Wait(m_timings.deviceMutexWaitMs);
    held = wait == platform::WAIT_OBJECT_0 || wait == platform::WAIT_ABANDONED_0;
  }
  // Asked also when the mutex was busy: a frame source that holds it too long costs no frame.
  platform::DWORD_PTR reply = 0;
  const bool answered = SendBounded(m_captureWindow, WM_CAPTURE_GET_FRAME, m_clientId,
                                    static_cast<platform::LPARAM>(m_input & 0xFF), m_timings.sendTimeoutMs, &reply);
  if (held) m_deviceMutex.Release();
  // A busy capture window costs the tick; one that is gone ends the connection.
  if (!answered) return platform::IsWindow(m_captureWindow) ? RequestResult::NoFrame : RequestResult::Lost;

  const DWORD high = static_cast<DWORD>(reply >> 16) & 0xFFFF;
  if (high == 0) return RequestResult::Ready;
  if (high >= 0xFFFB) return RequestResult::NoFrame;
  if (reply & 0x20000) return RequestResult::Reregister;  // unknown client, and "stopped" (0xFFFA)
  return RequestResult::NoFrame;  // size or quality changed: the next frame tells
}

bool CFrameAcquisition::EnsureChannel() {
  const int status = m_channel.Status();
  const bool usable = status == CFrameChannel::kStatusReady || status == CFrameChannel::kStatusNoNewerFrame ||
                      status == CFrameChannel::kStatusGeometryDiffers || status == CFrameChannel::kStatusBufferTooSmall;
  if (m_channel.IsOpen() && usable && m_channel.Device() == m_device && m_channel.Source() == m_input) return true;
  // A channel whose locks or data failed, or that belongs to another source, is opened afresh:
  // the capture process may have restarted it.
  m_channel.Close();
  m_lastStamp = 0;
  return m_channel.Open(m_device, m_input);
}

bool CFrameAcquisition::ChannelGeometry(int& width, int& height) {
  RetrySchedule retry(m_timings.frameWaitMs);
  int rowBytes = 0;
  do {
    if (!m_channel.GetInfo(width, height, rowBytes)) return false;
    if (width > 0 && height > 0) return true;
  } while (retry.Next());
  return false;  // still no geometry: the engine keeps its size
}

bool CFrameAcquisition::ReadChannelFrame(CMotionGrid& grid, const ResizeFn& resize) {
  if (m_device <= kAudioDevice || !EnsureChannel()) return false;
  RetrySchedule retry(m_timings.frameWaitMs);
  for (;;) {
    int width = 0, height = 0;
    if (!ChannelGeometry(width, height)) return false;
    if ((width != grid.Width() || height != grid.Height()) && !resize(width, height)) return false;
    {
      auto lock = grid.LockGrid();
      platform::Image& slot = grid.RingImage(grid.RingIndex());
      if (m_channel.ReadFrame(slot.Data(), slot.SizeBytes(), m_lastStamp, grid.Width(), grid.Height(), 8)) return true;
    }
    const int status = m_channel.Status();
    // No newer frame yet, or the geometry changed between the two reads: look again.
    if (status != CFrameChannel::kStatusNoNewerFrame && status != CFrameChannel::kStatusGeometryDiffers) return false;
    if (!retry.Next()) return false;
  }
}

bool CFrameAcquisition::ReadFrameFile(CMotionGrid& grid, const ResizeFn& resize) {
  const DibBlock dib = LoadFrameFile(m_frameFile);
  if (dib.empty()) return false;
  const int width = DibWidth(dib), height = DibHeight(dib);
  if ((width != grid.Width() || height != grid.Height()) && !resize(width, height)) return false;
  auto lock = grid.LockGrid();
  platform::Image& slot = grid.RingImage(grid.RingIndex());
  if (slot.Width() != width || slot.Height() != height) return false;
  return DibToImage(dib, slot.View(), platform::ChannelOrder::RGB);
}
