#pragma once
// The index of the motion logs (nph-mlog.exe?-index): for every detection profile's folder
// "webcast/motdet/profile<id>" its name ("desc.txt") and its events as its "events.iml" lists
// them, newest first, each with its still (the thumbnail sheet), its page and its clip when
// they are on disk; and the shared "latest.html" when the detector has written one. Log files
// are outside input: a bad or truncated "events.iml" gives a line saying so, and the events
// read before the damage.

#include <cstdint>
#include <string>
#include <vector>

namespace framepages {

struct MotionLogEvent {
  std::uint32_t start = 0;  // event start, seconds since 1970 UTC (the key of its files)
  std::uint32_t end = 0;    // last motion; 0 while no end record is there
  std::uint32_t level = 0;  // 1 slight, 2 moderate, 3 severe
  std::string stamp;        // "%04d_%02d_%02d__%02d_%02d_%02d" of the local start time
  bool hasStill = false;    // <stamp>.jpg
  bool hasPage = false;     // <stamp>.html
  bool hasClip = false;     // <stamp>.tmc
};

struct MotionLogProfile {
  int id = 0;
  std::string folderName;  // "profile<id>"
  std::string name;        // the first line of "desc.txt"; empty when it has none
  std::vector<MotionLogEvent> events;  // newest first, at most kMaxEventsShown
  std::size_t eventsLeftOut = 0;       // older events beyond kMaxEventsShown
  std::string problem;  // why "events.iml" could not be read whole; empty when it could
};

// A page lists at most this many events of a profile.
inline constexpr std::size_t kMaxEventsShown = 500;

// One profile's folder; id is the number of its name.
MotionLogProfile ReadMotionLogProfile(const std::string& folder, int id);

struct MotionLogs {
  std::vector<MotionLogProfile> profiles;  // by id
  bool hasLatest = false;                  // "latest.html" lies in the motion-log folder
  bool folderMissing = false;              // there is no motion-log folder at all
};

// Every "profile<id>" folder (id 1 and up) of <install>/webcast/motdet.
MotionLogs ReadMotionLogs(const std::string& installFolder);

// The HTML page of the index. Links are relative to the program's own address (/cgi/): stills
// and pages at ../motdet/..., clips through nph-reel.exe.
std::string MotionLogIndexPage(const MotionLogs& logs);

}  // namespace framepages
