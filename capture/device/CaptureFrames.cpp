// The frame format of a device and its writes into the frame channel.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "capture/device/CaptureDevice.h"
#include "common/SuiteMessages.h"
#include "framechannel/FrameInfoBlock.h"

using platform::DWORD;

void CCaptureDevice::SetFormat(int width, int height, int rowAlignment) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(m_formatLock);
    changed = width != 0 && height != 0 && (width != m_width.load() || height != m_height.load());
    m_width = width;
    m_height = height;
    m_rowAlignment = rowAlignment;
  }
  if (width > 0 && height > 0) m_formatKnown.notify_all();
  // Posted outside the lock: the main program reads the new size from the control thread.
  if (changed) PostToController(WM_TAMREL_UPDATE_PROFILE, 1, static_cast<platform::LPARAM>(m_deviceNumber));
}

bool CCaptureDevice::WaitForFormat(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_formatLock);
  return m_formatKnown.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_width.load() > 0 && m_height.load() > 0; });
}

bool CCaptureDevice::SetChannelFormat(int pixelFormat, int flags) {
  std::lock_guard<std::mutex> lock(m_formatLock);
  if (!m_channelOpened || !m_channel->SetPixelFormat(pixelFormat, flags)) return false;
  m_pixelFormat = pixelFormat;
  return true;
}

DWORD CCaptureDevice::WriteFrame(const std::uint8_t* data, std::size_t length) {
  std::lock_guard<std::mutex> lock(m_formatLock);
  const int width = m_width.load();
  const int height = m_height.load();
  const int alignment = m_rowAlignment.load();
  if (width < 1 || height < 1 || alignment < 1) return kWriteFrameNoFormat;
  // Beyond the channel's limits the sizes below could overflow; the channel refuses them anyway.
  if (static_cast<std::uint32_t>(width) > kFrameMaxDimension || static_cast<std::uint32_t>(height) > kFrameMaxDimension ||
      static_cast<std::uint32_t>(alignment) > kFrameMaxRowAlignment) {
    return kWriteFrameFailed;
  }
  const std::size_t bytesPerPixel = m_pixelFormat == 3 || m_pixelFormat == CFrameChannel::kPixelFormatSwapDrop ? 4 : 3;
  const std::size_t align = static_cast<std::size_t>(alignment);
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bytesPerPixel + align - 1) / align * align;
  const std::size_t frameBytes = rowBytes * static_cast<std::size_t>(height);
  if (length > frameBytes) return kWriteFrameTooLong;
  if (!m_channelOpened) return kWriteFrameNoChannel;
  if (!data) return kWriteFrameFailed;
  const std::uint8_t* pixels = data;
  if (length < frameBytes) {
    // The channel copies whole frames: a short one is completed with black, never read past
    // its end.
    m_padding.resize(frameBytes);
    std::memcpy(m_padding.data(), data, length);
    std::fill(m_padding.begin() + static_cast<std::ptrdiff_t>(length), m_padding.end(), std::uint8_t{0});
    pixels = m_padding.data();
  }
  if (!m_channel->Write(pixels, width, height, alignment)) return kWriteFrameFailed;
  return length != frameBytes ? kWriteFrameShort : kWriteFrameDone;
}

bool CCaptureDevice::TouchFrame() {
  std::lock_guard<std::mutex> lock(m_formatLock);
  return m_channelOpened && m_channel->Touch();
}

DWORD CCaptureDevice::GetFrameSize() {
  // Never waits: the control thread serves every client of the process.
  const int width = m_width.load();
  const int height = m_height.load();
  if (width <= 0 || height <= 0) return 0;
  return (static_cast<DWORD>(height) << 16) | (static_cast<DWORD>(width) & 0xFFFF);
}
