#include "motiondetect/MotionLogPruning.h"

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motiondetect/EventLog.h"

namespace {

// Event files in memory: sizes by (event start, extension); -1 for a file that cannot be read.
struct FakeFiles {
  std::map<std::pair<std::uint32_t, std::string>, std::int64_t> sizes;
  std::multiset<std::uint32_t> removed;

  EventFiles Ops() {
    EventFiles files;
    files.size = [this](std::uint32_t start, const char* ext) -> std::int64_t {
      if (removed.count(start)) return 0;
      const auto it = sizes.find({start, ext});
      return it == sizes.end() ? 0 : it->second;
    };
    files.remove = [this](std::uint32_t start) { removed.insert(start); };
    return files;
  }
  // An event on disk: a sheet of `jpg` bytes and a clip of `tmc` bytes.
  void Put(std::uint32_t start, std::int64_t jpg, std::int64_t tmc) {
    sizes[{start, "jpg"}] = jpg;
    sizes[{start, "tmc"}] = tmc;
  }
};

struct Log {
  std::vector<std::uint8_t> data;
  Log& Mark(EventLogType type, std::uint32_t time) {
    EncodeEventLogRecord(MakeEventLogMark(type, time), data);
    return *this;
  }
  Log& Start(std::uint32_t start, std::uint32_t picture) {
    EncodeEventLogRecord(MakeEventRecord(kEventStart, start, 1, picture, 0, start), data);
    return *this;
  }
  Log& End(std::uint32_t start, std::uint32_t last, std::uint32_t picture, std::uint32_t clip) {
    EncodeEventLogRecord(MakeEventRecord(kEventEnd, last, 1, picture, clip, start), data);
    return *this;
  }
  // "S<start>", "E<start>:<picture>:<clip>", "N<time>" (type 1), "C<time>" (type 2).
  std::string Describe() const {
    std::string out;
    for (const EventLogEntry& e : ScanEventLog(data)) {
      const EventLogRecord& r = e.record;
      if (!out.empty()) out += ' ';
      if (r.type == kEventStart) out += "S" + std::to_string(r.eventStart) + ":" + std::to_string(r.picture);
      if (r.type == kEventEnd)
        out += "E" + std::to_string(r.eventStart) + ":" + std::to_string(r.picture) + ":" + std::to_string(r.clip);
      if (r.type == kEventLogOpened) out += "N" + std::to_string(r.time);
      if (r.type == kEventLogClosed) out += "C" + std::to_string(r.time);
    }
    return out;
  }
};

constexpr std::int64_t kMiB = 1 << 20;

TEST(MotionLogPruning, SizePruningStartsAtExactlyOnePointTwoTimesTheLimit) {
  const std::int64_t limit = 10 * kMiB;  // 1.2 x limit = 12582912
  for (const std::int64_t used : {std::int64_t{12582911}, std::int64_t{12582912}}) {
    FakeFiles files;
    Log log;
    // Three complete events of 4 MiB of clip each, oldest first, plus a name record.
    log.Mark(kEventLogOpened, 10);
    for (std::uint32_t start : {100u, 200u, 300u}) log.Start(start, 10000).End(start, start + 5, 10000, 4 * kMiB);
    std::int64_t counted = used;
    const bool pruned = PruneLogBySize(log.data, counted, limit, files.Ops());
    if (used < 12582912) {
      EXPECT_FALSE(pruned);
      EXPECT_EQ(counted, used);
      EXPECT_TRUE(files.removed.empty());
    } else {
      // The oldest event goes (start, then its end): 12582912 - 4 MiB - 10000 <= limit.
      EXPECT_TRUE(pruned);
      EXPECT_EQ(counted, used - 4 * kMiB - 10000);
      EXPECT_EQ(files.removed, (std::multiset<std::uint32_t>{100}));
      EXPECT_EQ(log.Describe(), "N10 S200:10000 E200:10000:4194304 S300:10000 E300:10000:4194304");
    }
  }
}

TEST(MotionLogPruning, ALimitOfZeroRemovesEveryEventButKeepsTheNameAndCloseRecords) {
  FakeFiles files;
  Log log;
  log.Mark(kEventLogOpened, 1).Start(100, 20000).End(100, 110, 20000, 500).Mark(kEventLogClosed, 120);
  log.Mark(kEventLogOpened, 130).End(150, 160, 15000, 0);  // ended while collecting: no start
  std::int64_t used = 20000 + 500 + 15000;
  EXPECT_TRUE(PruneLogBySize(log.data, used, 0, files.Ops()));
  EXPECT_EQ(used, 0);
  EXPECT_EQ(log.Describe(), "N1 C120 N130");
  EXPECT_EQ(files.removed, (std::multiset<std::uint32_t>{100, 150}));
}

TEST(MotionLogPruning, ReconcileKeepsOnlyTheLastNameRecordOfTheLeadingRun) {
  FakeFiles files;
  files.Put(100, 5000, 0);
  Log log;
  log.Mark(kEventLogOpened, 1).Mark(kEventLogClosed, 2).Mark(kEventLogOpened, 3).Mark(kEventLogClosed, 4);
  log.Mark(kEventLogOpened, 5).Start(100, 15000).Mark(kEventLogOpened, 6);
  const ReconcileOutcome outcome = ReconcileLogData(log.data, files.Ops());
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(log.Describe(), "N5 S100:15000 N6");
  EXPECT_EQ(outcome.usedBytes, 15000);

  // A log that already begins with its one name record is still written back.
  Log tidy;
  tidy.Mark(kEventLogOpened, 5);
  EXPECT_TRUE(ReconcileLogData(tidy.data, files.Ops()).changed);
  EXPECT_EQ(tidy.Describe(), "N5");
}

TEST(MotionLogPruning, ReconcileCorrectsTheFieldsFromTheFilesOnDisk) {
  FakeFiles files;
  files.Put(100, 0, 0);         // sheet deleted by hand, clip too
  files.Put(200, 7000, 90000);  // the start record still says 10000 (no size known then)
  files.sizes[{300, "jpg"}] = -1;  // unreadable: the fields stay
  files.sizes[{300, "tmc"}] = -1;
  Log log;
  log.Start(100, 12000).End(100, 110, 12000, 800);
  log.Start(200, 10000).End(200, 210, 10000, 1);
  log.Start(300, 13000).End(300, 310, 13000, 600);
  const ReconcileOutcome outcome = ReconcileLogData(log.data, files.Ops());
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(log.Describe(), "S100:0 E100:0:0 S200:17000 E200:17000:90000 S300:13000 E300:13000:600");
  EXPECT_EQ(outcome.usedBytes, 0 + 17000 + 90000 + 13000 + 600);

  // Nothing to correct: unchanged.
  EXPECT_FALSE(ReconcileLogData(log.data, files.Ops()).changed);
  EXPECT_TRUE(files.removed.empty());
}

TEST(MotionLogPruning, ReconcilePairsRecordsByEventStart) {
  FakeFiles files;
  files.Put(100, 5000, 1000);
  files.Put(200, 6000, 2000);
  files.Put(300, 7000, 3000);
  Log log;
  // Event 100's end comes after a name record and after event 200's start; event 300 ended
  // while its sheet was collecting and has no start record; event 200 is still open.
  log.Start(100, 15000).Mark(kEventLogOpened, 150).Start(200, 16000).End(100, 160, 15000, 1000);
  log.End(300, 320, 17000, 3000);
  const ReconcileOutcome outcome = ReconcileLogData(log.data, files.Ops());
  EXPECT_FALSE(outcome.changed);
  EXPECT_EQ(log.Describe(), "S100:15000 N150 S200:16000 E100:15000:1000 E300:17000:3000");
  EXPECT_EQ(outcome.usedBytes, (15000 + 1000) + 16000 + (17000 + 3000));
  EXPECT_TRUE(files.removed.empty());
}

TEST(MotionLogPruning, AgePruningRemovesOldRecordsWithTheirFilesOnceADay) {
  const std::time_t now = 1700000000;
  const std::int64_t age = 30 * 86400;
  const std::uint32_t old = static_cast<std::uint32_t>(now - age - 100);
  FakeFiles files;
  Log log;
  log.Mark(kEventLogOpened, old - 50).Start(old, 11000).End(old, old + 5, 11000, 400);
  log.End(old + 10, old + 20, 12000, 500);  // an end without its start
  log.Start(static_cast<std::uint32_t>(now - 10), 13000);
  std::int64_t used = 11000 + 400 + 12000 + 500 + 13000;
  std::time_t nextCheck = FirstAgeCheck();

  EXPECT_TRUE(PruneLogByAge(log.data, used, now, age, nextCheck, files.Ops()));
  EXPECT_EQ(log.Describe(), "S" + std::to_string(now - 10) + ":13000");
  EXPECT_EQ(used, 13000);
  EXPECT_EQ(files.removed, (std::multiset<std::uint32_t>{old, old + 10}));
  EXPECT_EQ(nextCheck, EndOfLocalDay(now - age));

  // Later the same day nothing is looked at, even a record that is now old enough.
  Log again;
  again.Start(old, 11000);
  std::int64_t againUsed = 11000;
  EXPECT_FALSE(PruneLogByAge(again.data, againUsed, now + 60, age, nextCheck, files.Ops()));
  EXPECT_EQ(againUsed, 11000);
}

TEST(MotionLogPruning, CountsNeverFallBelowZero) {
  FakeFiles files;
  Log log;
  log.Start(100, 50000).End(100, 110, 50000, 50000);
  std::int64_t used = 70000;  // an underestimate, as after a hand edit of the folder
  EXPECT_TRUE(PruneLogBySize(log.data, used, 0, files.Ops()));
  EXPECT_EQ(used, 0);
}

TEST(MotionLogPruning, StampsAreLocalTimeInTheFixedPattern) {
  std::tm local{};
  local.tm_year = 102;
  local.tm_mon = 2;
  local.tm_mday = 28;
  local.tm_hour = 23;
  local.tm_min = 10;
  local.tm_sec = 43;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  EXPECT_EQ(EventStamp(t), "2002_03_28__23_10_43");
  std::tm end{};
  const std::time_t dayEnd = EndOfLocalDay(t);
  ::localtime_r(&dayEnd, &end);
  EXPECT_EQ(end.tm_mday, 28);
  EXPECT_EQ(end.tm_hour * 3600 + end.tm_min * 60 + end.tm_sec, 86399);
}

}  // namespace
