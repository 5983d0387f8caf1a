#pragma once
// CGrabberCallback: the sample callback of the capture graph. The graph's streaming thread
// hands it every sample (BufferCB); one waiter at a time arms it and waits for the next
// sample: to be woken (the release flag), to have the sample copied into a CDShowCapture's
// grab buffer (the copy target), to have it handed to a capture device's frame writer, or to
// let a number of samples pass (SkipFrames).
//
// Every wait is bounded by the time-out the waiter gives; when it expires the callback is
// disarmed, so a late sample never touches the waiter's buffer. A stream that ended (the
// device went away or failed) wakes the waiter at once with the reason, and fails every later
// wait until the next stream starts.

#include <condition_variable>
#include <limits>
#include <mutex>

#include "platform/base/Win32.h"

class CDShowCapture;

// Where the capture process writes a grabbed sample: its capture device's frame writer.
class CSampleWriter {
 public:
  virtual ~CSampleWriter() = default;
  // Writes one frame of `length` bytes (rows as the graph's connected format gives them) and
  // answers the writer's own result (0 success). Called on the streaming thread when the
  // grab has no grab buffer, else on the grabbing thread.
  virtual platform::LONG WriteFrame(const platform::BYTE* data, platform::DWORD length) = 0;
};

class CGrabberCallback {
 public:
  CGrabberCallback() = default;
  CGrabberCallback(const CGrabberCallback&) = delete;
  CGrabberCallback& operator=(const CGrabberCallback&) = delete;

  // One sample from the streaming thread: its time (seconds since the stream began), and its
  // RGB24 bytes, or null when the stream did not convert it (no waiter wanted data when it
  // was taken). Stores the time and counts the sample; then, in this order: with the release
  // flag set, result 0, clears it and signals; with a copy target or writer set and data
  // given, copies the sample into the target's buffer (CDShowCapture::CopySample) or writes
  // it, stores that result, disarms and signals (without data it stays armed for the next
  // sample); otherwise, when the skip counter is not 0 and the sample was taken since the
  // skip began, counts it down and signals at 0.
  // Always 0.
  platform::HRESULT BufferCB(double sampleTime, const platform::BYTE* data, platform::LONG length);

  // Arms the callback with the release flag and copy target and waits at most timeoutMs for
  // the sample. S_OK, with the stored result of the copy in *result (0 whole, 1 cut; when
  // given), once it was served; VFW_E_TIMEOUT when no sample came; the stream's end reason
  // when it ended; E_FAIL when woken without being served. Any failure disarms.
  platform::HRESULT WaitForSample(int releaseFlag, CDShowCapture* copyTarget, int* result, platform::DWORD timeoutMs);
  // The same with a frame writer as the target: *result is the writer's result.
  platform::HRESULT WaitForSample(CSampleWriter& writer, platform::LONG* result, platform::DWORD timeoutMs);
  // Lets `count` samples taken at or after the sample time `takenFrom` pass: S_OK at once for
  // 0; S_OK once the count ran out; E_FAIL (the count cleared) when it did not within
  // timeoutMs, or the stream's end reason. A sample taken earlier (still on its way when the
  // skip began, or queued by the driver) is not counted: after an input switch it shows the
  // previous camera or the switching noise.
  platform::HRESULT SkipFrames(int count, platform::DWORD timeoutMs,
                               double takenFrom = -std::numeric_limits<double>::infinity());

  // True while a waiter wants the next sample's data; the streaming thread converts a frame
  // only then.
  bool WantsData() const;

  // The stream starts: forgets an earlier end and disarms. Streaming side, before samples.
  void StreamStarted();
  // The stream ended (reason a failed HRESULT): wakes a waiter with it and fails later waits.
  void StreamEnded(platform::HRESULT reason);

  double LastSampleTime() const;
  int SampleCount() const;

 private:
  platform::HRESULT Wait(std::unique_lock<std::mutex>& lock, platform::DWORD timeoutMs);
  void Disarm();

  mutable std::mutex m_mutex;
  std::condition_variable m_signal;
  bool m_signalled = false;  // the manual-reset event
  int m_release = 0;
  CDShowCapture* m_copyTarget = nullptr;
  CSampleWriter* m_writer = nullptr;
  int m_copyResult = 0;
  platform::LONG m_writeResult = 0;
  int m_skip = 0;
  double m_skipFrom = 0;  // the sample time from which skipped samples count
  double m_lastSampleTime = 0;
  int m_samples = 0;
  platform::HRESULT m_ended = platform::S_OK;
};
