// The event recorder's state machine: events, thumbnails, the sheet and the event's end.
// The files it writes beside the sheet (pages, pictures, clips, log records) are in
// EventRecorderFiles.cpp.
#include "motiondetect/EventRecorder.h"

#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include "motiondetect/CaptionStrip.h"
#include "motiondetect/Dejitter.h"
#include "motiondetect/EventLog.h"
#include "motiondetect/EventRecorderInternal.h"
#include "motiondetect/FileReplace.h"
#include "motiondetect/JpegEncoder.h"
#include "motiondetect/MotionLevel.h"
#include "motiondetect/MotionLogPruning.h"
#include "platform/imaging/Resize.h"

// Takes one motion event at a time from idle (0) through collecting (1) to sheet complete (2) and
// back to idle. AddFrame drives this: it stores the frame's time and level by ring slot, starts an
// event through StartEvent, fills the sheet through AddThumbnail and hands over to CompleteSheet
// and later CheckEnd. The event's peak decides whether it is kept. SetFrameRing has to come before
// the first AddFrame, which otherwise returns 2 and stores nothing. Workers share the sheet under
// the picture lock and the log under the log lock.
CEventRecorder::CEventRecorder(int profileId, const std::string& name, const std::string& pagePath,
                               RecorderKind kind)
    : m_kind(kind), m_profileId(profileId), m_name(name), m_now([] { return std::time(nullptr); }) {
  for (auto& level : m_levelEnabled) level = false;
  m_nextAgeCheck = FirstAgeCheck();
  if (m_kind == RecorderKind::Log) {
    m_sheet.Create(kSheetWidth, kSheetHeight, 3);
    m_thumbnail.Create(kThumbWidth, kThumbHeight, 3);
    m_caption.Create(kCaptionWidth, kCaptionHeight, 3);
  }
  if (!pagePath.empty()) {
    m_pagePath = pagePath;
    // Set before SetName, which writes into this folder.
    m_folder = std::filesystem::path(pagePath).parent_path().string();
    SetName(name);
  }
}

CEventRecorder::~CEventRecorder() {
  {
    std::lock_guard<std::mutex> log(m_logLock);
    // Set under the log lock, so a PruneLog already at work finishes first and a later one sees
    // the flag and returns.
    m_stopping = true;
  }
  // A sheet being written is finished first.
  { std::lock_guard<std::mutex> picture(m_pictureLock); }
  {
    std::lock_guard<std::mutex> clips(m_clipsLock);
    for (const std::weak_ptr<ClipJob>& weak : m_clips) {
      if (std::shared_ptr<ClipJob> job = weak.lock()) {
        std::lock_guard<std::mutex> lock(job->mutex);
        // Only an undecided clip is abandoned; one already marked End or Discard still gets its
        // end record or its deletion.
        if (job->outcome == ClipJob::Outcome::Running) job->outcome = ClipJob::Outcome::Abandon;
        job->stop.Set();
      }
    }
  }
  // The watchers stop their clip recorders and write the end records they were given.
  m_workers.JoinAll();
  // Comes after the join, so the close record follows the end records the watchers wrote.
  if (m_kind == RecorderKind::Log && m_profileId > 0 && !m_folder.empty()) {
    std::lock_guard<std::mutex> log(m_logLock);
    AppendEventLog(m_profileId, m_folder, MakeEventLogMark(kEventLogClosed, static_cast<std::uint32_t>(Now())));
  }
}

void CEventRecorder::SetFrameRing(const platform::Image* frames, int count) {
  m_ring = frames;
  // A null ring or a negative count gives zero slots, and AddFrame then rejects any index.
  const int n = frames ? std::max(count, 0) : 0;
  m_frameTimes.assign(static_cast<std::size_t>(n), Now());
  m_frameLevels.assign(static_cast<std::size_t>(n), 0);
}

void CEventRecorder::SetName(const std::string& name) {
  if (m_pagePath.empty()) return;
  m_name = name;
  // A file that cannot be written is skipped; the profile goes on.
  WriteFileReplacing(m_folder + "/desc.txt", name.data(), name.size());
  if (m_kind == RecorderKind::Log && m_profileId > 0) {
    std::lock_guard<std::mutex> log(m_logLock);
    AppendEventLog(m_profileId, m_folder, MakeEventLogMark(kEventLogOpened, static_cast<std::uint32_t>(Now())));
  }
}

void CEventRecorder::SetLevelEnabled(int level, bool enabled) {
  if (level >= 1 && level <= 3) m_levelEnabled[static_cast<std::size_t>(level)] = enabled;
}

void CEventRecorder::SetLogLimits(std::int64_t sizeBytes, std::int64_t ageSeconds) {
  // PruneLog reads both limits on a worker under this lock.
  std::lock_guard<std::mutex> log(m_logLock);
  m_sizeLimit = sizeBytes;
  m_ageLimit = ageSeconds;
}

std::int64_t CEventRecorder::UsedBytes() const {
  std::lock_guard<std::mutex> log(m_logLock);
  return m_usedBytes;
}

std::time_t CEventRecorder::FrameTime(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_frameTimes.size()) return 0;
  return m_frameTimes[static_cast<std::size_t>(index)];
}

int CEventRecorder::EventLevel() const { return SeverityOfLevel(m_peak); }

bool CEventRecorder::LevelEnabled(int level) const {
  return level >= 1 && level <= 3 && m_levelEnabled[static_cast<std::size_t>(level)];
}

int CEventRecorder::AddFrame(int index, int value, bool takeThumbnail, std::time_t time) {
  if (!m_ring || index < 0 || static_cast<std::size_t>(index) >= m_frameTimes.size()) return 2;
  const std::time_t t = time == -1 ? Now() : time;
  // Stored before the state is looked at, because StartEvent and AddThumbnail read the time and
  // level back from the slot.
  m_frameTimes[static_cast<std::size_t>(index)] = t;
  m_frameLevels[static_cast<std::size_t>(index)] = value;

  const int state = m_state.load();
  if (state == 0) {
    if (value == 0) return 2;
    StartEvent(index);
    return 0;
  }
  // Frames that may not become thumbnails still prolong the event, though their level does not
  // enter the peak.
  if (value != 0) m_lastMotion = t;
  if (state == 2 && value == 0) {
    CheckEnd(false);
    return 2;
  }
  if (!takeThumbnail) return m_remaining > 0 ? 1 : 2;
  if (m_remaining <= 0) {
    m_state = 2;
    return 2;
  }
  // With 12 left the next thumbnail is number 4, just after the ring's row; with 1 left it is
  // number 15.
  AddThumbnail(kThumbnails - m_remaining, index);
  m_peak = std::max(m_peak, m_frameLevels[static_cast<std::size_t>(index)]);
  if (--m_remaining == 0) CompleteSheet();
  return m_remaining > 0 ? 1 : 2;
}

void CEventRecorder::AddThumbnail(int k, int index) {
  // Only the Log recorder's sheet is ever written; the Web recorder keeps the count and peak.
  if (m_kind != RecorderKind::Log || m_sheet.Empty()) return;
  const platform::Image& frame = m_ring[index];
  // Thumbnail 6 lands in column 2, row 1, at x = 282 and y = 119.
  const int x = kCellStepX * (k % 4);
  const int y = kCellStepY * (k / 4);
  std::lock_guard<std::mutex> picture(m_pictureLock);
  if (!frame.Empty()) platform::Resize(frame.View(), m_thumbnail.View(), platform::Interpolation::Nearest);
  DrawCaptionStrip(m_caption, m_frameTimes[static_cast<std::size_t>(index)],
                   m_frameLevels[static_cast<std::size_t>(index)]);
  PasteImage(m_caption, m_sheet, x, y);
  // The thumbnail covers the caption's last row.
  PasteImage(m_thumbnail, m_sheet, x, y + kCaptionHeight - 1);
}

void CEventRecorder::StartEvent(int index) {
  const int count = static_cast<int>(m_frameTimes.size());
  {
    std::lock_guard<std::mutex> picture(m_pictureLock);
    // Cells that are never filled stay black: the left of row 0 when the ring has fewer than four
    // frames, or the tail when a forced end cuts the event short.
    for (int y = 0; y < m_sheet.Height(); ++y) std::fill_n(m_sheet.Row(y), m_sheet.Stride(), std::uint8_t{0});
  }
  const std::time_t t = m_frameTimes[static_cast<std::size_t>(index)];
  m_event = std::make_shared<EventContext>();
  m_event->start = t;
  m_event->base = m_folder + "/" + EventStamp(t);
  m_eventPath = m_event->base + (m_kind == RecorderKind::Log ? ".jpg" : ".html");
  m_pictureWritten = false;
  m_peak = 0;
  // Row 0: the ring frames up to and including the first one, oldest at the left.
  for (int k = 0; k < 4 && k < count; ++k) {
    // With 10 slots and index 1, k = 0 to 3 takes slots 1, 0, 9 and 8 into cells 3, 2, 1 and 0.
    // Adding count keeps the dividend from going negative.
    const int j = (count - k + index) % count;
    AddThumbnail(3 - k, j);
    m_peak = std::max(m_peak, m_frameLevels[static_cast<std::size_t>(j)]);
  }
  // Twelve later frames are awaited even if a short ring filled fewer than four cells.
  m_remaining = kThumbnails - 4;
  m_lastMotion = t;
  m_state = 1;
  if (m_folder.empty()) return;
  if (m_kind == RecorderKind::Web) {
    WriteWebPicture(index);
  } else {
    StartClip();
  }
}

void CEventRecorder::CompleteSheet() {
  // Decided here, on the detection thread, so that the state never races with a worker.
  if (!LevelEnabled(EventLevel())) {
    if (m_kind == RecorderKind::Log) {
      DiscardEvent();
    } else {
      m_state = 0;
    }
    return;
  }
  if (m_kind == RecorderKind::Log) {
    // The worker holds its own reference, since m_event may point to the next event before the
    // sheet is written. If no worker starts, the sheet is written here.
    std::shared_ptr<EventContext> event = m_event;
    if (!m_workers.Start("tamrel-sheet", [this, event] { WriteSheet(event); })) WriteSheet(event);
    WriteEventRecord(true);
  }
  m_state = 2;
}

void CEventRecorder::WriteSheet(const std::shared_ptr<EventContext>& event) {
  int bytes = 0;
  {
    std::lock_guard<std::mutex> picture(m_pictureLock);
    bytes = WriteJpegFile(m_sheet, event->base + ".jpg");
  }
  // The responses hear of a picture only when it exists.
  if (bytes > 0) {
    event->pictureBytes = static_cast<std::uint32_t>(bytes);
    m_pictureWritten = true;
  }
}

void CEventRecorder::FinishSheet() {
  if (!LevelEnabled(EventLevel())) {
    if (m_kind == RecorderKind::Log) DiscardEvent();
    m_state = 0;
    return;
  }
  // Written on this thread, so the picture's size is known before CheckEnd goes on to the end
  // record.
  if (m_kind == RecorderKind::Log) WriteSheet(m_event);
  m_state = 2;
}

void CEventRecorder::DiscardEvent() {
  // The .gif and .html come from the Web recorder, which uses the same stamp when both see the
  // same first frame time; that recorder itself only goes idle.
  const std::string& base = m_event->base;
  ::unlink((base + ".gif").c_str());
  ::unlink((base + ".html").c_str());
  if (std::shared_ptr<ClipJob> job = m_event->clip) {
    // The watcher deletes the clip once its recorder has let go of the file.
    std::lock_guard<std::mutex> lock(job->mutex);
    // The outcome is set before the stop event, because the watcher reads it once the event wakes
    // it.
    job->outcome = ClipJob::Outcome::Discard;
    job->stop.Set();
  } else {
    ::unlink((base + ".tmc").c_str());
  }
  m_state = 0;
}

bool CEventRecorder::CheckEnd(bool force) {
  const int state = m_state.load();
  if (state == 0) return false;
  bool completed = false;
  if (state == 1) {
    // Quiet time alone does not end an event that is still collecting.
    if (!force) return false;
    FinishSheet();
    completed = true;
    if (m_state.load() == 0) return completed;  // discarded: no end record
  }
  // With the last motion at second 100, the event still runs at 130 and ends at 131.
  if (!force && Now() - m_lastMotion <= kQuietSpanSeconds) return completed;
  WriteEventRecord(false);
  m_state = 0;
  return completed;
}
