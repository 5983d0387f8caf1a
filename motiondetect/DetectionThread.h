#pragma once
// CDetectionThread: the thread of one running detection profile. It owns the profile's engine
// (CMotionDetector) and runs it on posted thread messages only: the main window posts
// WM_DETECT_START, WM_DETECT_STOP and WM_DETECT_QUIT, the tick service the ticks. Queued frame
// ticks that a busy thread could not take in time make one frame step.
//
// The main window owns the object: it creates it, starts the thread (CreateThread), posts to
// it, waits for its events with short time-outs, and deletes it after the thread has ended.
// The accessors forward to the engine and may be called from the main window's thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "motiondetect/MotionDetector.h"
#include "platform/bus/Messages.h"
#include "platform/kernel/Event.h"

class CDetectionThread {
 public:
  // The engine of the profile: a 320 x 240 frame in 20 x 20 cells, match threshold 0.75,
  // mean difference 10, cell fraction 0.008. quiet: the engine shows no message boxes.
  CDetectionThread(int profileId, bool quiet, CTickService* ticks = nullptr);
  // Ends a thread that still runs (stop, quit) and waits for it; deletes the engine.
  virtual ~CDetectionThread();
  CDetectionThread(const CDetectionThread&) = delete;
  CDetectionThread& operator=(const CDetectionThread&) = delete;

  // Starts the thread at normal priority; returns once its queue takes messages. False when the
  // thread cannot be made or was started before.
  bool CreateThread();
  platform::DWORD ThreadId() const { return m_threadId; }
  // True from CreateThread until the thread has left its message loop.
  bool IsActive() const { return m_active; }
  bool PostThreadMessage(platform::UINT message, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0) const;
  // Waits for the thread's end after its exit event is set (no limit needed then).
  void Join();
  // Gives up on a thread that does not leave its loop: the thread is detached and keeps the
  // object, so that nothing it may still use is freed under it; the process's end ends both.
  static void Abandon(std::unique_ptr<CDetectionThread> thread);

  // Set once WM_DETECT_START was handled for an engine that was not running (whether or not it
  // started); set when the message loop has ended. Manual reset.
  platform::Event& StartDone() { return m_startDone; }
  platform::Event& ExitEvent() { return m_exit; }
  bool Quiet() const { return m_quiet; }
  // Kept by the main window: a stop was requested; delete the profile's logs after the end.
  bool m_stopping = false;
  bool m_deleteLogs = false;

  // Forwarded to the engine (see MotionDetector.h).
  std::string GetProfileName() const;
  int GetState() const;
  int GetMeterValue() const;
  bool IsWaitingForSource() const;
  bool IsSourceSilent() const;
  void SetPreviewWindow(platform::HWND window);
  platform::HWND GetPreviewWindow() const;
  void SetStatusWindow(platform::HWND window);
  void GetGridSize(int& columns, int& rows) const;
  platform::Image GetCurrentFrame() const;
  bool ReadCurrentFrame(const std::function<void(const platform::Image&)>& read) const;
  std::vector<std::uint32_t> GetCellMap() const;
  // Takes the id; a running thread reloads the profile on its own thread, so that the engine's
  // settings never change under a frame step.
  void SetProfileId(int id);
  int GetProfileId() const;
  int GetSource() const;

  CMotionDetector* Engine() const { return m_engine.get(); }

 private:
  void Run();
  void Handle(const platform::MSG& msg);

  std::unique_ptr<CMotionDetector> m_engine;
  CTickService* m_ticks;
  const bool m_quiet;
  platform::Event m_startDone;
  platform::Event m_exit;
  std::thread m_thread;
  std::atomic<platform::DWORD> m_threadId{0};
  std::atomic<bool> m_active{false};
};
