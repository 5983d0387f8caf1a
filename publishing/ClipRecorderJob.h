#pragma once
// One clip recording: the settings checked, the per-clip lock, the clip recorder "tmrec" (a
// separate program) started from an argument vector, and the finished clip moved into place.
//
// The recorder writes "<clip>.tmc.tmp" in "webcast/clips" of the install folder, which the clip
// lists do not show. When it has ended the job renames that file over the clip, so an old clip
// is replaced only by a recording that exists, and only then releases the lock: a second
// recording of the same name cannot start before the first one's clip is in place.
//
// The recorder's contract: it takes "-file <path>.tmp -fper <ms> -len <s> -dev <n> -vid <n>",
// then "-aud" and "-novid" when given and "-desc <title>" (blanks as "\.", '\' doubled); it
// writes a ".tmc" clip to the path and ends when the recording is complete, or early on SIGTERM
// (it announces no window, so the request to stop is the signal).
//
// Main window's thread; the job is polled (Poll), no thread of its own.

#include <string>
#include <vector>

#include "platform/kernel/NamedMutex.h"
#include "platform/process/Process.h"

// What the user set in the Clip Recording Settings dialog.
struct ClipRecordSettings {
  std::string lengthText = "60";     // seconds
  std::string frameRateText = "10";  // frames per second
  std::string fileName;              // without ".tmc"
  std::string title;
  bool audio = true;
  bool video = true;
  int device = -1;      // capture device of the source's media source
  int videoIndex = -1;  // the source's input, counted from 0
};

// Why the settings are refused; each has its message (caption "Invalid Clip Setting").
enum class ClipSettingError {
  None,
  Length,       // "The clip length is too large": not a whole number of 1 or more, or over 8 characters
  FrameRate,    // "The frame rate must be 1-30 frames per second."
  NameTooLong,  // "The clip file name is too long.": "<install>/<name>.tmc" of 260 characters or more
  BadName,      // not a plain file name (empty, blanks, '/', '\', "." or "..")
};

// The job as the settings describe it.
struct ClipJobPlan {
  int lengthSeconds = 0;
  int framePeriodMs = 0;
  std::string clipPath;     // "<install>/webcast/clips/<name>.tmc"
  std::string commandLine;  // the recorder's command line as one text
  std::vector<std::string> argv;  // what the recorder is started with
};

// Checks the settings and describes the job; None with *plan filled, else the first refusal.
ClipSettingError PlanClipJob(const std::string& installFolder, const ClipRecordSettings& settings, ClipJobPlan* plan);

// The title as the recorder's "-desc" takes it: every '\' doubled, then every blank as "\.".
std::string EscapeClipTitle(const std::string& title);

// The first free file name in the clips folder: "clip", else "clip_<n>" with the smallest n >= 1.
std::string FirstFreeClipName(const std::string& installFolder);

// The name of the per-clip lock: the clip path with every '/' as '_'.
std::string ClipLockName(const std::string& clipPath);

class CClipRecorderJob {
 public:
  enum class StartResult {
    Started,
    LockTaken,    // "A clip named '%s' is already being recorded." (caption "Tamrel Error")
    StartFailed,  // "Unable to start clip record" (caption "Tamrel Error"); the lock is released
  };
  enum class State { Idle, Recording, Stopping, Finished };

  CClipRecorderJob() = default;
  // A job still running is asked to stop; its lock goes with the object.
  ~CClipRecorderJob();
  CClipRecorderJob(const CClipRecorderJob&) = delete;
  CClipRecorderJob& operator=(const CClipRecorderJob&) = delete;

  // Takes the clip's lock (at most 100 ms), creates the clips folder and starts the recorder:
  // TakeLock, then Launch.
  StartResult Start(const ClipJobPlan& plan);
  // The two steps of Start, for a caller that asks the user in between. TakeLock gives Started
  // with the lock held, or LockTaken; Launch (with the lock held) Started or StartFailed.
  StartResult TakeLock(const ClipJobPlan& plan);
  StartResult Launch(const ClipJobPlan& plan);
  // Gives up a lock taken without a recording.
  void ReleaseLock();
  // Asks the running recorder to end early (Stopping until it has).
  void Stop();
  // Recording or Stopping while the recorder runs; Finished once it has ended.
  State Poll();
  // After Finished: the recording (".tmp") replaces the clip when it exists, then the lock is
  // released and the job is Idle again. True when a clip was moved into place.
  bool Complete();

  const std::string& ClipPath() const { return m_clipPath; }

 private:
  State m_state = State::Idle;
  std::string m_clipPath;
  platform::NamedMutex m_lock;
  bool m_lockHeld = false;
  platform::Process m_recorder;
};
