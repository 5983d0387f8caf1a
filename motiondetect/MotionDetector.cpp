#include "motiondetect/MotionDetector.h"

#include <cmath>
#include <filesystem>
#include <mutex>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "common/SuiteMessages.h"
#include "motiondetect/Dejitter.h"
#include "motiondetect/DetectorMessages.h"
#include "motiondetect/DetectorStrings.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/MotionLevel.h"
#include "motiondetect/QueryCaptureWindow.h"
#include "motiondetect/ResponseKeys.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "platform/ui/UiConstants.h"

namespace {

using platform::DWORD;

std::mutex g_sinkLock;
DetectorMessageSink g_sink;

}  // namespace

void SetDetectorMessageSink(DetectorMessageSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkLock);
  g_sink = std::move(sink);
}

CMotionDetector::CMotionDetector(int width, int height, int columns, int rows, double matchThreshold,
                                 double meanDifferenceThreshold, double cellFraction, int profileId,
                                 CTickService* ticks)
    : m_ticks(ticks ? ticks : &ProcessTickService()),
      m_grid(width, height, columns, rows, matchThreshold, meanDifferenceThreshold, cellFraction),
      m_profileId(profileId),
      m_name(kNoProfileName) {
  m_grid.BuildGrid();
  m_profileFolder = InstallPaths::Join(g_installDir, "webcast\\motdet\\profile" + std::to_string(profileId));
  std::error_code ignored;
  std::filesystem::create_directories(m_profileFolder, ignored);
  m_pagePath = m_profileFolder + "/index.html";
  m_logRecorder = std::make_unique<CEventRecorder>(profileId, m_name, m_pagePath, RecorderKind::Log);
  m_webRecorder = std::make_unique<CEventRecorder>(profileId, m_name, m_pagePath, RecorderKind::Web);
  m_grid.SetRingIndex(0);
  m_grid.AllocateRing();
  m_logRecorder->SetFrameRing(&m_grid.RingImage(0), CMotionGrid::kRingSize);
  m_webRecorder->SetFrameRing(&m_grid.RingImage(0), CMotionGrid::kRingSize);
  ReloadProfile();
}

CMotionDetector::~CMotionDetector() {
  // The recorders go first: their workers may still read the ring.
  m_logRecorder.reset();
  m_webRecorder.reset();
}

int CMotionDetector::ShowMessage(const std::string& text, const std::string& caption, platform::UINT flags) const {
  // Nothing is shown for the starts of a profile that waits for its source.
  if (m_quiet || m_waitingForSource) return 1;
  DetectorMessageSink sink;
  {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    sink = g_sink;
  }
  return sink ? sink(text, caption, flags) : 1;
}

void CMotionDetector::ReloadProfile() {
  MotDetProfile profile;
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    profile = m_profile;  // the clip length and the mask stay when the key lacks them
  }
  const int id = GetProfileId();
  LoadProfile(id, profile);
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_profile = profile;
  }
  SetName(profile.name);
  m_grid.SetRegion(static_cast<RegionType>(profile.roiType), profile.mask);
  m_grid.SetSensitivity(profile.slider);
  m_grid.SetDejitter(profile.dejitter);
  for (int level = 1; level <= 3; ++level) {
    const bool on = profile.logLevels[static_cast<std::size_t>(level - 1)];
    m_logRecorder->SetLevelEnabled(level, on);
    m_webRecorder->SetLevelEnabled(level, on);
  }
  m_logRecorder->SetClipLength(profile.clipLength);
  m_logRecorder->SetLogLimits(profile.LogSizeLimitBytes(), profile.LogAgeLimitSeconds());
  m_logRecorder->ReconcileLog();
  m_grid.FreeGrid();
  m_grid.BuildGrid();
}

void CMotionDetector::SetName(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    if (name == m_name) return;
    m_name = name;
  }
  m_logRecorder->SetName(name);
  m_webRecorder->SetName(name);
}

bool CMotionDetector::Start(bool quiet) {
  m_threadId = platform::GetCurrentThreadId();
  m_quiet = quiet;
  int delay = 0;
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    delay = m_profile.delay;  // the delay of the profile as loaded before this start
    if (delay != 0) {
      m_delaying = true;
      m_delayStart = platform::GetTickCount();
      m_delayEnd = m_delayStart + static_cast<DWORD>(delay) * 1000;
    }
  }
  if (delay != 0) m_ticks->SetTick(ThreadId(), static_cast<DWORD>(delay) * 1000, WM_DETECT_DELAY_OVER);
  ReloadProfile();

  std::optional<ProfileSource> source;
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    source = m_profile.Source();
  }
  if (!source) return false;  // no source: nothing to watch
  m_device = source->device;
  m_input = source->input;
  m_connectFailed = false;
  m_logRecorder->SetSource(m_device, m_input);
  // The audio device registers but never delivers a frame: a profile on it would only seem to run.
  if (m_device == kAudioDevice) {
    ShowMessage(kAudioSourceText, kAudioSourceCaption, platform::MB_OK | platform::MB_ICONSTOP);
    return false;
  }
  switch (m_acquisition.Connect(m_device, m_input)) {
    case CFrameAcquisition::ConnectResult::Connected:
      break;
    case CFrameAcquisition::ConnectResult::RegisterTimedOut:
      m_connectFailed = true;
      ShowMessage(kUnableToConnectText, kTimeoutCaption, platform::MB_OK | platform::MB_ICONSTOP);
      return false;
    default:
      m_connectFailed = true;
      return false;
  }
  m_waitingForSource = false;
  m_sourceSilent = false;
  m_lastFrameTick = platform::GetTickCount();
  m_acquisition.ResetFrameStamp();
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_state = 2;
  }
  m_grid.SetFillCounter(CMotionGrid::kRingSize);
  // A start is a fresh start: responses held back before a stop, or before a re-registration,
  // are armed again.
  m_armed = true;
  m_lastLaunchedLevel = 0;
  ReportStatus(0);
  PostStatus(MakeStatusWord(StatusState::Running, StatusKind::MotionProfile));
  m_ticks->SetTick(ThreadId(), m_timings.frameTickMs, WM_DETECT_FRAME_TICK);
  m_ticks->KillTick(ThreadId(), WM_DETECT_LOG_TICK);
  m_ticks->KillTick(ThreadId(), WM_DETECT_REARM);
  return true;
}

void CMotionDetector::Stop(bool notify) {
  m_ticks->KillTick(ThreadId(), WM_DETECT_FRAME_TICK);
  m_ticks->KillTick(ThreadId(), WM_DETECT_LOG_TICK);
  m_ticks->KillTick(ThreadId(), WM_DETECT_REARM);
  m_acquisition.Disconnect();
  m_waitingForSource = false;
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_state = 0;
  }
  ReportStatus(0);
  if (notify) PostStatus(MakeStatusWord(StatusState::Stopped, StatusKind::MotionProfile));
  if (m_logRecorder->CheckEnd(true) && m_logRecorder->TakePictureWritten()) {
    PictureResponse(SeverityOfLevel(m_logRecorder->Peak()), m_logRecorder->EventPath());
  }
  m_webRecorder->CheckEnd(true);
}

bool CMotionDetector::ResizeEngine(int width, int height) {
  if (m_grid.Resize(width, height)) return true;
  if (m_grid.RingImage(0).Empty()) {
    Stop(true);
    ShowMessage(kNoMemoryText, kAllocationCaption, platform::MB_OK | platform::MB_ICONSTOP);
  }
  return false;  // a size the grid cannot take costs the frame
}

void CMotionDetector::OnFrameTick() {
  if (m_waitingForSource) {
    if (GetState() != 0) LookForSource();
    return;
  }
  if (!m_acquisition.IsConnected() || GetState() == 0) return;
  switch (m_acquisition.RequestFrame()) {
    case CFrameAcquisition::RequestResult::Ready:
      break;
    case CFrameAcquisition::RequestResult::NoFrame:
      NoteNoFrame();
      return;
    case CFrameAcquisition::RequestResult::Lost:
      m_acquisition.Forget();
      WaitForSource();
      return;
    case CFrameAcquisition::RequestResult::Reregister:
      Stop(false);
      if (Start(m_quiet)) return;
      // A capture process that went away meanwhile, or does not take the client, is waited for;
      // a profile that cannot run any more says that it stopped.
      if (m_connectFailed) {
        WaitForSource();
      } else {
        PostStatus(MakeStatusWord(StatusState::Stopped, StatusKind::MotionProfile));
      }
      return;
  }
  if (m_delaying) {
    NoteNoFrame();
    return;  // asked for, not read
  }
  auto resize = [this](int width, int height) { return ResizeEngine(width, height); };
  const bool read = m_device < 10 ? m_acquisition.ReadFrameFile(m_grid, resize)
                                  : m_acquisition.ReadChannelFrame(m_grid, resize);
  if (GetState() == 0) return;
  if (!read) {
    NoteNoFrame();
    return;
  }
  m_lastFrameTick = platform::GetTickCount();
  m_sourceSilent = false;

  const int index = m_grid.RingIndex();
  const int previous = (index + 3) % CMotionGrid::kRingSize;
  m_currentSlot = index;
  if (m_grid.FillCounter() == 0 && m_grid.Dejitter()) {
    auto lock = m_grid.LockGrid();
    DejitterFrame(m_grid.RingImage(index), m_grid.RingImage(previous));
  }
  // The window is told of the frame once it is dejittered and compared: its read of the frame
  // and the cells then finds the grid lock free instead of waiting for the comparison to end,
  // and the cells it shows are this frame's.
  if (m_grid.FillCounter() > 0) {
    PostFrameNotice();
    m_grid.SetRingIndex(index + 1);
    m_grid.SetFillCounter(m_grid.FillCounter() - 1);
    return;
  }
  const int value = m_grid.CompareFrames(m_grid.RingImage(index), m_grid.RingImage(previous));
  PostFrameNotice();
  ReportStatus(value);

  int frameRate = 0;
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    frameRate = m_profile.frameRate;
  }
  const int result = m_logRecorder->AddFrame(index, value, frameRate == 0);
  m_webRecorder->AddFrame(index, value, frameRate == 0, m_logRecorder->FrameTime(index));
  if (result == 0) {
    if (frameRate != 0) m_ticks->SetTick(ThreadId(), static_cast<DWORD>(frameRate) * 1000, WM_DETECT_LOG_TICK);
  } else if (m_logRecorder->TakePictureWritten()) {
    PictureResponse(SeverityOfLevel(m_logRecorder->Peak()), m_logRecorder->EventPath());
  }
  if (value >= 1 && value <= 24) LaunchResponse(SeverityOfLevel(value), false);
  m_grid.SetRingIndex(index + 1);
}

void CMotionDetector::WaitForSource() {
  m_waitingForSource = true;
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_state = 2;
  }
  m_currentSlot = -1;  // the last frame is not shown as if it were live
  ReportStatus(0);
  // Slow ticks while waiting: one question to the main program a second.
  m_ticks->SetTick(ThreadId(), m_timings.sourceWaitTickMs, WM_DETECT_FRAME_TICK);
  PostFrameNotice();
}

void CMotionDetector::NoteNoFrame() {
  const DWORD now = platform::GetTickCount();
  // No frame is read during the start delay: the silence of the source counts from its end.
  if (m_delaying) m_lastFrameTick = now;
  if (!m_sourceSilent) {
    if (!platform::TickElapsed(now, m_lastFrameTick, m_timings.silentSourceMs)) return;
    m_sourceSilent = true;
  }
  // Also tells a window that was shown meanwhile that there is no picture.
  PostFrameNotice();
}

void CMotionDetector::LookForSource() {
  // Also tells a window that was shown meanwhile that there is no picture.
  PostFrameNotice();
  if (QueryCaptureWindow(m_device, 1, m_acquisition.GetTimings().queryTimeoutMs) == 0) return;
  // A fresh start: the ring fills anew, responses are armed, frames are asked for every tick.
  // A capture process that does not take the client yet is looked for again on the next tick.
  Start(m_quiet);
}

void CMotionDetector::OnLogTick() {
  const int slot = (m_grid.RingIndex() + 3) % CMotionGrid::kRingSize;
  int value = 0;
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    value = m_lastValue;
  }
  const int result = m_logRecorder->AddFrame(slot, value, true);
  m_webRecorder->AddFrame(slot, value, true, m_logRecorder->FrameTime(slot));
  if (result == 2) m_ticks->KillTick(ThreadId(), WM_DETECT_LOG_TICK);
}

void CMotionDetector::OnDelayOver() {
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_delaying = false;
  }
  m_ticks->KillTick(ThreadId(), WM_DETECT_DELAY_OVER);
}

void CMotionDetector::Rearm() {
  m_armed = true;
  m_lastLaunchedLevel = 0;
  m_ticks->KillTick(ThreadId(), WM_DETECT_REARM);
}

void CMotionDetector::PostStatus(platform::WPARAM word) const {
  const platform::HWND window = m_statusWindow;
  if (window != 0) platform::PostMessage(window, WM_TAMREL_SET_STATUS, word, GetProfileId());
}

void CMotionDetector::PostFrameNotice() const {
  const platform::HWND window = m_previewWindow;
  if (window != 0) platform::PostMessage(window, WM_MOTDET_NEW_FRAME, 0, 0);
}

void CMotionDetector::ReportStatus(int value) {
  const StatusState state = value != 0 ? StatusState::Active : StatusState::Running;
  const int code = static_cast<int>(state);
  const DWORD now = platform::GetTickCount();
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_lastValue = value;
  // One evaluation a second: a change shorter than that may never reach the main program.
  if (m_reported && !platform::TickElapsed(now, m_lastReportTime, m_timings.reportSpanMs)) return;
  m_reported = true;
  m_lastReportTime = now;
  if (code == m_lastReportCode) return;
  m_lastReportCode = code;
  const platform::HWND window = m_statusWindow;
  if (window != 0) {
    platform::PostMessage(window, WM_TAMREL_SET_STATUS, MakeStatusWord(state, StatusKind::MotionProfile), m_profileId);
  }
}

void CMotionDetector::LaunchResponse(int severity, bool picture) {
  if (!m_armed && severity <= m_lastLaunchedLevel && !picture) return;
  if (severity < 1 || severity > 3) return;
  int response = -1;
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    response = m_profile.responses[static_cast<std::size_t>(severity - 1)];
  }
  // A level without a response costs no settings read: this runs on every frame with motion.
  if (response == -1) return;
  char installDir[kProductStringMax];
  if (!GetProductKey() || !ReadProductString(nullptr, "Installed Dir", nullptr, installDir, sizeof installDir)) return;
  const std::string commandLine = platform::BuildCommandLine(
      {InstallPaths::SiblingProgram(installDir, "QuorResp"), "/run", std::to_string(response),
       std::to_string(picture ? kMaskWithPicture : kMaskAtDetection)});
  platform::Process process;
  if (process.Start(platform::SplitCommandLine(commandLine)) != platform::ERROR_SUCCESS) return;
  process.Close();  // never waited for; the process module reaps it
  m_lastLaunchedLevel = severity;
  m_armed = false;
  m_ticks->KillTick(ThreadId(), WM_DETECT_REARM);
  m_ticks->SetTick(ThreadId(), m_timings.rearmMs, WM_DETECT_REARM);
}

void CMotionDetector::PictureResponse(int severity, const std::string& picturePath) {
  if (severity < 1 || severity > 3) return;
  int response = -1;
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    response = m_profile.responses[static_cast<std::size_t>(severity - 1)];
  }
  if (response == -1) return;
  {
    // Under the response program's key mutex, and only into a key that still exists: a response
    // profile deleted meanwhile is not brought back half-made.
    CResponseKey key;
    if (!key.Open(response)) return;
    // QuorResp attaches or uploads the file these name.
    key.Key().SetString("E-mail File", picturePath.c_str());
    key.Key().SetString("FTP File", picturePath.c_str());
  }
  LaunchResponse(severity, true);
}

std::string CMotionDetector::GetProfileName() const {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  return m_name;
}

int CMotionDetector::GetState() const {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  return m_state;
}

int CMotionDetector::GetMeterValue() const {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  if (!m_delaying) return m_lastValue;
  const double span = static_cast<double>(platform::TickDiff(m_delayEnd, m_delayStart));
  if (span == 0) return 0;
  const double done = static_cast<double>(platform::TickDiff(platform::GetTickCount(), m_delayStart));
  return static_cast<int>(std::lround(-65536.0 * done / span));
}

void CMotionDetector::GetGridSize(int& columns, int& rows) const {
  auto lock = m_grid.LockGrid();
  columns = m_grid.Columns();
  rows = m_grid.Rows();
}

platform::Image CMotionDetector::GetCurrentFrame() const {
  platform::Image copy;
  const int slot = m_currentSlot;
  if (slot >= 0) m_grid.CopyRingImage(slot, copy);
  return copy;
}

bool CMotionDetector::ReadCurrentFrame(const std::function<void(const platform::Image&)>& read) const {
  const int slot = m_currentSlot;
  return slot >= 0 && m_grid.ReadRingImage(slot, read);
}

std::vector<std::uint32_t> CMotionDetector::GetCellMap() const {
  const CellLayout layout = m_grid.LayoutCopy();
  const std::vector<std::uint8_t> changed = m_grid.ChangeMapCopy();
  std::vector<std::uint32_t> codes(layout.active.size(), 0);
  if (changed.size() != layout.active.size()) return codes;
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = !layout.active[i] ? 1 : changed[i] ? 2 : 0;
  return codes;
}

void CMotionDetector::SetProfileId(int id) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_profileId = id;
}

int CMotionDetector::GetProfileId() const {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  return m_profileId;
}

int CMotionDetector::GetSource() const {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  const std::optional<ProfileSource> source = m_profile.Source();
  if (!source) return -1;
  return static_cast<int>((static_cast<DWORD>(source->device) << 16) | static_cast<DWORD>(source->input & 0xFFFF));
}
