// The capture thread of a device: open, runs of capture on demand, close.
#include "capture/device/CaptureDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <pthread.h>

#include "platform/kernel/Tick.h"
#include "platform/kernel/Waitable.h"

using platform::DWORD;
using platform::WAIT_FAILED;
using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;

namespace {

// After a wait that failed: pause instead of spinning on it.
constexpr auto kFailedWaitPause = std::chrono::milliseconds(100);

}  // namespace

bool CCaptureDevice::StartThread() {
  if (!m_eventsReady || m_thread.joinable()) return false;
  m_threadEnded.Reset();
  try {
    m_thread = std::thread([this] { CaptureThreadProc(); });
  } catch (const std::system_error&) {
    return false;
  }
  char name[16];
  std::snprintf(name, sizeof name, "capture%d.%d", m_deviceNumber, m_sourceNumber);
  ::pthread_setname_np(m_thread.native_handle(), name);
  return true;
}

bool CCaptureDevice::QuitThread(DWORD timeoutMs) {
  if (!m_thread.joinable() || !m_quit.IsValid()) return true;
  m_quit.Set();
  if (m_threadEnded.Wait(timeoutMs) != WAIT_OBJECT_0) return false;
  m_thread.join();
  return true;
}

bool CCaptureDevice::Stop() {
  if (!m_thread.joinable() || m_threadState.load() == CaptureThreadState::Ended) return true;
  if (m_idle.IsSet()) return true;
  const bool locked = m_runMutex.try_lock_for(std::chrono::milliseconds(kRunMutexWaitMs));
  m_stop.Set();
  const bool stopped = m_idle.Wait(kStopWaitMs) == WAIT_OBJECT_0;
  if (locked) m_runMutex.unlock();
  return stopped;
}

void CCaptureDevice::CaptureThreadProc() {
  OpenStep();
  bool again = true;
  while (again) {
    if (!IsOwnCaptureOwner()) BeginCapture();
    again = RunCapture();
    EndCapture();
  }
  SetState(CaptureThreadState::Closing);
  CloseDevice();
  SetState(CaptureThreadState::Ended);
  m_threadEnded.Set();
}

void CCaptureDevice::OpenStep() {
  SetState(CaptureThreadState::Opening);
  CCaptureDevice* owner = CaptureOwner();
  if (owner == this) {
    OpenDevice();
    m_opened.Set();
    return;
  }
  if (!owner) return;  // nothing to open for: the thread only waits for its quit
  // A dependent opens once its owner has; the quit event ends the wait too, so that a thread
  // whose owner never opens can still be ended.
  for (;;) {
    const DWORD result = platform::WaitForAny({&owner->m_opened, &m_stop, &m_quit}, kWaitSliceMs);
    if (result == WAIT_OBJECT_0) {
      OpenDevice();
      m_opened.Set();
      return;
    }
    if (result == WAIT_OBJECT_0 + 1 || result == WAIT_OBJECT_0 + 2) return;
    if (result == WAIT_FAILED) std::this_thread::sleep_for(kFailedWaitPause);
  }
}

// One wait for a run and the run itself. False only when the quit event ended it. Every way
// out passes EndRun, so the stop and frame-wanted events never stay set into the next call.
bool CCaptureDevice::RunCapture() {
  const bool locked = m_runMutex.try_lock_for(std::chrono::milliseconds(kRunMutexWaitMs));
  m_idle.Reset();
  if (locked) m_runMutex.unlock();
  SetState(CaptureThreadState::Waiting);

  DWORD result = WAIT_TIMEOUT;
  while (result == WAIT_TIMEOUT) result = platform::WaitForAny({&m_frameWanted, &m_stop, &m_quit}, kWaitSliceMs);

  bool again = true;
  if (result == WAIT_OBJECT_0) {
    again = RunPasses();
  } else if (result == WAIT_OBJECT_0 + 2) {
    again = false;
  } else if (result == WAIT_FAILED) {
    std::this_thread::sleep_for(kFailedWaitPause);
  }
  EndRun();
  return again;
}

// The passes of one run; false when the quit event ended it. A request wakes the thread at
// once, and a source is grabbed at most once per kPassMs: a request that comes sooner after
// the last grab waits for the rest of the pass. Between requests the thread wakes every
// kIdlePassMs, to keep the device's stream flowing and to see the idle limit; a request that
// comes after such a quiet stretch first has the stream drop what it held since the last
// pass, so that its grab takes the newest frame the device has.
bool CCaptureDevice::RunPasses() {
  SetState(CaptureThreadState::Running);
  {
    // A run woken without a request (the event is named) still ends when none comes.
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (m_lastRequest == 0) m_lastRequest = platform::GetStampTick();
  }
  if (IsOwnCaptureOwner() && BeginCapture() != 0) return true;
  using Clock = std::chrono::steady_clock;
  const auto pass = std::chrono::milliseconds(kPassMs);
  auto lastPass = Clock::time_point{};
  auto lastGrab = Clock::time_point{};
  for (;;) {
    const DWORD result = platform::WaitForAny({&m_stop, &m_quit, &m_frameWanted}, kIdlePassMs);
    if (result == WAIT_OBJECT_0) return true;
    if (result == WAIT_OBJECT_0 + 1) return false;
    if (result == WAIT_FAILED) {
      std::this_thread::sleep_for(pass);
      continue;
    }
    if (IdleTooLong()) return true;
    // The rest of the pass of the last grab, also when the frame-wanted event stays set
    // because a grab keeps failing.
    const auto sinceGrab = Clock::now() - lastGrab;
    if (HasPending() && sinceGrab < pass) {
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(pass - sinceGrab).count() + 1;
      const DWORD pause = platform::WaitForAny({&m_stop, &m_quit}, static_cast<DWORD>(rest));
      if (pause == WAIT_OBJECT_0) return true;
      if (pause == WAIT_OBJECT_0 + 1) return false;
    }
    // Quiet: no pass for longer than the pacing of back-to-back grabs could explain.
    const auto started = Clock::now();
    if (ServeOne(started - lastPass > 2 * pass)) lastGrab = started;
    lastPass = Clock::now();
  }
}

bool CCaptureDevice::HasPending() {
  std::lock_guard<std::mutex> lock(m_requestLock);
  return !m_pending.empty();
}

// True when the last request lies more than the idle limit back; otherwise resets the
// frame-wanted event when nothing is pending.
bool CCaptureDevice::IdleTooLong() {
  std::lock_guard<std::mutex> lock(m_requestLock);
  if (m_lastRequest != 0 && platform::TickDiff(platform::GetTickCount(), m_lastRequest) > kIdleLimitMs) return true;
  if (m_pending.empty()) m_frameWanted.Reset();
  return false;
}

// Grabs for the first pending source, after a catch-up pass of the stream when asked; keeps
// the stream flowing when none is pending. True when a source was pending. Once the last
// pending source is served the frame-wanted event is reset here, under the request lock that
// a request takes to list its source before it sets the event: no request is missed and no
// empty pass follows the grab.
bool CCaptureDevice::ServeOne(bool catchUp) {
  CCaptureDevice* source = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (!m_pending.empty()) source = m_pending.front();
  }
  if (source && catchUp) GrabFrame(nullptr);
  if (GrabFrame(source) != 0 || !source) return source != nullptr;
  source->m_hasFrame = true;
  std::lock_guard<std::mutex> lock(m_requestLock);
  m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), source), m_pending.end());
  if (m_pending.empty()) m_frameWanted.Reset();
  return true;
}

void CCaptureDevice::EndRun() {
  if (IsOwnCaptureOwner()) {
    m_hasFrame = false;
    NotifyDependents(kDependentClearFrame);
  }
  m_frameWanted.Reset();
  m_stop.Reset();
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_lastRequest = 0;
  }
  m_idle.Set();
}
