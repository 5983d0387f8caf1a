/*
 * Enters a remote viewer in the connection table and with a capture window, keeps its slot's rates
 * current, and takes both entries back. Open runs Admit and undoes a partial admission; Update
 * then refreshes the slot and yields the viewer's share, and Close ends it. The table is shared,
 * so a slot is written only under the table's lock and after OwnSlot has confirmed that it still
 * belongs to this viewer. Messages to windows go out with a time limit, so a hung program cannot
 * block the caller for good.
 */
#include "frameprograms/FrameClient.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "common/CaptureWindowMessages.h"
#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "common/ViewerLimitBlock.h"
#include "framechannel/FrameChannel.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Tick.h"

using platform::DWORD;
using platform::HWND;

namespace {

// The relay lies in the installation's programs folder.
constexpr int kInstallLevelsUp = 1;

// An abandoned wait also gives ownership: the previous holder ended without releasing the mutex.
// It counts as taken, and must be released like a normal one.
bool Taken(DWORD wait) { return wait == platform::WAIT_OBJECT_0 || wait == platform::WAIT_ABANDONED_0; }

// Ports a slot is taken under before the capture window has given the viewer's client id.
std::atomic<unsigned> g_provisionalPort{0};

}  // namespace

// Asks the main program, whose window comes from a lookup-only server link. The link is closed
// before the message is sent, as only the window handle is needed from it. No link, no main window
// and no answer in time all give 0.
HWND FindCaptureWindowOf(int device) {
  CServerLink link;
  if (link.Open(0, 0, kInstallLevelsUp, kServerLinkLookup, 0, false) != kServerLinkOpened) return 0;
  const HWND main = link.GetMainWindow();
  link.Close();
  if (main == 0) return 0;
  platform::DWORD_PTR reply = 0;
  if (!platform::SendMessageTimeout(main, WM_TAMREL_GET_PARAM, kParamCaptureWindow, static_cast<platform::LPARAM>(device),
                                    platform::SMTO_ABORTIFHUNG, kCaptureSendTimeoutMs, &reply)) {
    return 0;
  }
  return static_cast<HWND>(reply);
}

// Probes by opening each channel as a reader; the channel object goes out of scope before the next
// device is tried.
int FirstDeviceWithInput(int video) {
  for (int device = 0; device <= 255; ++device) {
    CFrameChannel channel(FrameChannelRole::Reader);
    if (channel.Open(device, video)) return device;
  }
  return -1;
}

// On false `reply` is left as it was, so callers look at it only after true.
bool SendToCapture(HWND window, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, DWORD& reply) {
  platform::DWORD_PTR result = 0;
  if (window == 0 ||
      !platform::SendMessageTimeout(window, message, wParam, lParam, platform::SMTO_ABORTIFHUNG, kCaptureSendTimeoutMs, &result)) {
    return false;
  }
  reply = static_cast<DWORD>(result);
  return true;
}

// Packs the used slots into a dense list and remembers where this slot landed: with slots 1, 3 and
// 4 used, slot 3 has index 1. If the slot is not in use, `self` stays SIZE_MAX, fails the bounds
// test and the result is 1.
int ShareBeforeGrant(CConnectionTable& table, int slot, int budgetKbps) {
  std::vector<std::int32_t> requests;
  std::size_t self = SIZE_MAX;
  for (int index = 1; index <= kConnectionLastSlot; ++index) {
    ConnectionSlot other;
    if (!table.ReadSlot(index, other) || !other.used) continue;
    if (index == slot) self = requests.size();
    requests.push_back(other.requested);
  }
  const std::vector<std::int32_t> shares = MaxMinShares(requests, budgetKbps);
  return self < shares.size() ? std::max(shares[self], 1) : 1;
}

CViewerRegistration::~CViewerRegistration() { Close(); }

// An earlier registration is left first, so one object holds at most one. After a failure
// Close(true) frees a slot already taken but sends no removal, since no client id was obtained.
CViewerRegistration::Outcome CViewerRegistration::Open(HWND window, int device, int video, DWORD viewerTag, int requestKbps) {
  Close();
  if (window == 0) return Outcome::kNoSource;
  m_window = window;
  m_device = device;
  m_video = video;
  const Outcome outcome = Admit(viewerTag, requestKbps);
  if (outcome != Outcome::kReady) Close(true);
  return outcome;
}

CViewerRegistration::Outcome CViewerRegistration::Admit(DWORD viewerTag, int requestKbps) {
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
  // Releases the limit mutex on every return below. It stays held through the count, the taking of
  // the slot and the message to the capture window.
  struct Release {
    platform::NamedMutex& mutex;
    ~Release() { mutex.Release(); }
  } release{limitMutex};
  DWORD limit = 0;
  std::memcpy(&limit, view.Data(), sizeof limit);

  // A viewer is served only within the main program's share-out: without its table, or with
  // the table full, there is no share to give, and the viewer is told the camera is busy.
  if (!m_table.Open(0, 0, false) || !m_table.Lock()) return Outcome::kBusy;
  DWORD viewers = 0;
  for (int index = 1; index <= kConnectionLastSlot; ++index) {
    ConnectionSlot slot;
    if (m_table.ReadSlot(index, slot) && slot.used && slot.address == static_cast<DWORD>(m_device)) ++viewers;
  }
  m_table.Unlock();
  // With a limit of 2, two used slots of the device refuse the third viewer; a limit of 0 admits
  // none.
  if (viewers >= limit) return Outcome::kBusy;
  // The slot first, under a port no slot of the device has, so that the share-out the
  // capture window's ADDUSER brings about counts this viewer.
  for (int attempt = 0; attempt < 8 && m_slot == 0; ++attempt) {
    // The modulo binds before the addition, so ports run from 1 to 0xFFFE and then start at 1
    // again. If the device already has a slot under that port, the next attempt uses the next
    // number.
    const auto port = static_cast<platform::WORD>(1 + g_provisionalPort++ % 0xFFFEu);
    if (!m_table.Register(static_cast<DWORD>(m_device), port)) return Outcome::kBusy;
    if (m_table.Status() == CConnectionTable::kAlreadyRegistered) continue;
    m_port = port;
    m_slot = m_table.RegisteredSlot();
  }
  if (m_slot == 0 || !m_table.Lock()) return Outcome::kBusy;
  ConnectionSlot slot;
  // The table was unlocked between Register and here, so the slot is checked again before it is
  // written.
  if (OwnSlot(slot)) {
    slot.requested = std::max(requestKbps, 1);
    slot.lastActivity = platform::GetStampTick();
    m_table.WriteSlot(m_slot, slot);
  }
  m_table.Unlock();

  DWORD reply = 0;
  // The table's lock is free during this wait, which can last kCaptureSendTimeoutMs.
  if (!SendToCapture(m_window, WM_CAPTURE_ADD_CLIENT, static_cast<platform::WPARAM>(m_video),
                     static_cast<platform::LPARAM>(viewerTag), reply)) {
    return Outcome::kNoSource;
  }
  if (reply == kCaptureReplyUnknownSource) return Outcome::kNoInput;
  if (reply == kCaptureReplyStopped) return Outcome::kRefused;
  // Past the two named replies, only 1 to 0xFFFF counts as a client id, so it fits the slot's
  // 16-bit port without loss.
  if (platform::HIWORD(reply) != 0 || reply == 0) return Outcome::kNoSource;
  m_clientId = reply;
  // The slot now carries the client id, as the viewers dialog looks it up.
  if (m_table.Lock()) {
    if (OwnSlot(slot)) {
      slot.port = static_cast<platform::WORD>(m_clientId);
      m_table.WriteSlot(m_slot, slot);
      // Changes only together with the slot, because OwnSlot compares the two. If the lock is not
      // had, both keep the provisional port and the viewer is still ready.
      m_port = slot.port;
    }
    m_table.Unlock();
  }
  return Outcome::kReady;
}

// Call with the table locked. Device and port must both match, so a slot freed and given to
// another viewer is not mistaken for this one. On true `slot` holds the current entry, ready to be
// changed and written back.
bool CViewerRegistration::OwnSlot(ConnectionSlot& slot) {
  return m_slot > 0 && m_table.ReadSlot(m_slot, slot) && slot.used && slot.address == static_cast<DWORD>(m_device) &&
         slot.port == m_port;
}

bool CViewerRegistration::Update(int requestKbps, int measuredKbps, int budgetKbps, int& shareKbps) {
  // A lock not had is no loss of the slot: the answer is true, and `shareKbps` keeps the caller's
  // value.
  if (m_slot == 0 || !m_table.Lock()) return m_slot != 0;
  ConnectionSlot slot;
  if (!OwnSlot(slot)) {
    // Freed while this viewer seemed silent to the main program: take a slot again.
    m_table.Unlock();
    if (!m_table.Register(static_cast<DWORD>(m_device), m_port)) {
      m_slot = 0;
      return false;
    }
    m_slot = m_table.RegisteredSlot();
    if (m_slot == 0 || !m_table.Lock()) return m_slot != 0;
    // Lost again between Register and Lock: nothing is written, and a later Update can try once
    // more.
    if (!OwnSlot(slot)) {
      m_table.Unlock();
      return true;
    }
  }
  slot.requested = std::max(requestKbps, 1);
  slot.measured = std::max(measuredKbps, 0);
  slot.lastActivity = platform::GetStampTick();
  // Written before the share is worked out, because ShareBeforeGrant reads this viewer's request
  // back from the table.
  m_table.WriteSlot(m_slot, slot);
  shareKbps = slot.granted > 0 ? slot.granted : ShareBeforeGrant(m_table, m_slot, budgetKbps);
  m_table.Unlock();
  return true;
}

// The capture window is told first, while the client id is still known; its reply is not used. The
// slot is cleared only if OwnSlot still holds, so another viewer's entry is not wiped. The zeroed
// members make a second call skip both steps.
void CViewerRegistration::Close(bool dropped) {
  if (m_window != 0 && m_clientId != 0 && !dropped) {
    DWORD reply = 0;
    SendToCapture(m_window, WM_CAPTURE_REMOVE_CLIENT, m_clientId, static_cast<platform::LPARAM>(m_video), reply);
  }
  if (m_slot != 0 && m_table.Lock()) {
    ConnectionSlot slot;
    if (OwnSlot(slot)) m_table.WriteSlot(m_slot, ConnectionSlot{});
    m_table.Unlock();
  }
  m_slot = 0;
  m_port = 0;
  m_table.Close();
  m_clientId = 0;
  m_window = 0;
}
