/*
 * Serves any number of consumers from one client registration per capture device, with one worker
 * thread doing the slow sends and reads. Consumer calls change the lists and the registration
 * state under the source lock, then leave the worker a note through Wake; GetFrame answers from
 * the slot at once and does not wait for the fetch it asks for. The worker takes the notes in
 * passes, registers first, then fetches the requested slots, and each slot publishes its frame for
 * the next GetFrame. A window generation lets a slow registration round notice that its result is
 * out of date. Start has to come before AddConsumer, because consumers are bound to the slots it
 * makes.
 */
#include "common/FrameSource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "common/CaptureWindowMessages.h"
#include "common/Dib.h"
#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "framechannel/FrameChannelNames.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"
#include "platform/process/Process.h"

using platform::DWORD;
using platform::HWND;

// Three cases by the first character: empty gives "temp" below the install folder, a leading slash
// or backslash goes through ToDisk, and anything else is joined to the install folder.
std::string FrameFileFolder(std::string_view temporaryDir, std::string_view installDir) {
  std::string folder;
  if (temporaryDir.empty()) {
    folder = InstallPaths::Join(installDir, "temp");
  } else if (temporaryDir.front() == '/' || temporaryDir.front() == '\\') {
    folder = InstallPaths::ToDisk(temporaryDir, installDir);
  } else {
    // The old default ".\" meant the current folder, which for a program started from the
    // desktop or at log-on is anywhere: relative folders lie below the install folder.
    folder = InstallPaths::Join(installDir, temporaryDir);
  }
  // The normal form resolves "." and ".." in the text alone, without looking at the disk, and
  // keeps a trailing slash: "/a/b/../c/" becomes "/a/c/", which the loop cuts to "/a/c". The size
  // test leaves a bare "/" whole.
  std::string normal = std::filesystem::path(folder).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

namespace {

// The frame-file folder of this installation, read where the capture programs read it.
std::string ReadFrameFileFolder() {
  char temporary[kProductStringMax] = {};
  char installed[kProductStringMax] = {};
  ReadProductString(nullptr, "Temporary Dir", "", temporary, sizeof temporary);
  ReadProductString(nullptr, "Installed Dir", "", installed, sizeof installed);
  std::string install = installed;
  if (install.empty()) {
    // The programs lie in the install folder's "programs".
    install = std::filesystem::path(platform::ProgramFolder()).parent_path().string();
  }
  return FrameFileFolder(temporary, install);
}

// An abandoned mutex counts as taken: its last owner ended without releasing it and the wait has
// passed ownership to this thread. True therefore obliges the caller to release it, on the same
// thread.
bool TakeMutex(platform::NamedMutex& mutex, DWORD timeoutMs) {
  if (!mutex.IsValid()) return false;
  const DWORD wait = mutex.Wait(timeoutMs);
  return wait == platform::WAIT_OBJECT_0 || wait == platform::WAIT_ABANDONED_0;
}

// One send to the capture window; false when it failed or timed out. A hung capture process
// fails the send within kSendTimeoutMs, a dead one at once.
bool SendToCapture(HWND window, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                   DWORD& reply) {
  platform::DWORD_PTR result = 0;
  if (!platform::SendMessageTimeout(window, message, wParam, lParam, platform::SMTO_ABORTIFHUNG,
                                    CFrameSource::kSendTimeoutMs, &result)) {
    return false;
  }
  // The reply is cut to 32 bits. On failure it keeps the value the caller gave it, so callers look
  // at the return value first.
  reply = static_cast<DWORD>(result);
  return true;
}

}  // namespace

CFrameSource::CFrameSource(int device) : m_device(device) {
  // Without the mutex frame requests go on unguarded, as after a failed wait.
  m_deviceMutex.Create(DeviceMutexName(device));
}

// A std::thread destroyed while still joinable ends the program, so the worker has to be joined
// before the members go.
CFrameSource::~CFrameSource() { Stop(); }

bool CFrameSource::Start(int slotCount) {
  if (Started() || slotCount < 0 || slotCount > kMaxSlots) return false;
  // No thread is made here, so Started() stays false and a later Start with a real count still
  // works.
  if (slotCount == 0) return true;
  {
    std::lock_guard lock(m_sourceLock);
    m_slots.clear();
    for (int i = 0; i < slotCount; ++i) m_slots.push_back(std::make_shared<CFrameSlot>());
  }
  {
    std::lock_guard wake(m_wakeLock);
    m_stopping = false;
    m_registerWanted = false;
    // One flag per slot, at the same index as in m_slots. The flags and m_stopping are set before
    // the thread exists, so its first wait sees a clean state.
    m_requests.assign(static_cast<std::size_t>(slotCount), false);
  }
  m_worker = std::thread([this] { WorkerLoop(); });
  return true;
}

// The worker is joined before Unregister so that an id it receives during its last round is
// already recorded and gets removed too. The capture window is kept: after another Start, the
// first consumer registers with it again.
void CFrameSource::Stop() {
  if (!Started()) return;
  {
    std::lock_guard wake(m_wakeLock);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_worker.join();
  Unregister();
  // The lists are swapped into locals so that slots and frames are destroyed when the function
  // returns, after both locks are released.
  std::vector<SlotPtr> slots;
  std::vector<FrameConsumer> consumers;
  {
    std::lock_guard lock(m_sourceLock);
    slots.swap(m_slots);
    consumers.swap(m_consumers);
    m_registration = Registration::None;
  }
  std::lock_guard wake(m_wakeLock);
  m_stopping = false;
  m_registerWanted = false;
  m_requests.clear();
}

void CFrameSource::SetCaptureWindow(HWND window) {
  HWND oldWindow = 0;
  DWORD oldId = 0;
  bool changed = false;
  bool registerNow = false;
  {
    std::lock_guard lock(m_sourceLock);
    if (window != m_captureWindow) {
      changed = true;
      if (m_registration == Registration::Registered) {
        oldWindow = m_captureWindow;
        oldId = m_registrationId;
      }
      m_captureWindow = window;
      // A round still running for the old window compares this number with its own copy and drops
      // its result, even if the state says Registering again by then.
      ++m_windowGeneration;
      m_registration = Registration::None;
      m_registrationId = 0;
      m_frameFilePath.clear();
    }
    // A round already under way for this window is left alone. After a window change the state is
    // None here, so waiting consumers get a new round at once.
    if (window != 0 && !m_consumers.empty() &&
        (m_registration == Registration::None || m_registration == Registration::Failed)) {
      m_registration = Registration::Registering;
      registerNow = true;
    }
  }
  // Posting does not wait for the old window, which may be gone. InvalidateSlots takes the source
  // lock itself, so it can only be called once the block above has released it.
  if (oldWindow != 0) platform::PostMessage(oldWindow, WM_CAPTURE_REMOVE_CLIENT, oldId, 0);
  if (changed) InvalidateSlots();
  if (registerNow) Wake(-1, true);
}

HWND CFrameSource::CaptureWindow() const {
  std::lock_guard lock(m_sourceLock);
  return m_captureWindow;
}

CFrameSource::AddResult CFrameSource::AddConsumer(int source) {
  AddResult result;
  bool registerNow = false;
  {
    std::lock_guard lock(m_sourceLock);
    // Free slots carry source -1, so a negative source would match one of them in the search
    // below.
    if (source < 0) return result;
    int slot = -1;
    for (int i = static_cast<int>(m_slots.size()) - 1; i >= 0 && slot < 0; --i) {
      if (m_slots[static_cast<std::size_t>(i)]->Source() == source) slot = i;
    }
    // A slot stays bound to its source after its consumers leave. With Start(1), once source 0 has
    // been added, source 1 gets NoFreeSlot until the next Stop and Start.
    for (std::size_t i = 0; i < m_slots.size() && slot < 0; ++i) {
      if (m_slots[i]->IsFree()) {
        m_slots[i]->Assign(m_device, source);
        slot = static_cast<int>(i);
      }
    }
    if (slot < 0) return result;
    // Ids count up and may wrap: after 0xFFFFFFFE the next candidate is 0xFFFFFFFF, which is
    // kNoConsumer, so the loop moves on to 0, or further if 0 is still in use.
    DWORD id = m_nextConsumerId;
    while (id == kNoConsumer || FindConsumer(id) != nullptr) ++id;
    m_nextConsumerId = id + 1;
    FrameConsumer consumer;
    consumer.id = id;
    consumer.slot = static_cast<DWORD>(slot);
    m_consumers.push_back(std::move(consumer));
    result.id = id;
    if (m_captureWindow == 0) {
      result.status = ConsumerStatus::NoCaptureWindow;
    } else if (m_registration == Registration::Registered) {
      result.status = ConsumerStatus::Registered;
    } else {
      result.status = ConsumerStatus::Registering;
      // A round in progress will serve this consumer as well. From None or Failed a new one
      // starts, so adding a consumer also retries a registration that gave up.
      if (m_registration != Registration::Registering) {
        m_registration = Registration::Registering;
        registerNow = true;
      }
    }
  }
  if (registerNow) Wake(-1, true);
  return result;
}

// Works in three steps so that the source lock and the slot lock are not nested: copy the
// consumer's data, ask the slot, then look the consumer up again to store the frame. A new
// consumer has lastSerial 0 and so can be given a frame already published for others; once it has
// serial 1, it gets nothing more until the serial moves.
int CFrameSource::GetFrame(DWORD id, FrameImage& frame, DWORD maxAgeMs) {
  SlotPtr slot;
  DWORD slotIndex = 0;
  std::uint64_t lastSerial = 0;
  Registration registration = Registration::None;
  bool haveWindow = false;
  {
    std::lock_guard lock(m_sourceLock);
    const FrameConsumer* consumer = FindConsumer(id);
    if (consumer == nullptr) return kUnknownConsumer;
    slotIndex = consumer->slot;
    slot = SlotAt(static_cast<int>(slotIndex));
    lastSerial = consumer->lastSerial;
    registration = m_registration;
    haveWindow = m_captureWindow != 0;
  }
  if (!slot) return kUnknownConsumer;
  CFrameSlot::Offer offer =
      slot->Answer(lastSerial, UsesChannel() ? CFrameSlot::kAnyAge : maxAgeMs, platform::GetTickCount());
  if (offer.answer == kFrameGiven) {
    std::lock_guard lock(m_sourceLock);
    FrameConsumer* consumer = FindConsumer(id);
    if (consumer == nullptr) return kUnknownConsumer;  // removed meanwhile by another thread
    consumer->held = offer.frame;
    consumer->holdsFrame = 1;
    consumer->lastSerial = offer.serial;
    frame = std::move(offer.frame);
  }
  // The capture process captures only while it is asked, so the channel path asks on every
  // call and the next frame is on its way while this one is used. A frame file is rewritten
  // for each request, so there a frame given is not followed by one.
  const bool wantFrame = UsesChannel() || offer.answer != kFrameGiven;
  // A request made while registering is not lost: it waits in m_requests, and the worker handles a
  // registration before the frames of the same pass.
  if (wantFrame && haveWindow &&
      (registration == Registration::Registered || registration == Registration::Registering)) {
    Wake(static_cast<int>(slotIndex), false);
  }
  // After a failed registration no request goes out, so "requested" would keep the consumer
  // waiting for nothing.
  if (offer.answer == kFrameRequested && registration == Registration::Failed) return kReadFailed;
  return offer.answer;
}

// lastSerial stays as it is, so a released frame is not handed to the same consumer a second time.
bool CFrameSource::ReleaseFrame(DWORD id) {
  FrameImage released;  // dropped after the lock
  std::lock_guard lock(m_sourceLock);
  FrameConsumer* consumer = FindConsumer(id);
  if (consumer == nullptr || !consumer->holdsFrame) return false;
  released = std::move(consumer->held);
  consumer->held.reset();
  consumer->holdsFrame = 0;
  return true;
}

int CFrameSource::RemoveConsumer(DWORD id) {
  int left = 0;
  bool last = false;
  FrameConsumer removed;
  {
    std::lock_guard lock(m_sourceLock);
    const auto it = std::find_if(m_consumers.begin(), m_consumers.end(),
                                 [id](const FrameConsumer& c) { return c.id == id; });
    // An unknown id removes nothing and leaves `last` false, so it cannot trigger Unregister even
    // when the list is empty. The removed consumer's frame goes with the local, after the lock.
    if (it != m_consumers.end()) {
      removed = std::move(*it);
      m_consumers.erase(it);
      last = m_consumers.empty();
    }
    left = static_cast<int>(m_consumers.size());
  }
  if (last) Unregister();
  return left;
}

int CFrameSource::FindSlot(int source) const {
  std::lock_guard lock(m_sourceLock);
  if (source < 0) return -1;
  for (int i = static_cast<int>(m_slots.size()) - 1; i >= 0; --i) {
    if (m_slots[static_cast<std::size_t>(i)]->Source() == source) return i;
  }
  return -1;
}

// The index holds only until a consumer is removed, since erasing shifts the later ones down.
int CFrameSource::IndexOfConsumer(DWORD id) const {
  std::lock_guard lock(m_sourceLock);
  for (std::size_t i = 0; i < m_consumers.size(); ++i) {
    if (m_consumers[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

int CFrameSource::SlotOfConsumer(DWORD id) const {
  std::lock_guard lock(m_sourceLock);
  const FrameConsumer* consumer = FindConsumer(id);
  return consumer ? static_cast<int>(consumer->slot) : -1;
}

int CFrameSource::SlotCount() const {
  std::lock_guard lock(m_sourceLock);
  return static_cast<int>(m_slots.size());
}

int CFrameSource::ConsumerCount() const {
  std::lock_guard lock(m_sourceLock);
  return static_cast<int>(m_consumers.size());
}

// Counts holds, not images: two consumers of a slot may hold different frames, and a FrameImage
// kept after ReleaseFrame is not counted.
int CFrameSource::ReaderCount(int slot) const {
  std::lock_guard lock(m_sourceLock);
  return static_cast<int>(std::count_if(m_consumers.begin(), m_consumers.end(), [slot](const FrameConsumer& c) {
    return c.holdsFrame && static_cast<int>(c.slot) == slot;
  }));
}

CFrameSource::Registration CFrameSource::RegistrationState() const {
  std::lock_guard lock(m_sourceLock);
  return m_registration;
}

DWORD CFrameSource::RegistrationId() const {
  std::lock_guard lock(m_sourceLock);
  return m_registrationId;
}

std::string CFrameSource::FrameFilePath() const {
  std::lock_guard lock(m_sourceLock);
  return m_frameFilePath;
}

// ---- The worker ---------------------------------------------------------------------------------

void CFrameSource::WorkerLoop() {
  std::vector<bool> requests;
  for (;;) {
    bool registration = false;
    {
      std::unique_lock wake(m_wakeLock);
      // Only a request, a registration or the stop wakes the worker: a time-out would find nothing.
      m_wake.wait(wake, [this] {
        return m_stopping || m_registerWanted || std::find(m_requests.begin(), m_requests.end(), true) != m_requests.end();
      });
      if (m_stopping) break;
      // All notes are taken and cleared in one step. Several requests for a slot before this point
      // become one fetch; one that arrives during the pass sets its flag again and causes another
      // pass.
      registration = std::exchange(m_registerWanted, false);
      requests = m_requests;
      std::fill(m_requests.begin(), m_requests.end(), false);
      m_working = true;
    }
    // Registration goes first because FetchFrame without a client id only invalidates its slot.
    if (registration) Register();
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (!requests[i]) continue;
      {
        // Checked before each slot, as one fetch may wait 1 s for the mutex and 3 s for the send.
        // The break leaves only this loop; the wait above then returns at once and the outer loop
        // ends.
        std::lock_guard wake(m_wakeLock);
        if (m_stopping) break;
      }
      FetchFrame(static_cast<int>(i));
    }
    std::lock_guard wake(m_wakeLock);
    m_working = false;
  }
}

// m_working is set under the same lock hold that clears the flags, so there is no moment when work
// has been taken but the worker looks idle.
bool CFrameSource::Idle() const {
  std::lock_guard wake(m_wakeLock);
  return !m_working && !m_registerWanted && std::find(m_requests.begin(), m_requests.end(), true) == m_requests.end();
}

// Runs on the worker without a lock during the sends, so the state is checked before the round and
// again after it.
void CFrameSource::Register() {
  HWND window = 0;
  std::uint32_t generation = 0;
  int source = 0;
  {
    std::lock_guard lock(m_sourceLock);
    if (m_registration != Registration::Registering) return;
    window = m_captureWindow;
    generation = m_windowGeneration;
    if (window == 0 || m_consumers.empty()) {
      m_registration = Registration::None;
      return;
    }
    // One registration serves the whole device; the source sent with it is that of the first
    // consumer in the list.
    source = m_slots[m_consumers.front().slot]->Source();
  }
  const std::string folder = UsesChannel() ? std::string() : ReadFrameFileFolder();
  bool abandoned = false;
  const DWORD id = AskForClientId(window, source, generation, abandoned);
  if (abandoned) return;
  bool removeAgain = false;
  {
    std::lock_guard lock(m_sourceLock);
    // Only a round that is still current may write the state; otherwise it belongs to a newer
    // window.
    const bool current = generation == m_windowGeneration && m_registration == Registration::Registering;
    if (id == 0) {
      if (current) m_registration = Registration::Failed;
      return;
    }
    if (!current || m_consumers.empty()) {
      // The window changed or every consumer left while the reply travelled.
      removeAgain = true;
      if (current) m_registration = Registration::None;
    } else {
      m_registrationId = id;
      m_registration = Registration::Registered;
      if (!UsesChannel()) m_frameFilePath = FrameFileName(folder, m_device, id);
    }
  }
  // The id is given back to the window that issued it, which need not be the current capture
  // window any more.
  if (removeAgain) platform::PostMessage(window, WM_CAPTURE_REMOVE_CLIENT, id, 0);
}

DWORD CFrameSource::AskForClientId(HWND window, int source, std::uint32_t generation, bool& abandoned) {
  const auto start = std::chrono::steady_clock::now();
  auto elapsedMs = [&start] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  // When sends fail at once, nine pauses add up to 9000 ms, the tenth try fails, and the 2000 ms
  // pause after it passes the 10000 ms limit. When each send takes its full 3000 ms, the third try
  // ends at about 9600 ms and is the last.
  for (DWORD pause = kRegisterPauseStepMs;; pause += kRegisterPauseStepMs) {
    DWORD reply = 0;
    // A client id is a nonzero reply with an empty high word: 0x00000005 is accepted, while 0 and
    // 0x00010005 lead to another try.
    if (SendToCapture(window, WM_CAPTURE_ADD_CLIENT, static_cast<platform::WPARAM>(source),
                      static_cast<platform::LPARAM>(kCaptureTagMainProgram), reply) &&
        platform::HIWORD(reply) == 0 && reply != 0) {
      return reply;
    }
    if (elapsedMs() >= kRegisterLimitMs || !PauseWorker(pause)) return 0;
    {
      std::lock_guard lock(m_sourceLock);
      // A new window has its own registration round; with every consumer gone none is needed.
      if (generation != m_windowGeneration || m_registration != Registration::Registering) {
        abandoned = true;
        return 0;
      }
      if (m_consumers.empty()) {
        m_registration = Registration::None;
        abandoned = true;
        return 0;
      }
    }
    if (elapsedMs() > kRegisterLimitMs) return 0;
  }
}

void CFrameSource::FetchFrame(int slotIndex) {
  SlotPtr slot;
  HWND window = 0;
  DWORD registrationId = 0;
  std::string path;
  {
    std::lock_guard lock(m_sourceLock);
    slot = SlotAt(slotIndex);
    if (!slot || slot->IsFree()) return;
    window = m_captureWindow;
    registrationId = m_registration == Registration::Registered ? m_registrationId : 0;
    path = m_frameFilePath;
  }
  // Without an id nothing can be asked. Invalidating makes Answer report kFrameRequested instead
  // of telling a consumer that it has the newest frame.
  if (window == 0 || registrationId == 0) {
    slot->Invalidate();
    return;
  }
  // From here each way out has to reach EndFetch; a slot left busy would go on answering
  // kNoNewerFrame.
  slot->BeginFetch();
  // Other frame clients of the device take the same mutex around their requests; without it
  // (no answer within a second) the request goes ahead all the same.
  const bool taken = TakeMutex(m_deviceMutex, kDeviceMutexWaitMs);
  DWORD reply = 0;
  const bool answered = SendToCapture(window, WM_CAPTURE_GET_FRAME, registrationId,
                                      static_cast<platform::LPARAM>(slot->Source() & 0xFF), reply);
  if (taken) m_deviceMutex.Release();
  if (!answered || IsCaptureReplyError(reply)) {
    slot->EndFetch(false, false);
    if (answered && CaptureReplyWithoutFlags(reply) == kCaptureReplyUnknownClient) {
      // The capture process forgot this client: register anew.
      bool registerNow = false;
      {
        std::lock_guard lock(m_sourceLock);
        // The state is reset only if it still describes the registration that was refused;
        // SetCaptureWindow may have replaced it during the send.
        if (m_registrationId == registrationId && m_captureWindow == window) {
          m_registrationId = 0;
          m_frameFilePath.clear();
          m_registration = m_consumers.empty() ? Registration::None : Registration::Registering;
          registerNow = !m_consumers.empty();
        }
      }
      // The lost id served all slots, so all are invalidated. Requests left in this pass find no
      // id and do the same; the new registration runs in the next pass.
      InvalidateSlots();
      if (registerNow) Wake(-1, true);
    }
    return;
  }
  // The size and quality flags of a successful reply need nothing here: a new frame size comes
  // with the frame.
  CFrameSlot::Fetch fetched;
  if (UsesChannel()) {
    fetched = slot->ReadSharedFrame(platform::GetTickCount());
  } else {
    const DibBlock dib = LoadDibFile(path);
    fetched = slot->FromDib(dib, platform::GetTickCount());
  }
  // NoNewer counts as a success: the capture process answered, and the frame published last is
  // still the newest.
  slot->EndFetch(true, fetched == CFrameSlot::Fetch::ReadFailed);
}

void CFrameSource::Unregister() {
  HWND window = 0;
  DWORD id = 0;
  {
    std::lock_guard lock(m_sourceLock);
    if (m_registration == Registration::Registered) {
      window = m_captureWindow;
      id = m_registrationId;
    }
    // A round in progress is left to the worker, which finds the consumer list empty and sets None
    // itself. If a consumer joins before that, the round simply serves it.
    if (m_registration != Registration::Registering) m_registration = Registration::None;
    m_registrationId = 0;
    m_frameFilePath.clear();
  }
  if (window == 0 || id == 0) return;
  InvalidateSlots();
  platform::PostMessage(window, WM_CAPTURE_REMOVE_CLIENT, id, 0);
}

// Slot -1 stands for no slot, and an index beyond m_requests, which is empty after Stop, is
// ignored. The flags change under the wake lock so that the worker cannot miss them between its
// test and its sleep.
void CFrameSource::Wake(int slotIndex, bool registration) {
  {
    std::lock_guard wake(m_wakeLock);
    if (registration) m_registerWanted = true;
    if (slotIndex >= 0 && static_cast<std::size_t>(slotIndex) < m_requests.size()) {
      m_requests[static_cast<std::size_t>(slotIndex)] = true;
    }
  }
  m_wake.notify_all();
}

bool CFrameSource::PauseWorker(DWORD ms) {
  std::unique_lock wake(m_wakeLock);
  // The wait returns the value of m_stopping, so true here means the pause ran its full length. A
  // Wake for a frame also signals this condition, but does not shorten the pause.
  return !m_wake.wait_for(wake, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

// Needs the source lock held. The returned reference keeps the slot alive after the lock is
// released.
CFrameSource::SlotPtr CFrameSource::SlotAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_slots.size()) return nullptr;
  return m_slots[static_cast<std::size_t>(index)];
}

// Needs the source lock held, and the pointer is good only as long as it is: adding or removing a
// consumer can move the elements.
FrameConsumer* CFrameSource::FindConsumer(DWORD id) {
  for (FrameConsumer& consumer : m_consumers) {
    if (consumer.id == id) return &consumer;
  }
  return nullptr;
}

const FrameConsumer* CFrameSource::FindConsumer(DWORD id) const {
  return const_cast<CFrameSource*>(this)->FindConsumer(id);
}

// Copies the list first so that no slot lock is taken under the source lock. Published frames stay
// in the slots; only the valid and read-failed flags are cleared.
void CFrameSource::InvalidateSlots() {
  std::vector<SlotPtr> slots;
  {
    std::lock_guard lock(m_sourceLock);
    slots = m_slots;
  }
  for (const SlotPtr& slot : slots) slot->Invalidate();
}
