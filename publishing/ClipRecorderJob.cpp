/*
 * Turns recording settings into a checked plan and drives one recorder process through it.
 * PlanClipJob fills the plan; TakeLock and Launch, or Start for both, act on it; Poll notices the
 * end of the process and Complete moves the result into place. m_state and m_lockHeld decide which
 * calls take effect: Launch needs an Idle job with the lock held, Stop a Recording one, Complete a
 * Finished one.
 */
#include "publishing/ClipRecorderJob.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/InstallPaths.h"
#include "publishing/PageFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNumberText = 8;
constexpr std::size_t kMaxPath = 260;
constexpr platform::DWORD kLockWaitMs = 100;

// A base-10 whole number that the whole text spells, of at most 8 characters.
bool ParseWhole(const std::string& text, long* value) {
  // Eight characters keep the value at 99999999 or below, so it fits an int when PlanClipJob
  // narrows it.
  if (text.empty() || text.size() > kMaxNumberText) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end == text.c_str() + text.size();
}

std::string ClipsFolder(const std::string& installFolder) { return InstallPaths::Join(installFolder, "Webcast\\Clips"); }

// The error_code overload reports failure without throwing; a path that cannot be examined counts
// as absent.
bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

// A single pass keeps the backslash added for a blank from being doubled in turn: a b\c becomes
// a\.b\\c.
std::string EscapeClipTitle(const std::string& title) {
  std::string out;
  for (const char c : title) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == ' ') {
      out += "\\.";
    } else {
      out += c;
    }
  }
  return out;
}

// Gaps are filled first: with clip.tmc and clip_2.tmc present the result is clip_1. The name is
// not reserved by this call.
std::string FirstFreeClipName(const std::string& installFolder) {
  const std::string folder = ClipsFolder(installFolder);
  if (!Exists(folder + "/clip.tmc")) return "clip";
  for (int n = 1;; ++n) {
    std::string name = "clip_" + std::to_string(n);
    if (!Exists(folder + "/" + name + ".tmc")) return name;
  }
}

std::string ClipLockName(const std::string& clipPath) {
  std::string name = clipPath;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

ClipSettingError PlanClipJob(const std::string& installFolder, const ClipRecordSettings& settings, ClipJobPlan* plan) {
  long length = 0;
  if (!ParseWhole(settings.lengthText, &length) || length < 1) return ClipSettingError::Length;
  long rate = 0;
  if (!ParseWhole(settings.frameRateText, &rate) || rate < 1 || rate > 30) return ClipSettingError::FrameRate;
  // The 1 counts the slash and the 4 counts ".tmc". Length is tested before characters, so an
  // overlong name with blanks gives NameTooLong.
  if (installFolder.size() + 1 + settings.fileName.size() + 4 >= kMaxPath) return ClipSettingError::NameTooLong;
  if (!IsPlainPageName(settings.fileName) || settings.fileName.find(' ') != std::string::npos) {
    return ClipSettingError::BadName;
  }

  plan->lengthSeconds = static_cast<int>(length);
  // Whole milliseconds, rounded down: 30 frames per second gives 33, 10 gives 100. The range check
  // above rules out division by zero.
  plan->framePeriodMs = static_cast<int>(1000 / rate);
  plan->clipPath = ClipsFolder(installFolder) + "/" + settings.fileName + ".tmc";
  const std::string program = InstallPaths::SiblingProgram(installFolder, "tmrec");
  const std::string title = EscapeClipTitle(settings.title);
  const char* audio = settings.audio ? "-aud" : "";
  const char* video = settings.video ? "" : "-novid";
  plan->commandLine = program + " -file " + plan->clipPath + ".tmp -fper " + std::to_string(plan->framePeriodMs) +
                      " -len " + std::to_string(length) + " -dev " + std::to_string(settings.device) + " -vid " +
                      std::to_string(settings.videoIndex) + " " + audio + " " + video;
  plan->argv = {program,
                "-file", plan->clipPath + ".tmp",
                "-fper", std::to_string(plan->framePeriodMs),
                "-len", std::to_string(length),
                "-dev", std::to_string(settings.device),
                "-vid", std::to_string(settings.videoIndex)};
  // A flag that is not wanted is left out, because an empty element would be an argument of its
  // own; in the one-text form it only leaves an extra blank.
  if (settings.audio) plan->argv.push_back(audio);
  if (!settings.video) plan->argv.push_back(video);
  if (!title.empty()) {
    plan->commandLine += " -desc " + title;
    plan->argv.push_back("-desc");
    plan->argv.push_back(title);
  }
  return ClipSettingError::None;
}

CClipRecorderJob::~CClipRecorderJob() {
  if (m_recorder.IsValid() && m_recorder.IsRunning()) m_recorder.Terminate();
  ReleaseLock();
}

// m_lockHeld keeps a repeated call from releasing a mutex this job does not own.
void CClipRecorderJob::ReleaseLock() {
  if (m_lockHeld) m_lock.Release();
  m_lockHeld = false;
  m_lock.Close();
}

CClipRecorderJob::StartResult CClipRecorderJob::Start(const ClipJobPlan& plan) {
  const StartResult locked = TakeLock(plan);
  return locked == StartResult::Started ? Launch(plan) : locked;
}

CClipRecorderJob::StartResult CClipRecorderJob::TakeLock(const ClipJobPlan& plan) {
  if (m_state != State::Idle || m_lockHeld) return StartResult::LockTaken;
  // A lock that another job holds, or one that cannot be had, refuses the recording.
  if (m_lock.Create(ClipLockName(plan.clipPath)) != platform::ERROR_SUCCESS || m_lock.AlreadyExisted()) {
    m_lock.Close();
    return StartResult::LockTaken;
  }
  const platform::DWORD wait = m_lock.Wait(kLockWaitMs);
  // An abandoned wait still grants ownership: the former owner ended without releasing the mutex.
  if (wait != platform::WAIT_OBJECT_0 && wait != platform::WAIT_ABANDONED_0) {
    m_lock.Close();
    return StartResult::LockTaken;
  }
  m_lockHeld = true;
  return StartResult::Started;
}

// Expects the plan given to TakeLock, since the held lock is named after its clipPath. A failed
// start gives the lock up, so a retry begins with TakeLock again.
CClipRecorderJob::StartResult CClipRecorderJob::Launch(const ClipJobPlan& plan) {
  if (m_state != State::Idle || !m_lockHeld) return StartResult::StartFailed;
  std::error_code error;
  fs::create_directories(fs::path(plan.clipPath).parent_path(), error);
  if (m_recorder.Start(plan.argv) != platform::ERROR_SUCCESS) {
    ReleaseLock();
    return StartResult::StartFailed;
  }
  m_clipPath = plan.clipPath;
  m_state = State::Recording;
  return StartResult::Started;
}

void CClipRecorderJob::Stop() {
  if (m_state != State::Recording) return;
  m_recorder.Terminate(platform::TerminateMode::Graceful);
  m_state = State::Stopping;
}

CClipRecorderJob::State CClipRecorderJob::Poll() {
  if ((m_state == State::Recording || m_state == State::Stopping) && m_recorder.Wait(0) == platform::WAIT_OBJECT_0) {
    m_state = State::Finished;
  }
  return m_state;
}

// False can mean that the job is not Finished yet, or that no clip was moved; in the second case
// the lock is still released and the job is Idle again.
bool CClipRecorderJob::Complete() {
  if (Poll() != State::Finished) return false;
  const std::string recording = m_clipPath + ".tmp";
  bool moved = false;
  if (Exists(recording)) {
    // rename(2) replaces the old clip in one step.
    std::error_code error;
    fs::rename(recording, m_clipPath, error);
    moved = !error;
  }
  m_recorder.Close();
  ReleaseLock();
  m_state = State::Idle;
  return moved;
}
