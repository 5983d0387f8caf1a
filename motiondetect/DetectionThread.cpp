/*
 * Runs one motion detection engine on a thread of its own and drives it through that thread's
 * message queue. CreateThread starts the thread and returns once the queue exists; Run then hands
 * each message to Handle, which turns it into an engine call. A quit message ends the loop, after
 * which Run stops the thread's ticks and sets the exit event that the owner waits for. The
 * accessors bypass the queue and call the engine from the caller's thread, but SetProfileId leaves
 * the reload to a running thread.
 */
#include "motiondetect/DetectionThread.h"

#include <future>

#include <pthread.h>

#include "platform/bus/Bus.h"

CDetectionThread::CDetectionThread(int profileId, bool quiet, CTickService* ticks)
    : m_engine(std::make_unique<CMotionDetector>(320, 240, 20, 20, 0.75, 10.0, 0.008, profileId, ticks)),
      m_ticks(ticks ? ticks : &ProcessTickService()),
      m_quiet(quiet) {
  m_startDone.Create("", platform::EventReset::Manual);
  m_exit.Create("", platform::EventReset::Manual);
}

CDetectionThread::~CDetectionThread() {
  // Not joinable when the thread was never started or has been joined already. Otherwise the join
  // must come before the engine is freed, because Run and Handle use the engine until the loop
  // ends.
  if (m_thread.joinable()) {
    if (m_active) {
      PostThreadMessage(WM_DETECT_STOP);
      PostThreadMessage(WM_DETECT_QUIT);
    }
    m_thread.join();
  }
  m_engine.reset();
}

bool CDetectionThread::CreateThread() {
  if (m_thread.joinable()) return false;
  // The new thread fulfils this promise only after its PeekMessage call has made the queue, so
  // id.get() below holds the caller back until posts can arrive.
  std::promise<platform::DWORD> ready;
  std::future<platform::DWORD> id = ready.get_future();
  // Set before the thread exists, so that the false which Run stores at its end cannot be
  // overwritten by a later true.
  m_active = true;
  try {
    m_thread = std::thread([this, &ready] {
      ::pthread_setname_np(::pthread_self(), "tamrel-detect");
      platform::MSG msg;
      platform::PeekMessage(&msg, 0, 0, 0, platform::PM_NOREMOVE);  // the queue, before anyone posts
      ready.set_value(platform::GetCurrentThreadId());
      Run();
    });
  } catch (const std::system_error&) {
    m_active = false;
    return false;
  }
  m_threadId = id.get();
  return true;
}

void CDetectionThread::Join() {
  if (m_thread.joinable()) m_thread.join();
}

void CDetectionThread::Abandon(std::unique_ptr<CDetectionThread> thread) {
  if (!thread) return;
  if (thread->m_thread.joinable()) thread->m_thread.detach();
  thread.release();  // owned by its thread from now on
}

bool CDetectionThread::PostThreadMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) const {
  // Still 0 until CreateThread has stored the id, so a post before that returns false.
  const platform::DWORD id = m_threadId;
  return id != 0 && platform::PostThreadMessage(id, message, wParam, lParam);
}

void CDetectionThread::Run() {
  platform::MSG msg;
  while (platform::GetMessage(&msg, 0, 0, 0) > 0) Handle(msg);
  // No tick of this thread may go on posting into a queue that is gone.
  m_ticks->KillThreadTicks(platform::GetCurrentThreadId());
  // Cleared before the exit event is set, so whoever sees the event also finds IsActive false.
  m_active = false;
  m_exit.Set();
}

void CDetectionThread::Handle(const platform::MSG& msg) {
  // Messages for a window belonging to this thread go to its window procedure; the cases below are
  // thread messages, which carry no window.
  if (msg.hwnd != 0) {
    platform::DispatchMessage(&msg);
    return;
  }
  CMotionDetector& engine = *m_engine;
  switch (msg.message) {
    case WM_DETECT_START:
      if (engine.GetState() == 2) break;  // running already: the start-done event stays clear
      engine.Start(msg.wParam != 0);
      m_startDone.Set();
      break;
    case WM_DETECT_STOP:
      if (engine.GetState() != 0) engine.Stop(msg.wParam != kStopToldByOwner);
      break;
    case WM_DETECT_QUIT:
      // After a WM_DETECT_STOP that brought the engine out of state 2, this does not stop it a
      // second time.
      if (engine.GetState() == 2) engine.Stop(msg.wParam != kStopToldByOwner);
      platform::PostQuitMessage(0);
      break;
    case WM_DETECT_RELOAD:
      engine.ReloadProfile();
      break;
    case WM_DETECT_DELAY_OVER:
      engine.OnDelayOver();
      break;
    case WM_DETECT_FRAME_TICK: {
      // Ticks that piled up while the thread was busy make one step.
      platform::MSG queued;
      // Both filter bounds are the frame tick, so other queued messages keep their place. With
      // three more ticks waiting, the loop removes them and OnFrameTick runs once instead of four
      // times.
      while (platform::PeekMessage(&queued, 0, WM_DETECT_FRAME_TICK, WM_DETECT_FRAME_TICK, platform::PM_REMOVE)) {
      }
      engine.OnFrameTick();
      break;
    }
    case WM_DETECT_LOG_TICK:
      engine.OnLogTick();
      break;
    case WM_DETECT_REARM:
      engine.Rearm();
      break;
    default:
      break;
  }
}

std::string CDetectionThread::GetProfileName() const { return m_engine ? m_engine->GetProfileName() : std::string(); }
int CDetectionThread::GetState() const { return m_engine ? m_engine->GetState() : 0; }
int CDetectionThread::GetMeterValue() const { return m_engine ? m_engine->GetMeterValue() : 0; }
bool CDetectionThread::IsWaitingForSource() const { return m_engine && m_engine->IsWaitingForSource(); }
bool CDetectionThread::IsSourceSilent() const { return m_engine && m_engine->IsSourceSilent(); }
void CDetectionThread::SetPreviewWindow(platform::HWND window) {
  if (m_engine) m_engine->SetPreviewWindow(window);
}
platform::HWND CDetectionThread::GetPreviewWindow() const { return m_engine ? m_engine->GetPreviewWindow() : 0; }
void CDetectionThread::SetStatusWindow(platform::HWND window) {
  if (m_engine) m_engine->SetStatusWindow(window);
}
void CDetectionThread::GetGridSize(int& columns, int& rows) const {
  columns = rows = 0;
  if (m_engine) m_engine->GetGridSize(columns, rows);
}
platform::Image CDetectionThread::GetCurrentFrame() const {
  return m_engine ? m_engine->GetCurrentFrame() : platform::Image();
}
bool CDetectionThread::ReadCurrentFrame(const std::function<void(const platform::Image&)>& read) const {
  return m_engine && m_engine->ReadCurrentFrame(read);
}
std::vector<std::uint32_t> CDetectionThread::GetCellMap() const {
  return m_engine ? m_engine->GetCellMap() : std::vector<std::uint32_t>();
}
void CDetectionThread::SetProfileId(int id) {
  if (!m_engine) return;
  m_engine->SetProfileId(id);
  // Without an active thread, or when the post fails, nobody would handle the reload, so the
  // caller does it here.
  if (!m_active || !PostThreadMessage(WM_DETECT_RELOAD)) m_engine->ReloadProfile();
}
int CDetectionThread::GetProfileId() const { return m_engine ? m_engine->GetProfileId() : 0; }
int CDetectionThread::GetSource() const { return m_engine ? m_engine->GetSource() : -1; }
