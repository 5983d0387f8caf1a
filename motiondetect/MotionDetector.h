#pragma once
// CMotionDetector: the engine of one detection profile. Its detection thread (DetectionThread.h)
// calls it on thread messages only: start, stop, a frame step every 250 ms, a log step every
// "Frame Rate" seconds while an event wants pictures, the end of the start delay and the
// re-arming of responses. It reports its state to the main program with WM_TAMREL_SET_STATUS
// (at most one evaluation a second), hands frames to its two event recorders and starts the
// response program "QuorResp" with "/run <response id> <mask>": mask -7 (sound and program) at
// a detection, 6 (e-mail and FTP) once the event's picture exists.
//
// Threads: everything runs on the detection thread except the members marked "any thread",
// which the user interface calls: they take the settings lock or the grid lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/SilentSource.h"
#include "motiondetect/EventRecorder.h"
#include "motiondetect/FrameAcquisition.h"
#include "motiondetect/MotDetProfile.h"
#include "motiondetect/MotionGrid.h"
#include "motiondetect/TickService.h"
#include "platform/base/Win32.h"
#include "platform/imaging/Image.h"

// The thread messages of a detection thread (wParam and lParam 0 unless said).
inline constexpr platform::UINT WM_DETECT_START = 0x590;  // wParam: quiet flag
inline constexpr platform::UINT WM_DETECT_STOP = 0x591;  // wParam: kStopToldByOwner or 0
inline constexpr platform::UINT WM_DETECT_QUIT = 0x592;  // wParam: as for WM_DETECT_STOP
// The stop is not reported by the engine: its owner says that the profile stopped once the
// thread and the profile's recorders are gone, when nothing writes into the profile's log folder
// any more (the main program deletes that folder on that word).
inline constexpr platform::WPARAM kStopToldByOwner = 1;
inline constexpr platform::UINT WM_DETECT_RELOAD = 0x593;  // reload the profile (SetProfileId)
inline constexpr platform::UINT WM_DETECT_DELAY_OVER = 0x5AF;
inline constexpr platform::UINT WM_DETECT_FRAME_TICK = 0x5B0;
inline constexpr platform::UINT WM_DETECT_LOG_TICK = 0x5B1;
inline constexpr platform::UINT WM_DETECT_REARM = 0x5B2;

// Response action masks given to QuorResp.
inline constexpr int kMaskAtDetection = -7;  // every action but e-mail and FTP
inline constexpr int kMaskWithPicture = 6;   // e-mail and FTP

// Message boxes of the engine: (text, caption, MB_* flags) -> the answer. The program installs
// the framework's message box; without one (tests, or before) nothing is shown and 1 answered.
using DetectorMessageSink = std::function<int(const std::string& text, const std::string& caption, platform::UINT flags)>;
void SetDetectorMessageSink(DetectorMessageSink sink);

class CMotionDetector {
 public:
  struct Timings {
    platform::DWORD frameTickMs = 250;
    platform::DWORD rearmMs = 20000;  // responses wait this long after one started
    platform::DWORD reportSpanMs = 1000;  // status evaluations at most this often
    platform::DWORD sourceWaitTickMs = 1000;  // the frame tick while the source is not running
    platform::DWORD silentSourceMs = kSilentSourceMs;  // no new frame this long: the source is silent
  };

  // The engine of profile `profileId` on a frame of width x height in columns x rows cells.
  // Makes the profile's folder "webcast/motdet/profile<id>" of the install folder, its two
  // recorders, and loads the profile. `ticks`: the tick service (the process's by default).
  CMotionDetector(int width, int height, int columns, int rows, double matchThreshold,
                  double meanDifferenceThreshold, double cellFraction, int profileId, CTickService* ticks = nullptr);
  ~CMotionDetector();
  CMotionDetector(const CMotionDetector&) = delete;
  CMotionDetector& operator=(const CMotionDetector&) = delete;

  void SetTimings(const Timings& timings) { m_timings = timings; }
  CFrameAcquisition& Acquisition() { return m_acquisition; }

  // Thread-message handlers (detection thread).
  bool Start(bool quiet);
  void Stop(bool notify);
  void OnFrameTick();
  void OnLogTick();
  void OnDelayOver();
  void Rearm();
  void ReloadProfile();

  // Any thread.
  std::string GetProfileName() const;
  int GetState() const;
  int GetMeterValue() const;
  // Running, but the source's capture program is gone: no frames until the source is started
  // again, which the engine looks for once a second.
  bool IsWaitingForSource() const { return m_waitingForSource; }
  // Running and reading frames, but the source's capture program has given no new frame for
  // Timings::silentSourceMs (a camera that stalled or went away): the last frame is not live.
  // Cleared by the next frame.
  bool IsSourceSilent() const { return m_sourceSilent; }
  void SetPreviewWindow(platform::HWND window) { m_previewWindow = window; }
  platform::HWND GetPreviewWindow() const { return m_previewWindow; }
  void SetStatusWindow(platform::HWND window) { m_statusWindow = window; }
  platform::HWND GetStatusWindow() const { return m_statusWindow; }
  void GetGridSize(int& columns, int& rows) const;
  // A copy of the frame read last, made under the grid lock; empty before the first frame.
  platform::Image GetCurrentFrame() const;
  // Hands the frame read last to `read` under the grid lock (no copy); false before the first.
  bool ReadCurrentFrame(const std::function<void(const platform::Image&)>& read) const;
  // One code per cell, row by row: 1 inactive, 2 active and changed in the last comparison,
  // 0 active and unchanged.
  std::vector<std::uint32_t> GetCellMap() const;
  // Sets the profile id; the detection thread reloads the profile (WM_DETECT_RELOAD) when it
  // runs, else the caller's thread does.
  void SetProfileId(int id);
  int GetProfileId() const;
  // "Source" as loaded: device in the high word, input from 0 in the low word; -1 for none.
  int GetSource() const;

  // Detection thread.
  void SetName(const std::string& name);
  void ReportStatus(int value);
  void LaunchResponse(int severity, bool picture);
  void PictureResponse(int severity, const std::string& picturePath);
  int ShowMessage(const std::string& text, const std::string& caption, platform::UINT flags) const;

  const std::string& ProfileFolder() const { return m_profileFolder; }
  CEventRecorder& LogRecorder() { return *m_logRecorder; }
  CEventRecorder& WebRecorder() { return *m_webRecorder; }
  const CMotionGrid& Grid() const { return m_grid; }
  bool IsArmed() const { return m_armed; }
  bool IsDelaying() const { return m_delaying; }

 private:
  void ApplyProfile(bool loaded);
  // Adapts the grid to a new frame size; stops the engine when its memory cannot be had.
  bool ResizeEngine(int width, int height);
  void PostStatus(platform::WPARAM word) const;
  void PostFrameNotice() const;
  // The source's capture program is gone: the profile stays running and waits for it.
  void WaitForSource();
  // While waiting: starts again once the main program knows a capture window for the device.
  void LookForSource();
  // A frame tick that read no new frame: past silentSourceMs since the last one, the source is
  // silent and the preview window is told so on every such tick.
  void NoteNoFrame();
  platform::DWORD ThreadId() const { return m_threadId; }

  CTickService* m_ticks;
  Timings m_timings;
  CMotionGrid m_grid;
  CFrameAcquisition m_acquisition;
  std::unique_ptr<CEventRecorder> m_logRecorder;
  std::unique_ptr<CEventRecorder> m_webRecorder;

  mutable std::mutex m_settingsLock;  // profile id, name, settings, state, level value, reports
  int m_profileId;
  std::string m_name;
  MotDetProfile m_profile;
  int m_state = 0;  // 0 stopped, 2 running
  int m_lastValue = 0;
  bool m_reported = false;
  platform::DWORD m_lastReportTime = 0;
  int m_lastReportCode = -1;

  std::string m_profileFolder;
  std::string m_pagePath;
  std::atomic<platform::HWND> m_previewWindow{0};
  std::atomic<platform::HWND> m_statusWindow{0};
  std::atomic<platform::DWORD> m_threadId{0};
  bool m_quiet = false;
  bool m_delaying = false;
  platform::DWORD m_delayStart = 0;
  platform::DWORD m_delayEnd = 0;
  bool m_armed = true;
  int m_lastLaunchedLevel = 0;
  int m_device = -1;
  int m_input = 0;
  std::atomic<int> m_currentSlot{-1};  // the ring slot of the frame read last (-1: none to show)
  std::atomic<bool> m_waitingForSource{false};
  std::atomic<bool> m_sourceSilent{false};
  platform::DWORD m_lastFrameTick = 0;  // when a new frame was read last (or reading began)
  bool m_connectFailed = false;  // the last start found no capture window or was not taken
};
