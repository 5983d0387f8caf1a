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

// The passes of one run; false when the quit event ended it.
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
  for (;;) {
    const DWORD result = platform::WaitForAny({&m_stop, &m_quit, &m_frameWanted}, kPassMs);
    if (result == WAIT_OBJECT_0) return true;
    if (result == WAIT_OBJECT_0 + 1) return false;
    if (result == WAIT_FAILED) {
      std::this_thread::sleep_for(pass);
      continue;
    }
    if (IdleTooLong()) return true;
    const auto started = Clock::now();
    ServeOne();
    // At most one grab per pending source per pass, also when the frame-wanted event stays
    // set because a grab keeps failing.
    const auto spent = Clock::now() - started;
    if (spent < pass) {
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(pass - spent).count();
      const DWORD pause = platform::WaitForAny({&m_stop, &m_quit}, static_cast<DWORD>(rest));
      if (pause == WAIT_OBJECT_0) return true;
      if (pause == WAIT_OBJECT_0 + 1) return false;
    }
  }
}

// True when the last request lies more than the idle limit back; otherwise resets the
// frame-wanted event when nothing is pending.
bool CCaptureDevice::IdleTooLong() {
  std::lock_guard<std::mutex> lock(m_requestLock);
  if (m_lastRequest != 0 && platform::TickDiff(platform::GetTickCount(), m_lastRequest) > kIdleLimitMs) return true;
  if (m_pending.empty()) m_frameWanted.Reset();
  return false;
}

void CCaptureDevice::ServeOne() {
  CCaptureDevice* source = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (!m_pending.empty()) source = m_pending.front();
  }
  if (GrabFrame(source) != 0 || !source) return;
  source->m_hasFrame = true;
  std::lock_guard<std::mutex> lock(m_requestLock);
  m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), source), m_pending.end());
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
