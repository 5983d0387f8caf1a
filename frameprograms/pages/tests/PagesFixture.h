#pragma once
// An install folder of the tests' own with the clip and motion-log folders the pages read:
// clips written with the test clip writer, profile folders with their "events.iml", name and
// event files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "motiondetect/EventLog.h"
#include "motiondetect/MotionLogPruning.h"
#include "publishing/tests/ClipWriter.h"
#include "publishing/tests/TestJpeg.h"

namespace pagestest {

namespace fs = std::filesystem;

struct Install {
  fs::path root = tamrel::testing::MakeTempDir("install");
  fs::path webcast = root / "webcast";
  fs::path clips = webcast / "clips";
  fs::path motdet = webcast / "motdet";
  fs::path cgi = webcast / "cgi";

  Install() {
    fs::create_directories(clips);
    fs::create_directories(motdet);
    fs::create_directories(cgi);
  }

  // A clip of `frames` pictures of width x height with a title and duration.
  static cliptest::Bytes Clip(const std::string& title, std::uint32_t durationMs, int frames, int width = 64,
                              int height = 48) {
    using namespace cliptest;
    std::vector<Bytes> blocks;
    for (int i = 0; i < frames; ++i) {
      blocks.push_back(FrameBlock(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                  MakeJpeg(width, height, 3, false, 3 + 2 * i)));
    }
    blocks.push_back(EndBlock());
    Info info;
    info.title = title;
    info.durationMs = durationMs;
    return BuildClip({{1, 0, InfoChunk(info)}, {2, 0, VideoStream(blocks)}});
  }

  fs::path AddClip(const std::string& file, const cliptest::Bytes& bytes) const {
    tamrel::testing::WriteFile(clips / file, bytes);
    return clips / file;
  }

  // A profile's folder with its name and log.
  fs::path AddProfile(int id, const std::string& name, const std::vector<std::uint8_t>& log) const {
    const fs::path folder = motdet / ("profile" + std::to_string(id));
    fs::create_directories(folder);
    if (!name.empty()) tamrel::testing::WriteFile(folder / "desc.txt", name);
    if (!log.empty()) tamrel::testing::WriteFile(folder / "events.iml", std::string(log.begin(), log.end()));
    return folder;
  }

  // The files the detector leaves for an event that started at `start`.
  static void AddEventFiles(const fs::path& folder, std::uint32_t start, const std::vector<std::string>& extensions) {
    for (const std::string& extension : extensions) {
      tamrel::testing::WriteFile(folder / (EventStamp(start) + extension), "event file " + extension);
    }
  }
};

// A log: the opening mark, then a start and an end record per event (start, last motion, level).
struct LoggedEvent {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t level;
};
inline std::vector<std::uint8_t> EventLogBytes(const std::vector<LoggedEvent>& events) {
  std::vector<std::uint8_t> out;
  EncodeEventLogRecord(MakeEventLogMark(kEventLogOpened, events.empty() ? 1 : events.front().start - 5), out);
  for (const LoggedEvent& e : events) {
    EncodeEventLogRecord(MakeEventRecord(kEventStart, e.start, e.level, 20000, 0, e.start), out);
    EncodeEventLogRecord(MakeEventRecord(kEventEnd, e.end, e.level, 20000, 3000, e.start), out);
  }
  return out;
}

}  // namespace pagestest
