/*
 * Builds the motion-log index in two stages: the profile folders are read into plain structs, and
 * those are then turned into one HTML page. For a profile, the log's bytes are read whole, scanned
 * for records and merged into one entry per event; the folder is then asked which files exist for
 * the events that will be shown. Trouble with a log becomes a text in its profile, so one damaged
 * log does not keep the other profiles off the page.
 */
#include "frameprograms/pages/MotionLogIndex.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frameprograms/pages/PageText.h"
#include "frameprograms/pages/ServedFiles.h"
#include "motiondetect/EventLog.h"
#include "motiondetect/MotionLogPruning.h"
#include "motiondetect/LogFolderName.h"
#include "publishing/MarkupText.h"

namespace framepages {

namespace {

namespace fs = std::filesystem;

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A plain file itself, not a link to one: a profile's name is read only from its own folder.
bool IsPlainFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The profile number of a folder named "profile<digits>"; 0 for any other name.
int ProfileNumber(const std::string& name) {
  // The length limit leaves at most nine digits after the seven letters, so the sum below cannot
  // overflow: "profile12" gives 12, while "profile", "profile1x" and "profile0" give 0.
  if (!name.starts_with("profile") || name.size() == 7 || name.size() > 16) return 0;
  long long id = 0;
  for (std::size_t i = 7; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    id = id * 10 + (name[i] - '0');
  }
  return id > 0 && id <= 0x7fffffff ? static_cast<int>(id) : 0;
}

// The whole "events.iml", read as any reader of another program reads it: without the
// detector's mutex, which lives in the suite's private runtime folder. The reading rule of the
// log copes with a record being appended meanwhile (it ends the scan). False with a reason.
bool ReadLogBytes(const std::string& path, std::vector<std::uint8_t>& data, std::string& problem) {
  // O_NOFOLLOW refuses a link in the log's place, and O_NONBLOCK keeps the open from hanging on a
  // pipe without a writer. The kind and size are then asked of the open descriptor, so they belong
  // to the very file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // A missing log is no problem to report: the text stays empty and the profile simply shows no
    // events.
    if (errno != ENOENT) problem = "The events file cannot be read.";
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!ok) {
    problem = "The events file is not a plain file.";
  } else if (static_cast<std::uint64_t>(info.st_size) > kEventLogMaxFileSize) {
    problem = "The events file is too large to be listed.";
    ok = false;
  } else {
    // The size is taken once, so bytes appended after this point are left for the next request. If
    // the file yields fewer bytes than that, the buffer is cut to what really came.
    data.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    data.resize(done);
  }
  ::close(fd);
  return ok;
}

const char* LevelName(std::uint32_t level) {
  switch (level) {
    case 1: return "slight";
    case 2: return "moderate";
    case 3: return "severe";
    default: return "unknown";
  }
}

std::string LocalTime(std::uint32_t seconds) {
  const std::time_t t = seconds;
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

MotionLogProfile ReadMotionLogProfile(const std::string& folder, int id) {
  MotionLogProfile profile;
  profile.id = id;
  profile.folderName = "profile" + std::to_string(id);
  // Not a pipe either, which would hold the page until someone wrote to it.
  if (IsPlainFile(folder + "/desc.txt")) ReadLogFolderName(folder, profile.name);

  std::vector<std::uint8_t> data;
  // An empty log returns here with no problem set, just like a missing one.
  if (!ReadLogBytes(folder + "/" + kEventLogFileName, data, profile.problem) || data.empty()) return profile;

  // Start and end records of one event share its event-start field; an end record may come
  // without its start (an event that ended before its sheet was complete).
  std::map<std::uint32_t, MotionLogEvent> events;
  // The offset just behind the last record seen. A record that starts elsewhere means the scan
  // skipped bytes: after one that ends at 40, a next one at 60 leaves a gap of 20.
  std::size_t expected = 0;
  bool gaps = false;
  for (const EventLogEntry& entry : ScanEventLog(std::span<const std::uint8_t>(data))) {
    gaps = gaps || entry.offset != expected;
    expected = entry.offset + entry.record.Size();
    const EventLogRecord& r = entry.record;
    // Records of other types are passed over only after the offsets were updated, so they do not
    // count as gaps.
    if (r.type != kEventStart && r.type != kEventEnd) continue;
    // The first record of an event creates its entry and later ones add to it, in whatever order
    // they come: the highest level wins, and the last end record in the file sets the end time.
    MotionLogEvent& event = events[r.eventStart];
    event.start = r.eventStart;
    event.level = std::max(event.level, r.level);
    if (r.type == kEventEnd) event.end = r.time;
  }
  // Only one text is kept, so the order of these tests matters: no record at all comes first, then
  // leftover bytes at the end, and gaps in between are named only when the end is whole.
  if (expected == 0) {
    profile.problem = "The events file holds no readable record.";
  } else if (expected < data.size()) {
    profile.problem = "The events file ends in the middle of a record; the events before it are listed.";
  } else if (gaps) {
    profile.problem = "Parts of the events file are damaged; the events around them are listed.";
  }

  // The map is sorted by start time, so walking it backwards gives the newest events first. Only
  // events that make the list cost file lookups: of 620 events, 500 are looked up and 120 are just
  // counted.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (profile.events.size() == kMaxEventsShown) {
      profile.eventsLeftOut = events.size() - kMaxEventsShown;
      break;
    }
    MotionLogEvent event = it->second;
    event.stamp = EventStamp(event.start);
    const std::string base = folder + "/" + event.stamp;
    event.hasStill = IsFile(base + ".jpg");
    event.hasPage = IsFile(base + ".html");
    event.hasClip = IsFile(base + ".tmc");
    profile.events.push_back(std::move(event));
  }
  return profile;
}

MotionLogs ReadMotionLogs(const std::string& installFolder) {
  MotionLogs logs;
  const std::string folder = MotionLogsFolder(installFolder);
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    logs.folderMissing = true;
    return logs;
  }
  logs.hasLatest = IsFile(folder + "/latest.html");
  // The error-code forms are used so that an unreadable folder ends the loop with the profiles
  // found so far instead of throwing. Each entry's kind check has its own error variable, as a
  // failure there must not stop the walk.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const int id = ProfileNumber(it->path().filename().string());
    std::error_code kindError;
    // A link in place of a profile's folder is not followed: the logs are the detector's own.
    if (id == 0 || !it->is_directory(kindError) || it->is_symlink(kindError)) continue;
    logs.profiles.push_back(ReadMotionLogProfile(it->path().string(), id));
  }
  // A directory is walked in no particular order, so the profiles are sorted by number.
  std::sort(logs.profiles.begin(), logs.profiles.end(),
            [](const MotionLogProfile& a, const MotionLogProfile& b) { return a.id < b.id; });
  return logs;
}

std::string MotionLogIndexPage(const MotionLogs& logs) {
  std::string body;
  if (logs.hasLatest) {
    body += "<p><a href=\"../motdet/latest.html\">The latest event</a></p>\n";
  }
  if (logs.profiles.empty()) {
    body += "<p class=\"none\">No motion has been logged yet: there is no detection profile's log.</p>\n";
  }
  for (const MotionLogProfile& profile : logs.profiles) {
    const std::string title = profile.name.empty() ? "Profile " + std::to_string(profile.id) : profile.name;
    const std::string folder = "../motdet/" + profile.folderName + "/";
    body += "<h2>" + EscapeHtml(title) + "</h2>\n";
    // The problem line stands before the test for events, so a log without a readable record still
    // shows its reason above "No events."
    if (!profile.problem.empty()) body += "<p class=\"problem\">" + EscapeHtml(profile.problem) + "</p>\n";
    if (profile.events.empty()) {
      body += "<p class=\"none\">No events.</p>\n";
      continue;
    }
    body += "<table>\n<tr><th>Still</th><th>Started</th><th>Last motion</th><th>Level</th><th></th></tr>\n";
    for (const MotionLogEvent& event : profile.events) {
      const std::string still = folder + event.stamp + ".jpg";
      body += "<tr><td>";
      if (event.hasStill) {
        body += "<a href=\"" + still + "\"><img src=\"" + still +
                "\" width=\"188\" height=\"158\" loading=\"lazy\" alt=\"Event at " + LocalTime(event.start) +
                "\"></a>";
      } else {
        body += "no still";
      }
      // The class number is capped at 4, so a level of 7 read from a damaged log becomes "level4"
      // and is named "unknown". An end of 0 means that no end record was seen and shows as a dash.
      body += "</td><td>" + LocalTime(event.start) + "</td><td>" + (event.end ? LocalTime(event.end) : "-") +
              "</td><td class=\"level" + std::to_string(std::min<std::uint32_t>(event.level, 4)) + "\">" +
              LevelName(event.level) + "</td><td>";
      if (event.hasPage) body += "<a href=\"" + folder + event.stamp + ".html\">page</a> ";
      if (event.hasClip) {
        body += "<a href=\"nph-reel.exe?-skipjs+-page+-file+" +
                QueryPathWord("/motdet/" + profile.folderName + "/" + event.stamp + ".tmc") + "\">clip</a>";
      }
      body += "</td></tr>\n";
    }
    body += "</table>\n";
    if (profile.eventsLeftOut > 0) {
      body += "<p class=\"none\">" + std::to_string(profile.eventsLeftOut) + " older events are not listed.</p>\n";
    }
  }
  return HtmlPage("Motion logs", body);
}

}  // namespace framepages
