#include "frameprograms/FrameClient.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "common/CaptureWindowMessages.h"
#include "common/FrameSource.h"
#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "common/ViewerLimitBlock.h"
#include "framechannel/FrameChannelNames.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Tick.h"

using platform::DWORD;
using platform::HWND;

namespace {

// The relay lies in the installation's programs folder.
constexpr int kInstallLevelsUp = 1;
// A rate is measured over windows of this length; the slot is written once per window.
constexpr DWORD kRateWindowMs = 1000;

bool Taken(DWORD wait) { return wait == platform::WAIT_OBJECT_0 || wait == platform::WAIT_ABANDONED_0; }

// The main program's window, through a look-up of the server link.
HWND FindMainWindow() {
  CServerLink link;
  if (link.Open(0, 0, kInstallLevelsUp, kServerLinkLookup, 0, false) != kServerLinkOpened) return 0;
  const HWND main = link.GetMainWindow();
  link.Close();
  return main;
}

// The capture window of a device, as the main program knows it; 0 when none.
HWND FindCaptureWindow(HWND main, int device) {
  if (main == 0) return 0;
  platform::DWORD_PTR reply = 0;
  if (!platform::SendMessageTimeout(main, WM_TAMREL_GET_PARAM, kParamCaptureWindow, static_cast<platform::LPARAM>(device),
                                    platform::SMTO_ABORTIFHUNG, CFrameClient::kSendTimeoutMs, &reply)) {
    return 0;
  }
  return static_cast<HWND>(reply);
}

// The lowest device that has a live frame channel for the input.
int FirstDeviceWithInput(int video) {
  for (int device = 0; device <= 255; ++device) {
    CFrameChannel channel(FrameChannelRole::Reader);
    if (channel.Open(device, video)) return device;
  }
  return -1;
}

}  // namespace

DWORD ViewerTagOfAddress(const std::string& remoteAddress) {
  std::string text = remoteAddress;
  if (text == "::1") text = "127.0.0.1";
  if (text.rfind("::ffff:", 0) == 0 || text.rfind("::FFFF:", 0) == 0) text = text.substr(7);
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return 0;
  DWORD tag = 0;
  std::memcpy(&tag, &address.s_addr, sizeof tag);  // network order, as the address travels
  return IsViewerClientTag(tag) ? tag : 0;
}

CFrameClient::~CFrameClient() { Close(); }

bool CFrameClient::Send(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, DWORD& reply) const {
  platform::DWORD_PTR result = 0;
  if (!platform::SendMessageTimeout(m_window, message, wParam, lParam, platform::SMTO_ABORTIFHUNG, kSendTimeoutMs,
                                    &result)) {
    return false;
  }
  reply = static_cast<DWORD>(result);
  return true;
}

CFrameClient::Outcome CFrameClient::Open(int device, int video, DWORD viewerTag) {
  Close();
  if (!IsViewerClientTag(viewerTag)) return Outcome::kBadViewer;
  if (device < 0) device = FirstDeviceWithInput(video);
  if (device < 0) return Outcome::kNoInput;
  m_device = device;
  m_video = video;
  m_window = FindCaptureWindow(FindMainWindow(), device);
  if (m_window == 0) return Outcome::kNoSource;
  const Outcome admitted = Admit(viewerTag);
  if (admitted != Outcome::kReady) {
    Close();
    return admitted;
  }
  m_deviceMutex.Create(DeviceMutexName(device));
  m_windowStart = platform::GetStampTick();
  return Outcome::kReady;
}

CFrameClient::Outcome CFrameClient::Admit(DWORD viewerTag) {
  platform::NamedMutex limitMutex;
  platform::FileMapping limitMapping;
  if (limitMutex.Open(ViewerLimitMutexName(m_device, m_video + 1)) != platform::ERROR_SUCCESS ||
      limitMapping.Open(ViewerLimitMappingName(m_device, m_video + 1), platform::ViewAccess::Read) !=
          platform::ERROR_SUCCESS) {
    return Outcome::kNoInput;
  }
  const platform::MappedView view = limitMapping.MapView(platform::ViewAccess::Read);
  if (!view.IsValid() || view.Size() < kViewerLimitBlockSize) return Outcome::kNoInput;
  if (!Taken(limitMutex.Wait(kViewerLimitWaitMs))) return Outcome::kBusy;
  struct Release {
    platform::NamedMutex& mutex;
    ~Release() { mutex.Release(); }
  } release{limitMutex};
  DWORD limit = 0;
  std::memcpy(&limit, view.Data(), sizeof limit);

  // Without the main program's table there is nothing to count or share: the capture window's
  // answer decides alone.
  const bool table = m_table.Open(0, 0, false);
  if (table) {
    if (!m_table.Lock()) return Outcome::kBusy;
    DWORD viewers = 0;
    for (int index = 1; index <= kConnectionLastSlot; ++index) {
      ConnectionSlot slot;
      if (m_table.ReadSlot(index, slot) && slot.used && slot.address == static_cast<DWORD>(m_device)) ++viewers;
    }
    m_table.Unlock();
    if (viewers >= limit) return Outcome::kBusy;
  } else if (limit == 0) {
    return Outcome::kBusy;
  }

  DWORD reply = 0;
  if (!Send(WM_CAPTURE_ADD_CLIENT, static_cast<platform::WPARAM>(m_video), static_cast<platform::LPARAM>(viewerTag),
            reply)) {
    return Outcome::kNoSource;
  }
  if (reply == kCaptureReplyUnknownSource) return Outcome::kNoInput;
  if (reply == kCaptureReplyStopped) return Outcome::kRefused;
  if (platform::HIWORD(reply) != 0 || reply == 0) return Outcome::kNoSource;
  m_clientId = reply;
  if (table && m_table.Register(static_cast<DWORD>(m_device), static_cast<platform::WORD>(m_clientId))) {
    m_hasSlot = true;
    WriteSlot(true);
  }
  if (!m_channel.Open(m_device, m_video)) return Outcome::kNoSource;
  return Outcome::kReady;
}

CFrameClient::FrameResult CFrameClient::NextFrame(ViewerFrame& frame) {
  if (m_window == 0 || m_clientId == 0) return FrameResult::kGone;
  // The device's other frame clients take the same mutex around their requests; a holder that
  // keeps it over a second is gone by, as theirs do.
  const bool taken = m_deviceMutex.IsValid() && Taken(m_deviceMutex.Wait(CFrameSource::kDeviceMutexWaitMs));
  DWORD reply = 0;
  const bool answered = Send(WM_CAPTURE_GET_FRAME, m_clientId, static_cast<platform::LPARAM>(m_video & 0xFF), reply);
  if (taken) m_deviceMutex.Release();
  m_lastReply = answered ? reply : 0;
  if (!answered) return platform::IsWindow(m_window) ? FrameResult::kNoFrameYet : FrameResult::kGone;
  // The error words are compared whole: taking the success flags off 0xFFFF0000 would make
  // it another error.
  if (reply == kCaptureReplyNoFrameYet) return FrameResult::kNoFrameYet;
  if (IsCaptureReplyError(reply)) {
    // Dropped by the viewers dialog, stopped or gone: this viewer's stream ends.
    if (reply == kCaptureReplyUnknownClient) m_clientId = 0;
    return FrameResult::kGone;
  }
  int width = 0, height = 0, rowBytes = 0;
  if (!m_channel.GetInfo(width, height, rowBytes) || width <= 0 || height <= 0) return FrameResult::kNoFrameYet;
  frame.pixels.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
  DWORD stamp = m_lastStamp;
  if (!m_channel.Read(frame.pixels.data(), frame.pixels.size(), stamp, width, height, rowBytes)) {
    if (m_channel.Status() == CFrameChannel::kStatusBufferTooSmall) {
      frame.pixels.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
      if (!m_channel.Read(frame.pixels.data(), frame.pixels.size(), stamp, width, height, rowBytes)) {
        return FrameResult::kNoFrameYet;
      }
    } else {
      return FrameResult::kNoFrameYet;
    }
  }
  m_lastStamp = stamp;
  frame.width = width;
  frame.height = height;
  frame.rowBytes = rowBytes;
  frame.stamp = stamp;
  return FrameResult::kFrame;
}

void CFrameClient::ReportSent(std::size_t bytes) {
  m_windowBytes += bytes;
  WriteSlot(false);
}

void CFrameClient::WriteSlot(bool force) {
  const DWORD now = platform::GetStampTick();
  const DWORD elapsed = platform::TickDiff(now, m_windowStart);
  if (!force && elapsed < kRateWindowMs) return;
  if (elapsed >= kRateWindowMs) {
    m_measured = static_cast<int>(std::min<std::uint64_t>(m_windowBytes * 8 / elapsed, 1u << 30));  // bits/ms = kbit/s
    // Ask for what the stream took, at least the first request while it is not held back.
    m_requested = std::max(m_measured, kInitialRequest);
    m_windowBytes = 0;
    m_windowStart = now;
  }
  if (!m_hasSlot || !m_table.Lock()) return;
  const int index = m_table.RegisteredSlot();
  ConnectionSlot slot;
  if (index > 0 && m_table.ReadSlot(index, slot) && slot.used && slot.address == static_cast<DWORD>(m_device) &&
      slot.port == static_cast<platform::WORD>(m_clientId)) {
    slot.requested = m_requested;
    slot.measured = m_measured;
    slot.lastActivity = now;
    m_table.WriteSlot(index, slot);
    m_granted = slot.granted;
  } else {
    // Expired while this viewer was silent (a stalled connection): register again.
    m_table.Unlock();
    m_hasSlot = m_table.Register(static_cast<DWORD>(m_device), static_cast<platform::WORD>(m_clientId));
    return;
  }
  m_table.Unlock();
  m_lastWrite = now;
}

void CFrameClient::Close() {
  if (m_window != 0 && m_clientId != 0) {
    DWORD reply = 0;
    Send(WM_CAPTURE_REMOVE_CLIENT, m_clientId, static_cast<platform::LPARAM>(m_video), reply);
  }
  if (m_hasSlot && m_table.Lock()) {
    const int index = m_table.RegisteredSlot();
    ConnectionSlot slot;
    if (index > 0 && m_table.ReadSlot(index, slot) && slot.used && slot.address == static_cast<DWORD>(m_device) &&
        slot.port == static_cast<platform::WORD>(m_clientId)) {
      m_table.WriteSlot(index, ConnectionSlot{});
    }
    m_table.Unlock();
  }
  m_hasSlot = false;
  m_table.Close();
  m_channel.Close();
  m_deviceMutex.Close();
  m_clientId = 0;
  m_window = 0;
}
