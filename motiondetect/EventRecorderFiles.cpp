// The files an event recorder writes beside its sheet: the web picture and pages, the clip and
// its watcher, the records of "events.iml", and the upkeep of the log.
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "motiondetect/CaptionStrip.h"
#include "common/SuiteMessages.h"
#include "motiondetect/EventLog.h"
#include "motiondetect/EventRecorder.h"
#include "motiondetect/EventRecorderInternal.h"
#include "motiondetect/FileReplace.h"
#include "motiondetect/GrayGif.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/MotionLogPruning.h"
#include "platform/bus/Bus.h"
#include "platform/imaging/GreyConversion.h"
#include "platform/imaging/Resize.h"
#include "platform/kernel/Waitable.h"
#include "platform/process/CommandLine.h"

namespace {

using platform::DWORD;

constexpr const char kDetectedMotionTitle[] = "Detected Motion";

bool WriteText(const std::string& path, const std::string& text) {
  return WriteFileReplacing(path, text.data(), text.size());
}

std::string EventPage(const std::string& date, const std::string& time, const std::string& picture) {
  return std::string("<html><head><title>") + kDetectedMotionTitle + "</title></head>\n<body>" + date + "<br>\n" +
         time + "<br>\n<img src=\"" + picture + ".gif\" alt=\"image\">\n</body></html>";
}

// Bytes of a file; 0 when it or its folder does not exist, -1 on any other failure.
std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  return S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : -1;
}

// The files of the events of a log in `folder`, as the pruning sees them.
EventFiles FolderEventFiles(const std::string& folder) {
  EventFiles files;
  files.size = [folder](std::uint32_t start, const char* extension) {
    return FileSize(folder + "/" + EventStamp(start) + "." + extension);
  };
  files.remove = [folder](std::uint32_t start) {
    const std::string base = folder + "/" + EventStamp(start);
    for (const char* extension : {".jpg", ".gif", ".html", ".tmc"}) ::unlink((base + extension).c_str());
  };
  return files;
}

// "ClipPeriod" of the profile: milliseconds between clip frames; the devices of the frame
// channel deliver faster than the frame-file devices.
DWORD ClipPeriod(int profileId, int device) {
  const DWORD fallback = device >= 10 ? 66 : 200;
  const char* product = GetProductKey();
  if (!product || profileId <= 0) return fallback;
  CRegKeyEntry key;
  const std::string path = std::string(product) + "\\MotDet\\" + std::to_string(profileId);
  if (key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ) != 0) return fallback;
  return key.GetDwordDefault("ClipPeriod", fallback);
}

// Asks a clip recorder to finish: WM_TAMREL_QUIT (-1, 0) to its primary thread, whose thread id
// is its process id; a recorder without a message queue gets the request as SIGTERM.
void AskClipRecorderToQuit(platform::Process& process) {
  const DWORD primaryThread = static_cast<DWORD>(process.Pid());
  const platform::UINT quit = WM_TAMREL_QUIT;
  if (quit == 0 || !platform::PostThreadMessage(primaryThread, quit, kQuitEverything, 0)) {
    process.Terminate(platform::TerminateMode::Graceful);
  }
}

}  // namespace

void CEventRecorder::WriteWebPicture(int index) {
  const platform::Image& frame = m_ring[index];
  const std::time_t t = m_frameTimes[static_cast<std::size_t>(index)];
  const std::string stamp = std::filesystem::path(m_event->base).filename().string();
  if (!frame.Empty()) {
    platform::Image small(kWebPictureWidth, kWebPictureHeight, 3);
    platform::Image grey(kWebPictureWidth, kWebPictureHeight, 1);
    if (platform::Resize(frame.View(), small.View(), platform::Interpolation::Nearest) &&
        platform::ConvertToGrey(small.View(), grey.View(), platform::ChannelOrder::RGB) &&
        platform::EqualizeHistogram(grey.View(), grey.View())) {
      WriteGrayGif(m_event->base + ".gif", kWebPictureWidth, kWebPictureHeight, grey.Data(), grey.Stride());
    }
  }
  const std::string date = CaptionDate(t), time = CaptionTime(t);
  WriteText(m_eventPath, EventPage(date, time, stamp));

  // "latest.html" lies in the folder above the profile's, which must not be the root.
  const std::filesystem::path folder(m_folder);
  const std::filesystem::path parent = folder.parent_path();
  if (parent.empty() || parent == folder.root_path()) return;
  WriteText((parent / "latest.html").string(), EventPage(date, time, folder.filename().string() + "/" + stamp));
}

void CEventRecorder::StartClip() {
  auto job = std::make_shared<ClipJob>();
  job->path = m_event->base + ".tmc";
  const std::vector<std::string> argv = {InstallPaths::SiblingProgram(g_installDir, "tmrec"),
                                         "-file",
                                         job->path,
                                         "-fper",
                                         std::to_string(ClipPeriod(m_profileId, m_device)),
                                         "-len",
                                         std::to_string(m_clipLength),
                                         "-dev",
                                         std::to_string(m_device),
                                         "-vid",
                                         std::to_string(m_input)};
  // The one command line of the clip recorder, split by the rules every program of the suite
  // reads its command line with.
  const std::string commandLine = platform::BuildCommandLine(argv);
  if (job->stop.Create("", platform::EventReset::Manual) != 0) return;
  if (job->process.Start(platform::SplitCommandLine(commandLine)) != 0) return;  // the event has no clip
  if (!m_workers.Start("tamrel-clip", [this, job] { WatchClip(job); })) {
    AskClipRecorderToQuit(job->process);
    return;
  }
  m_event->clip = job;
  std::lock_guard<std::mutex> clips(m_clipsLock);
  std::erase_if(m_clips, [](const std::weak_ptr<ClipJob>& weak) { return weak.expired(); });
  m_clips.push_back(job);
}

void CEventRecorder::WatchClip(std::shared_ptr<ClipJob> job) {
  // The recording runs until the clip recorder ends by itself or the event decides.
  bool ended = false;
  for (;;) {
    const DWORD wait = platform::WaitForAny({&job->stop, &job->process}, 5000);
    if (wait == platform::WAIT_OBJECT_0 + 1) {
      ended = true;
      break;
    }
    if (wait != platform::WAIT_TIMEOUT) break;
  }
  if (!ended) {
    AskClipRecorderToQuit(job->process);
    job->process.Wait(kClipQuitWaitMs);
  }
  const std::int64_t size = FileSize(job->path);
  const std::uint32_t clipBytes = size > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX)) : 0;
  // A clip that ended before its event waits here for the event's end.
  while (job->stop.Wait(5000) == platform::WAIT_TIMEOUT) {
  }

  std::shared_ptr<EventContext> event;
  ClipJob::Outcome outcome;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    outcome = job->outcome;
    event = std::move(job->event);
  }
  if (outcome == ClipJob::Outcome::Discard) ::unlink(job->path.c_str());
  if (outcome == ClipJob::Outcome::End && event) {
    AppendEndRecord(*event, clipBytes);
    PruneLog();
  }
}

void CEventRecorder::AppendRecordLocked(std::uint16_t type, std::uint32_t time, std::uint32_t picture,
                                        std::uint32_t clip, const EventContext& event) {
  const auto record = MakeEventRecord(static_cast<EventLogType>(type), time, static_cast<std::uint32_t>(event.level),
                                      picture, clip, static_cast<std::uint32_t>(event.start));
  if (AppendEventLog(m_profileId, m_folder, record)) {
    m_usedBytes += static_cast<std::int64_t>(clip) + picture;
  }
}

void CEventRecorder::AppendEndRecord(const EventContext& event, std::uint32_t clipBytes) {
  if (m_profileId <= 0 || m_folder.empty()) return;
  std::lock_guard<std::mutex> log(m_logLock);
  AppendRecordLocked(kEventEnd, static_cast<std::uint32_t>(event.lastMotion), event.pictureBytes + kEventPictureBias,
                     clipBytes, event);
}

void CEventRecorder::WriteEventRecord(bool start) {
  const int level = EventLevel();
  if (!LevelEnabled(level) || m_kind != RecorderKind::Log || !m_event) return;
  EventContext& event = *m_event;
  if (start) {
    if (m_profileId <= 0 || m_folder.empty()) return;
    event.level = level;
    std::lock_guard<std::mutex> log(m_logLock);
    AppendRecordLocked(kEventStart, static_cast<std::uint32_t>(event.start), event.pictureBytes + kEventPictureBias, 0,
                       event);
    return;
  }
  if (std::shared_ptr<ClipJob> job = event.clip) {
    // The clip's watcher writes the end record once the clip recorder has finished and the
    // clip's size is known; the detection thread goes on at once.
    std::lock_guard<std::mutex> lock(job->mutex);
    event.lastMotion = m_lastMotion;
    event.level = level;
    job->outcome = ClipJob::Outcome::End;
    job->event = m_event;
    job->stop.Set();
    return;
  }
  event.lastMotion = m_lastMotion;
  event.level = level;
  AppendEndRecord(event, 0);
  m_workers.Start("tamrel-prune", [this] { PruneLog(); });
}

void CEventRecorder::ReconcileLog() {
  if (m_kind != RecorderKind::Log || m_profileId <= 0 || m_folder.empty() || m_stopping) return;
  {
    std::lock_guard<std::mutex> log(m_logLock);
    if (m_sizeLimit < 0) return;
    m_usedBytes = 0;
    CEventLogFile file;
    std::vector<std::uint8_t> data;
    if (!file.Open(m_profileId, m_folder) || !file.Read(data)) return;
    const ReconcileOutcome outcome = ReconcileLogData(data, FolderEventFiles(m_folder));
    m_usedBytes = outcome.usedBytes;
    if (outcome.changed) file.Rewrite(data);
  }
  m_workers.Start("tamrel-prune", [this] { PruneLog(); });
}

void CEventRecorder::PruneLog() {
  if (m_kind != RecorderKind::Log || m_profileId <= 0 || m_folder.empty()) return;
  // The whole read, edit and rewrite holds the log lock and the log's named mutex, so that no
  // record appended meanwhile is lost by the rewrite.
  std::lock_guard<std::mutex> log(m_logLock);
  if (m_stopping) return;
  CEventLogFile file;
  std::vector<std::uint8_t> data;
  if (!file.Open(m_profileId, m_folder) || !file.Read(data)) return;
  const EventFiles files = FolderEventFiles(m_folder);
  bool shrank = false;
  {
    // A sheet being written is never deleted under the writer.
    std::lock_guard<std::mutex> picture(m_pictureLock);
    shrank |= PruneLogByAge(data, m_usedBytes, Now(), m_ageLimit, m_nextAgeCheck, files);
    shrank |= PruneLogBySize(data, m_usedBytes, m_sizeLimit, files);
  }
  if (shrank) file.Rewrite(data);
}
