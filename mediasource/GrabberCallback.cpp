/*
 * Hands samples from the streaming thread to a waiting thread under one mutex and condition
 * variable. A wait arms a request (release, copy, write or skip); BufferCB serves it from the
 * samples that follow, clears it and signals, and the waiter then picks up the result. A wait that
 * fails disarms its request. StreamEnded makes current and later waits fail until StreamStarted
 * resets the state.
 */
#include "mediasource/GrabberCallback.h"

#include <chrono>

#include "mediasource/DShowCapture.h"
#include "mediasource/DShowResults.h"

using platform::DWORD;
using platform::E_FAIL;
using platform::HRESULT;
using platform::S_OK;
using platform::FAILED;

HRESULT CGrabberCallback::BufferCB(double sampleTime, const platform::BYTE* data, platform::LONG length) {
  std::lock_guard lock(m_mutex);
  m_lastSampleTime = sampleTime;
  ++m_samples;
  if (m_release != 0) {
    m_copyResult = 0;
    m_release = 0;
    m_signalled = true;
    m_signal.notify_all();
  } else if (m_copyTarget != nullptr || m_writer != nullptr) {
    // With nothing usable to hand over, the request stays armed for the next sample while the
    // waiter's deadline keeps running.
    if (data == nullptr || length < 0) return S_OK;
    if (m_copyTarget != nullptr) {
      m_copyResult = m_copyTarget->CopySample(data, static_cast<DWORD>(length));
    } else {
      // Runs with the mutex held, so the waiter cannot time out and drop the writer midway.
      // WriteFrame must not call back into this object, because the mutex is not recursive.
      m_writeResult = m_writer->WriteFrame(data, static_cast<DWORD>(length));
    }
    m_copyTarget = nullptr;
    m_writer = nullptr;
    m_signalled = true;
    m_signal.notify_all();
  } else if (m_skip != 0 && sampleTime >= m_skipFrom) {
    // With a count of 3, the third sample stamped at or after m_skipFrom brings this to 0 and
    // wakes the waiter; earlier stamps pass uncounted.
    if (--m_skip == 0) {
      m_signalled = true;
      m_signal.notify_all();
    }
  }
  return S_OK;
}

// The caller must hold m_mutex. m_ended is left alone, so disarming does not revive an ended
// stream.
void CGrabberCallback::Disarm() {
  m_release = 0;
  m_copyTarget = nullptr;
  m_writer = nullptr;
  m_skip = 0;
  m_signalled = false;
}

HRESULT CGrabberCallback::Wait(std::unique_lock<std::mutex>& lock, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const bool woken = m_signal.wait_until(lock, deadline, [&] { return m_signalled || FAILED(m_ended); });
  // Tested before the wake-up result, so the end of the stream wins even over a sample already
  // signalled.
  if (FAILED(m_ended)) {
    Disarm();
    return m_ended;
  }
  if (!woken) {
    // Disarmed here, under the lock, so a sample that comes late cannot reach the buffer.
    Disarm();
    return VFW_E_TIMEOUT;
  }
  return S_OK;
}

HRESULT CGrabberCallback::WaitForSample(int releaseFlag, CDShowCapture* copyTarget, int* result, DWORD timeoutMs) {
  std::unique_lock lock(m_mutex);
  if (FAILED(m_ended)) return m_ended;
  m_release = releaseFlag;
  m_copyTarget = copyTarget;
  m_writer = nullptr;
  m_signalled = false;
  if (m_release == 0 && m_copyTarget == nullptr) return E_FAIL;  // nothing would ever signal
  const HRESULT hr = Wait(lock, timeoutMs);
  if (FAILED(hr)) return hr;
  // A request still set was not the one served: given both a release flag and a copy target,
  // BufferCB takes the release and leaves the target, which ends here.
  if (m_release != 0 || m_copyTarget != nullptr) {
    Disarm();
    return E_FAIL;
  }
  m_signalled = false;
  if (result != nullptr) *result = m_copyResult;
  return S_OK;
}

HRESULT CGrabberCallback::WaitForSample(CSampleWriter& writer, platform::LONG* result, DWORD timeoutMs) {
  std::unique_lock lock(m_mutex);
  if (FAILED(m_ended)) return m_ended;
  m_release = 0;
  m_copyTarget = nullptr;
  m_writer = &writer;
  m_signalled = false;
  const HRESULT hr = Wait(lock, timeoutMs);
  if (FAILED(hr)) return hr;
  if (m_writer != nullptr) {
    Disarm();
    return E_FAIL;
  }
  m_signalled = false;
  if (result != nullptr) *result = m_writeResult;
  return S_OK;
}

HRESULT CGrabberCallback::SkipFrames(int count, DWORD timeoutMs, double takenFrom) {
  if (count <= 0) return S_OK;
  std::unique_lock lock(m_mutex);
  if (FAILED(m_ended)) return m_ended;
  m_skip = count;
  m_skipFrom = takenFrom;
  m_signalled = false;
  const HRESULT hr = Wait(lock, timeoutMs);
  if (hr == VFW_E_TIMEOUT) return E_FAIL;
  if (FAILED(hr)) return hr;
  const bool usedUp = m_skip == 0;
  m_skip = 0;
  m_signalled = false;
  return usedUp ? S_OK : E_FAIL;
}

bool CGrabberCallback::WantsData() const {
  std::lock_guard lock(m_mutex);
  return m_copyTarget != nullptr || m_writer != nullptr;
}

void CGrabberCallback::StreamStarted() {
  std::lock_guard lock(m_mutex);
  Disarm();
  m_ended = S_OK;
  m_samples = 0;
  m_lastSampleTime = 0;
}

void CGrabberCallback::StreamEnded(HRESULT reason) {
  std::lock_guard lock(m_mutex);
  // The waits recognise an end only by a failure code, so a reason of S_OK is stored as E_FAIL.
  m_ended = FAILED(reason) ? reason : E_FAIL;
  m_signal.notify_all();
}

double CGrabberCallback::LastSampleTime() const {
  std::lock_guard lock(m_mutex);
  return m_lastSampleTime;
}

int CGrabberCallback::SampleCount() const {
  std::lock_guard lock(m_mutex);
  return m_samples;
}
