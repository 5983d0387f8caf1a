#pragma once
// CEventRecorder: turns the frames and motion values of one running detection profile into
// what a motion event leaves in the profile's folder. A detection engine owns two recorders of
// its profile that see the same frames and times:
//
//   RecorderKind::Log  the thumbnail sheet {stamp}.jpg, the clip {stamp}.tmc (recorded by the
//                      clip recorder "tmrec"), the records of "events.iml", "desc.txt"; it
//                      keeps the log within its limits
//   RecorderKind::Web  the grey picture {stamp}.gif, the page {stamp}.html, "latest.html" one
//                      folder up, "desc.txt"
//
// {stamp} is the local time of the event's first frame, "%04d_%02d_%02d__%02d_%02d_%02d".
// An event starts at the first frame with a motion value other than 0, collects 16 thumbnails
// (the four ring frames up to the first, then twelve later ones), and ends at the first frame
// without motion more than 30 s after the last one with motion, or when the profile stops. An
// event whose level (of its peak value) is not enabled is discarded when its sheet is complete:
// nothing of it stays.
//
// Threads: AddFrame, CheckEnd, SetName and the setters run on the profile's detection thread;
// the accessors marked "any thread" may be called from others. The recorder runs short workers
// (the sheet writer, one watcher per clip, the pruner) and joins them before it is destroyed.
// Lock order: the log lock, the log file's named mutex, then the picture lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "motiondetect/WorkerSet.h"
#include "platform/base/Win32.h"
#include "platform/imaging/Image.h"

enum class RecorderKind : std::uint8_t { Log = 0, Web = 1 };

class CEventRecorder {
 public:
  // The sheet: 4 x 4 cells of a caption strip and a thumbnail.
  static constexpr int kSheetWidth = 563;
  static constexpr int kSheetHeight = 475;
  static constexpr int kThumbWidth = 140;
  static constexpr int kThumbHeight = 105;
  static constexpr int kCellStepX = 141;
  static constexpr int kCellStepY = 119;
  static constexpr int kThumbnails = 16;
  // The grey picture of the web page.
  static constexpr int kWebPictureWidth = 112;
  static constexpr int kWebPictureHeight = 84;
  // Motion-free time after which an event ends.
  static constexpr std::time_t kQuietSpanSeconds = 30;
  // How long a clip watcher waits for the clip recorder to end after asking it to.
  static constexpr platform::DWORD kClipQuitWaitMs = 5000;

  // pagePath: the file "index.html" in the profile's folder; the recorder writes into that
  // folder. Empty: the recorder writes nothing at all. A profile id of 0 or below never
  // writes "events.iml". The name is written to "desc.txt" (and, Log, a name record).
  CEventRecorder(int profileId, const std::string& name, const std::string& pagePath, RecorderKind kind);
  // Ends running clips (their clip recorders are asked to quit), waits for every worker,
  // then appends the close record (Log, profile id above 0).
  virtual ~CEventRecorder();
  CEventRecorder(const CEventRecorder&) = delete;
  CEventRecorder& operator=(const CEventRecorder&) = delete;

  // The engine's ring of recent frames (3-channel R,G,B images that live as long as the
  // recorder); frame times become now and levels 0.
  void SetFrameRing(const platform::Image* frames, int count);
  // Rewrites "desc.txt" with the name exactly as given; Log recorders append a name record.
  void SetName(const std::string& name);
  // Settings from the profile.
  void SetLevelEnabled(int level, bool enabled);  // level 1..3
  void SetClipLength(int seconds) { m_clipLength = seconds; }
  void SetSource(int device, int input) {
    m_device = device;
    m_input = input;
  }
  // Log limits in bytes and seconds.
  void SetLogLimits(std::int64_t sizeBytes, std::int64_t ageSeconds);

  // One frame: ring index, its motion value, whether it may become a thumbnail, its time (-1:
  // now). 0: an event has just started with this frame; 1: the sheet is still collecting;
  // 2: idle, or the sheet is complete.
  int AddFrame(int index, int value, bool takeThumbnail, std::time_t time = -1);
  // Ends the event when it is due (or at once with force). True when a forced end completed
  // the sheet of an event that was still collecting.
  bool CheckEnd(bool force);

  // The log's space and files against the limits: recounts, corrects and rewrites the log,
  // then prunes it on a worker (Log recorders; nothing once the recorder is being destroyed).
  void ReconcileLog();
  // Prunes by age and by size and rewrites the log when it shrank (on any thread but the
  // detection thread's callers run it on a worker).
  void PruneLog();

  // What the engine reads after an event's sheet: whether the sheet JPEG was written (taking
  // the flag clears it), the event's path ({stamp}.jpg or {stamp}.html) and its peak value.
  bool TakePictureWritten() { return m_pictureWritten.exchange(false); }
  const std::string& EventPath() const { return m_eventPath; }
  int Peak() const { return m_peak; }
  // The time stored for a ring slot by the last AddFrame; 0 for a slot out of range.
  std::time_t FrameTime(int index) const;

  // Any thread.
  int State() const { return m_state.load(); }
  int WorkerCount() const { return m_workers.Count(); }
  std::int64_t UsedBytes() const;
  const std::string& Folder() const { return m_folder; }
  RecorderKind Kind() const { return m_kind; }
  // Waits for every worker; a clip's watcher runs until its event has ended or been discarded.
  void WaitForWorkers() { m_workers.JoinAll(); }

  // The clock of the quiet span and of the records (tests replace it).
  void SetClock(std::function<std::time_t()> now) { m_now = std::move(now); }

 private:
  struct ClipJob;
  struct EventContext;

  void StartEvent(int index);
  // Adds thumbnail k (0..15) from ring slot `index` to the sheet (Log recorders).
  void AddThumbnail(int k, int index);
  void CompleteSheet();
  // Writes the sheet JPEG of the event now; sets the picture flag when it was written.
  void WriteSheet(const std::shared_ptr<EventContext>& event);
  void FinishSheet();
  void DiscardEvent();
  void WriteEventRecord(bool start);
  void WriteWebPicture(int index);
  void StartClip();
  void WatchClip(std::shared_ptr<ClipJob> job);
  void AppendEndRecord(const EventContext& event, std::uint32_t clipBytes);
  void AppendRecordLocked(std::uint16_t type, std::uint32_t time, std::uint32_t picture, std::uint32_t clip,
                          const EventContext& event);
  std::time_t Now() const { return m_now(); }
  int EventLevel() const;
  bool LevelEnabled(int level) const;

  const RecorderKind m_kind;
  const int m_profileId;
  std::string m_name;
  std::string m_pagePath;
  std::string m_folder;  // of the page path, no trailing separator
  std::array<std::atomic<bool>, 4> m_levelEnabled{};
  std::atomic<bool> m_pictureWritten{false};
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_state{0};  // 0 idle, 1 collecting, 2 sheet complete
  int m_device = -1;
  int m_input = 0;
  int m_clipLength = 15;

  std::mutex m_pictureLock;  // the sheet, thumbnail and caption images; the log edits of pruning
  mutable std::mutex m_logLock;  // the log's reconciling, pruning and appends; m_usedBytes
  platform::Image m_sheet;
  platform::Image m_thumbnail;
  platform::Image m_caption;

  const platform::Image* m_ring = nullptr;
  std::vector<std::time_t> m_frameTimes;
  std::vector<int> m_frameLevels;

  std::shared_ptr<EventContext> m_event;  // the running event
  std::string m_eventPath;
  int m_remaining = 0;
  int m_peak = 0;
  std::time_t m_lastMotion = 0;

  std::int64_t m_ageLimit = 2592000;
  std::int64_t m_sizeLimit = 209715200;
  std::time_t m_nextAgeCheck = 0;
  std::int64_t m_usedBytes = 0;

  std::mutex m_clipsLock;
  std::vector<std::weak_ptr<ClipJob>> m_clips;  // clips whose watcher may still run

  std::function<std::time_t()> m_now;
  CWorkerSet m_workers;  // last: joined before the members above go
};
