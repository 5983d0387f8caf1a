/*
 * Common part of a capture device: it sets up the events and the frame channel, hands settings to
 * overridable slots and keeps the client list. A client is added first, then asks for frames by
 * its id; the request is queued on the capture owner, which may be another device, and that
 * owner's thread is woken. One lock guards the request queue and the dialog flag, another the
 * control pointer. The client list has no lock here, so its functions belong on the control
 * window's thread.
 */
#include "capture/device/CaptureDevice.h"

#include <cstdio>
#include <cstdlib>

#include "capture/device/CaptureEvents.h"
#include "capture/device/CaptureMessages.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"
#include "platform/registry/Registry.h"

using platform::DWORD;
using platform::LRESULT;

namespace {

constexpr int kParamConfigureFirst = 1;
constexpr int kParamConfigureSecond = 2;
constexpr int kParamDeviceValue3 = 3;
constexpr int kParamDeviceValue4 = 4;
constexpr int kParamStop = 9;
constexpr int kParamConfigureThird = 10;
constexpr int kParamTitle = 11;
constexpr int kNothingToConfigure = 2;
constexpr DWORD kMaxQuality = 99;

}  // namespace

// A missing key or a failed event returns early, before m_eventsReady is set; a frame channel that
// fails to open shows in m_channelOpened alone.
CCaptureDevice::CCaptureDevice(int deviceNumber, int sourceNumber, std::string sourceKeyPath, CaptureClientList* clients)
    : m_deviceNumber(deviceNumber), m_sourceNumber(sourceNumber), m_sourceKeyPath(std::move(sourceKeyPath)), m_clients(clients) {
  if (!ReadTitle()) return;
  using platform::EventReset;
  if (m_opened.Create("", EventReset::Manual) != platform::ERROR_SUCCESS ||
      m_frameWanted.Create(CaptureEventName(CaptureEvent::FrameWanted, deviceNumber, sourceNumber), EventReset::Manual) !=
          platform::ERROR_SUCCESS ||
      m_stop.Create(CaptureEventName(CaptureEvent::Stop, deviceNumber, sourceNumber), EventReset::Manual) !=
          platform::ERROR_SUCCESS ||
      m_idle.Create(CaptureEventName(CaptureEvent::Idle, deviceNumber, sourceNumber), EventReset::Manual) !=
          platform::ERROR_SUCCESS) {
    return;
  }
  // Being manual-reset, the event stays signalled from here until something resets it.
  m_idle.Set();
  if (m_quit.Create(CaptureEventName(CaptureEvent::Quit, deviceNumber, sourceNumber), EventReset::Manual) !=
          platform::ERROR_SUCCESS ||
      m_threadEnded.Create("", EventReset::Manual) != platform::ERROR_SUCCESS) {
    return;
  }
  m_eventsReady = true;
  m_channel = std::make_unique<CFrameChannel>(FrameChannelRole::Writer);
  m_channelOpened = m_channel->Open(deviceNumber, sourceNumber);
}

// Opens no key, event or channel; the source number -1 becomes 0xFFFFFFFF in the records AddClient
// makes.
CCaptureDevice::CCaptureDevice(int deviceNumber, CaptureClientList* clients)
    : m_deviceNumber(deviceNumber), m_sourceNumber(-1), m_clients(clients) {}

CCaptureDevice::~CCaptureDevice() {
  if (m_thread.joinable()) {
    // The derived parts are gone already and the thread may still use them: freeing a device
    // before QuitThread succeeded is a fault of the caller (the control window abandons such
    // devices instead), and going on would corrupt the process.
    std::fprintf(stderr, "tmvidcap: capture device %d.%d freed while its thread runs\n", m_deviceNumber, m_sourceNumber);
    std::abort();
  }
}

// The result tells whether the key opened, not whether a title was found: a missing or non-string
// Title keeps the old m_title and still gives true.
bool CCaptureDevice::ReadTitle() {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, m_sourceKeyPath.c_str(), platform::KEY_READ, &key) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  char buffer[kTitleMax + 1] = {};
  DWORD size = kTitleMax;
  DWORD type = 0;
  const platform::LONG rc = platform::RegQueryValue(key, "Title", &type, reinterpret_cast<platform::BYTE*>(buffer), &size);
  platform::RegCloseKey(key);
  if (rc == platform::ERROR_SUCCESS && (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ)) {
    // Stored text may lack its terminator: the five bytes of "Porch" get one at index 5, and a
    // size of kTitleMax or more gets it in the buffer's last place.
    buffer[size < kTitleMax ? size : kTitleMax] = '\0';
    m_title = buffer;
  }
  return true;
}

// ---- Slots with a default ------------------------------------------------------------------------

int CCaptureDevice::Configure(int) { return kNothingToConfigure; }
DWORD CCaptureDevice::GetParam3() { return 0; }
int CCaptureDevice::SetParam3(DWORD) { return 0; }
DWORD CCaptureDevice::GetParam4() { return 0; }
int CCaptureDevice::SetParam4(DWORD) { return 0; }

LRESULT CCaptureDevice::SetParam(int code, DWORD value) {
  switch (code) {
    case kParamConfigureFirst:
    case kParamConfigureSecond:
    case kParamConfigureThird: {
      {
        // Test and set share one lock, so two callers cannot both open a dialog. It is released
        // before Configure because RequestFrame takes the same lock and would otherwise wait for
        // the dialog to close.
        std::lock_guard<std::mutex> lock(m_requestLock);
        if (m_configuring) return 0;  // a dialog of this device is open already
        m_configuring = true;
      }
      // The code itself is not passed on, just the high word of value: 0x00020001 gives 2.
      const int result = Configure(static_cast<int>(value >> 16));
      {
        std::lock_guard<std::mutex> lock(m_requestLock);
        m_configuring = false;
      }
      if (result == kNothingToConfigure) return 0;
      PostToControlWindow(WM_TAMREL_SET_PARAM, kParamStop, static_cast<platform::LPARAM>(m_sourceNumber));
      PostToController(WM_TAMREL_UPDATE_PROFILE, 1, static_cast<platform::LPARAM>(m_deviceNumber));
      return result;
    }
    case kParamDeviceValue3:
      SetParam3(value);
      return 0;
    case kParamDeviceValue4:
      SetParam4(value);
      return 0;
    case kParamStop:
      Stop();
      NotifyDependents(kDependentStop);
      return 0;
    case kParamTitle:
      ReadTitle();
      return 0;
    default:
      return 0;
  }
}

LRESULT CCaptureDevice::GetParam(int code) {
  if (code == kParamDeviceValue3) return static_cast<LRESULT>(GetParam3());
  if (code == kParamDeviceValue4) return static_cast<LRESULT>(GetParam4());
  return 0;
}

// ---- The control window ---------------------------------------------------------------------------

void CCaptureDevice::SetControl(CCaptureControl* control) {
  // Waits for a NotifyDependents or a window lookup in progress, so once SetControl(nullptr)
  // returns, this device no longer uses the old control.
  std::lock_guard<std::mutex> lock(m_controlLock);
  m_control = control;
}

bool CCaptureDevice::NotifyDependents(int code) {
  // Held during the whole call to keep the control alive; a dependent's step must therefore not
  // come back into this device's control functions, as the mutex is not recursive.
  std::lock_guard<std::mutex> lock(m_controlLock);
  return m_control && m_control->NotifyDependents(this, code);
}

// True means the code is known, not that the step succeeded.
bool RunDependentStep(CCaptureDevice& device, int code) {
  switch (code) {
    case kDependentOpen: device.OpenDevice(); return true;
    case kDependentClose: device.CloseDevice(); return true;
    case kDependentBegin: device.BeginCapture(); return true;
    case kDependentEnd: device.EndCapture(); return true;
    case kDependentSignalOpened: device.SignalOpened(); return true;
    case kDependentClearFrame: device.ClearHasFrame(); return true;
    case kDependentStop: device.Stop(); return true;
    default: return false;
  }
}

bool CCaptureDevice::PostToControlWindow(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  platform::HWND target = 0;
  {
    // The lock covers the lookup alone; the message is posted from the copied handle after its
    // release.
    std::lock_guard<std::mutex> lock(m_controlLock);
    if (m_control) target = m_control->ControlWindow();
  }
  return target != 0 && platform::PostMessage(target, message, wParam, lParam);
}

bool CCaptureDevice::PostToController(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  platform::HWND target = 0;
  {
    std::lock_guard<std::mutex> lock(m_controlLock);
    if (m_control) target = m_control->ControllerWindow();
  }
  // While no main program is known the handle is 0 and the message is dropped, not kept for later.
  return target != 0 && platform::PostMessage(target, message, wParam, lParam);
}

// ---- Clients ----------------------------------------------------------------------------------------

DWORD CCaptureDevice::AddClient(DWORD tag) {
  if (!m_clients) return kCaptureStopped;
  // A disabled device turns away web viewers but still takes the suite's own programs, whose tags
  // have a zero low word, such as 0x4D540000.
  if (!m_enabled && IsViewerTag(tag)) return kCaptureStopped;
  DWORD id = platform::GetTickCount() & 0xFFFF;
  if (id == 0) id = 1;
  // Ids come from the clock and step past the ones in use; the id space is far larger than
  // the list ever gets, but a full one is refused rather than searched for ever.
  DWORD tries = 0;
  while (FindCaptureClient(*m_clients, id)) {
    // The search has met all 65535 ids in use by the time this count is reached.
    if (++tries >= 0xFFFF) return kCaptureStopped;
    // Skips 0, which is no valid id: a tick of 0x1FFFF starts at 0xFFFF and, if that is taken,
    // goes on to 1.
    id = id == 0xFFFF ? 1 : id + 1;
  }
  auto client = std::make_unique<CaptureClient>();
  client->id = static_cast<platform::WORD>(id);
  client->tag = tag;
  client->sourceNumber = static_cast<DWORD>(m_sourceNumber);
  client->connected = std::time(nullptr);
  m_clients->push_back(std::move(client));
  ++m_sourceStarts;
  return id;
}

DWORD CCaptureDevice::RemoveClient(DWORD id, DWORD* tag, std::unique_ptr<CaptureClient>* record) {
  if (!m_clients) return kCaptureUnknownClient;
  const platform::WORD wanted = static_cast<platform::WORD>(id & 0xFFFF);
  for (auto it = m_clients->begin(); it != m_clients->end(); ++it) {
    if ((*it)->id != wanted) continue;
    // Taken out before the erase so the record outlives its list entry; it goes to the caller if
    // asked for, otherwise it is freed on return. The tag is copied first because the move empties
    // taken.
    std::unique_ptr<CaptureClient> taken = std::move(*it);
    m_clients->erase(it);
    if (tag) *tag = taken->tag;
    if (record) *record = std::move(taken);
    return 0;
  }
  return kCaptureUnknownClient;
}

DWORD CCaptureDevice::RequestFrame(DWORD id) {
  CaptureClient* client = m_clients ? FindCaptureClient(*m_clients, id) : nullptr;
  if (!client) return kCaptureUnknownClient;
  CCaptureDevice* owner = CaptureOwner();
  if (!owner || !owner->IsThreadRunning() || !m_channelOpened) return kCaptureStopped;
  {
    std::lock_guard<std::mutex> lock(owner->m_requestLock);
    owner->m_pending.push_back(this);
    owner->m_lastRequest = platform::GetStampTick();
  }
  // Set after the source is listed, so the owner's thread finds it when it wakes.
  owner->m_frameWanted.Set();
  // The request is already queued, so a client told there is no frame yet has still asked for one
  // and can try again.
  if (!m_hasFrame) return kCaptureNoFrame;
  DWORD reply = client->id;
  // Each change is reported once, in a reply that comes with a frame; the early returns above
  // leave the flags standing for a later call.
  if (client->sizeChanged) {
    reply |= kCaptureFlagSizeChanged;
    client->sizeChanged = 0;
  }
  if (client->qualityChanged) {
    reply |= kCaptureFlagQualityChanged;
    client->qualityChanged = 0;
  }
  return reply;
}

// Keeps the low 16 bits with no upper limit, so 0x10040 is stored as 0x40. A result of 0 means an
// unknown client, since ids start at 1.
DWORD CCaptureDevice::SetClientSize(DWORD id, DWORD value) {
  CaptureClient* client = m_clients ? FindCaptureClient(*m_clients, id) : nullptr;
  if (!client) return 0;
  client->size = value & 0xFFFF;
  client->sizeChanged = 1;
  return client->id;
}

DWORD CCaptureDevice::GetClientSize(DWORD id) {
  CaptureClient* client = m_clients ? FindCaptureClient(*m_clients, id) : nullptr;
  return client ? client->size : 0;
}

DWORD CCaptureDevice::SetClientQuality(DWORD id, DWORD value) {
  CaptureClient* client = m_clients ? FindCaptureClient(*m_clients, id) : nullptr;
  if (!client) return 0;
  const DWORD quality = value & 0xFFFF;
  // The cap applies after the mask: 150 is stored as 99, while 0x10032 becomes 0x32, which is 50,
  // and passes.
  client->quality = quality > kMaxQuality ? kMaxQuality : quality;
  client->qualityChanged = 1;
  return client->id;
}

DWORD CCaptureDevice::GetClientQuality(DWORD id) {
  CaptureClient* client = m_clients ? FindCaptureClient(*m_clients, id) : nullptr;
  // An unknown client and a quality set to 0 give the same answer.
  return client ? client->quality : 0;
}

// Counts the whole shared list, not just the clients of this device's source.
DWORD CCaptureDevice::ClientCount() const { return m_clients ? static_cast<DWORD>(m_clients->size()) : 0; }
