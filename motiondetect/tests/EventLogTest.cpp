/*
 * Checks the event log at three levels: the exact bytes of a record, the scan that finds records
 * in arbitrary bytes, and the file shared by threads and processes under a mutex for each profile.
 * The helpers build well-formed and deliberately broken records, and the scan turns data back into
 * a list of types to compare. Two child programs supply the competition: one appends pairs of
 * records, the other takes the mutex and is killed while holding it.
 */
#include "motiondetect/EventLog.h"

#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/kernel/Event.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using tamrel::testing::SpawnChild;

using Bytes = std::vector<std::uint8_t>;

Bytes Encoded(const EventLogRecord& record) {
  Bytes out;
  EXPECT_TRUE(EncodeEventLogRecord(record, out));
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A record header with any size and type, followed by `body` bytes of 0xAA.
Bytes RawRecord(std::uint16_t size, std::uint16_t type, std::size_t body) {
  // Eight fixed bytes, then size and type with the low byte first, make the 12-byte header. The
  // size is written as given and not derived from the body, so a record can lie: size 60000 with a
  // body of 20 makes only 32 bytes.
  Bytes out = {0x12, 0x66, 0xEE, 0x0D, 0xEE, 0x99, 0x11, 0xF2, static_cast<std::uint8_t>(size),
               static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(type >> 8)};
  out.insert(out.end(), body, 0xAA);
  return out;
}

std::vector<std::uint16_t> Types(const Bytes& data) {
  std::vector<std::uint16_t> types;
  for (const EventLogEntry& entry : ScanEventLog(data)) types.push_back(entry.record.type);
  return types;
}

// The directory is made once per process. The checks that events.iml does not exist need a folder
// in which no earlier test has left a log.
std::string Folder() {
  static const fs::path folder = [] {
    const fs::path path = tamrel::testing::InstallDir() / "webcast" / "motdet" / "profile3";
    fs::create_directories(path);
    return path;
  }();
  return folder.string();
}

// args: profile id, folder, first event start, count. Appends start and end records.
TAMREL_CHILD(AppendEvents) {
  const int id = std::stoi(args.at(0));
  const std::uint32_t first = static_cast<std::uint32_t>(std::stoul(args.at(2)));
  const int count = std::stoi(args.at(3));
  // Each round writes a pair sharing one event start: with first 1000, round 0 writes a start at
  // 1000 and an end at 1005. Exit codes 20 and 21 tell which of the two appends failed.
  for (int i = 0; i < count; ++i) {
    const std::uint32_t start = first + static_cast<std::uint32_t>(i);
    if (!AppendEventLog(id, args.at(1), MakeEventRecord(kEventStart, start, 2, 10000, 0, start))) return 20;
    if (!AppendEventLog(id, args.at(1), MakeEventRecord(kEventEnd, start + 5, 2, 10000, 900, start))) return 21;
  }
  return 0;
}

// args: profile id, ready event. Holds the log mutex until killed.
TAMREL_CHILD(HoldLogMutex) {
  NamedMutex mutex;
  Event ready;
  if (mutex.Create(CEventLogFile::MutexName(std::stoi(args.at(0)))) != ERROR_SUCCESS ||
      ready.Open(args.at(1)) != ERROR_SUCCESS || mutex.Wait(10000) != WAIT_OBJECT_0) {
    return 20;
  }
  // Set only once the mutex is held, so a parent that has seen the event knows the log is blocked.
  // The sleep keeps it blocked until the kill.
  ready.Set();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

TEST(EventLogRecords, LayoutIsExactWithZeroPadding) {
  const Bytes mark = Encoded(MakeEventLogMark(kEventLogOpened, 0x3C8E0A5B));
  ASSERT_EQ(mark.size(), 80u);
  // Size 80 is the 16 bytes shown here plus two pattern fields of 32 bytes each.
  const Bytes head = {0x12, 0x66, 0xEE, 0x0D, 0xEE, 0x99, 0x11, 0xF2, 80, 0, 1, 0, 0x5B, 0x0A, 0x8E, 0x3C};
  EXPECT_EQ(Bytes(mark.begin(), mark.begin() + 16), head);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&mark[16])), "%Y_%M_%D__%h_%m_%s.jpg");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&mark[48])), "%Y_%M_%D__%h_%m_%s.tmc");
  // The pattern has 22 characters, so bytes 38 to 47 must be zero: the terminator and the padding
  // after it.
  for (std::size_t i = 16 + 22; i < 48; ++i) EXPECT_EQ(mark[i], 0) << "pad byte " << i;
  for (std::size_t i = 48 + 22; i < 80; ++i) EXPECT_EQ(mark[i], 0) << "pad byte " << i;

  const Bytes event = Encoded(MakeEventRecord(kEventEnd, 0x11223344, 3, 10512, 0x00ABCDEF, 0x11223300));
  // After the type come time, level, picture, clip and event start, four bytes each with the low
  // byte first. Picture 10512 is 0x2910 and so appears as 0x10, 0x29, 0, 0.
  const Bytes expected = {0x12, 0x66, 0xEE, 0x0D, 0xEE, 0x99, 0x11, 0xF2, 32, 0, 4, 0, 0x44, 0x33, 0x22, 0x11,
                          3, 0, 0, 0, 0x10, 0x29, 0, 0, 0xEF, 0xCD, 0xAB, 0, 0x00, 0x33, 0x22, 0x11};
  EXPECT_EQ(event, expected);

  EventLogRecord longPattern = MakeEventLogMark(kEventLogClosed, 1);
  // Of 40 characters only 31 fit, because the last byte of the 32-byte field, byte 47 of the
  // record, stays zero.
  longPattern.picturePattern = std::string(40, 'p');
  const Bytes cut = Encoded(longPattern);
  EXPECT_EQ(cut[16 + 31], 0) << "a pattern keeps its terminating zero";
  EXPECT_EQ(ScanEventLog(cut).at(0).record.picturePattern, std::string(31, 'p'));

  // Type 5 is beyond the four known types; encoding fails and adds nothing to the output.
  Bytes none;
  EXPECT_FALSE(EncodeEventLogRecord(MakeEventRecord(static_cast<EventLogType>(5), 1, 1, 1, 1, 1), none));
  EXPECT_TRUE(none.empty());
}

TEST(EventLogRecords, ReaderFindsOnlyWellFormedRecords) {
  const Bytes open = Encoded(MakeEventLogMark(kEventLogOpened, 100));
  const Bytes close = Encoded(MakeEventLogMark(kEventLogClosed, 200));
  const Bytes start = Encoded(MakeEventRecord(kEventStart, 150, 1, 10000, 0, 150));
  const Bytes end = Encoded(MakeEventRecord(kEventEnd, 160, 1, 12000, 500, 150));
  struct Case {
    const char* what;
    Bytes data;
    std::vector<std::uint16_t> types;
  };
  // The scan passes over garbage and over records whose size does not suit their type, and goes on
  // to the next good one. A size below the 12-byte header is different: it stops the scan, so the
  // valid end record behind it is not reported.
  const Case cases[] = {
      {"a run without events", Concat({open, close}), {1, 2}},
      {"one event", Concat({open, start, end, close}), {1, 3, 4, 2}},
      {"garbage before a record", Concat({Bytes(8, 0x55), start}), {3}},
      {"a record that the data cuts short", Concat({start, Bytes(end.begin(), end.begin() + 20)}), {3}},
      {"a size below 12 ends the scan", Concat({start, RawRecord(8, 3, 0), end}), {3}},
      {"a type 3 record of 12 bytes", Concat({RawRecord(12, 3, 0), end}), {4}},
      {"a type 3 record of 80 bytes", Concat({RawRecord(80, 3, 68), end}), {4}},
      {"a type 1 record of 32 bytes", Concat({RawRecord(32, 1, 20), open}), {1}},
      {"an unknown type", Concat({RawRecord(32, 7, 20), end}), {4}},
      {"a size past the end", Concat({start, RawRecord(60000, 3, 20)}), {3}},
      {"empty", {}, {}},
      {"less than a header", Bytes(start.begin(), start.begin() + 11), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Types(c.data), c.types) << c.what;

  const std::vector<EventLogEntry> entries = ScanEventLog(Concat({open, start, end}));
  ASSERT_EQ(entries.size(), 3u);
  // Offsets count from the start of the data: the opening mark takes 80 bytes, and the start
  // record's 32 bring the next one to 112.
  EXPECT_EQ(entries[1].offset, 80u);
  EXPECT_EQ(entries[2].offset, 112u);
  EXPECT_EQ(entries[0].record.picturePattern, kEventPicturePattern);
  EXPECT_EQ(entries[0].record.time, 100u);
  EXPECT_EQ(entries[2].record.picture, 12000u);
  EXPECT_EQ(entries[2].record.clip, 500u);
  EXPECT_EQ(entries[2].record.eventStart, 150u);
  EXPECT_EQ(entries[2].record.level, 1u);
}

TEST(EventLogFile, AppendsReadsAndRewrites) {
  const fs::path file = fs::path(Folder()) / "events.iml";
  ASSERT_TRUE(AppendEventLog(3, Folder(), MakeEventLogMark(kEventLogOpened, 10)));
  ASSERT_TRUE(AppendEventLog(3, Folder(), MakeEventRecord(kEventStart, 11, 2, 10000, 0, 11)));
  EXPECT_EQ(fs::file_size(file), 112u);

  CEventLogFile log;
  ASSERT_TRUE(log.Open(3, Folder()));
  Bytes data;
  ASSERT_TRUE(log.Read(data));
  EXPECT_EQ(Types(data), (std::vector<std::uint16_t>{1, 3}));
  // Drops the 80-byte opening mark and keeps the 32-byte start record.
  const Bytes shorter(data.begin() + 80, data.end());
  ASSERT_TRUE(log.Rewrite(shorter));
  log.Close();
  EXPECT_EQ(fs::file_size(file), 32u) << "the file is cut at the end of what was written";

  ASSERT_TRUE(ReadEventLog(3, Folder(), data));
  EXPECT_EQ(Types(data), (std::vector<std::uint16_t>{3}));

  ASSERT_TRUE(log.Open(3, Folder()));
  ASSERT_TRUE(log.Rewrite({}));
  // The buffer still holds the record read above, so finding it empty afterwards shows that a
  // failed read clears it.
  EXPECT_FALSE(log.Read(data)) << "an empty log gives nothing";
  EXPECT_TRUE(data.empty());
}

TEST(EventLogFile, NoLogWithoutAProfileIdAFolderOrARegularFile) {
  CEventLogFile log;
  EXPECT_FALSE(log.Open(0, Folder()));
  EXPECT_FALSE(log.Open(-2, Folder()));
  EXPECT_FALSE(fs::exists(fs::path(Folder()) / "events.iml")) << "profile 0 never gets a log";
  EXPECT_FALSE(log.Open(3, ""));
  EXPECT_FALSE(log.Open(3, Folder() + "/missing"));

  const fs::path odd = tamrel::testing::MakeTempDir("odd");
  // A directory takes the log's name, so the path exists but is no regular file.
  fs::create_directory(odd / "events.iml");
  EXPECT_FALSE(log.Open(3, odd.string()));
  const fs::path fifoFolder = tamrel::testing::MakeTempDir("fifo");
  ASSERT_EQ(::mkfifo((fifoFolder / "events.iml").c_str(), 0600), 0);
  EXPECT_FALSE(log.Open(3, fifoFolder.string())) << "a FIFO is refused without waiting on it";
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(log.Append(MakeEventLogMark(kEventLogOpened, 1)));

  // The mutex was given back on every failed open: another thread gets it at once.
  std::thread other([] {
    // A Windows-style mutex lets its owning thread in again, so only an open from a second thread
    // can show that it is free.
    CEventLogFile mine;
    EXPECT_TRUE(mine.Open(3, Folder()));
  });
  other.join();
}

TEST(EventLogFile, BusyMutexSkipsTheRecordAndAKilledHolderFreesIt) {
  Event ready;
  ASSERT_EQ(ready.Create("LogHolderReady", EventReset::Manual), ERROR_SUCCESS);
  auto holder = SpawnChild("HoldLogMutex", {"3", "LogHolderReady"});
  ASSERT_EQ(ready.Wait(30000), WAIT_OBJECT_0);

  EXPECT_FALSE(AppendEventLog(3, Folder(), MakeEventLogMark(kEventLogOpened, 1))) << "busy for more than 4000 ms";
  // This check must precede the append for profile 4, which writes to the same folder.
  EXPECT_FALSE(fs::exists(fs::path(Folder()) / "events.iml"));
  // The mutex name comes from the profile id, so id 4 gets past the holder even with the same
  // folder.
  EXPECT_TRUE(AppendEventLog(4, Folder(), MakeEventLogMark(kEventLogOpened, 1))) << "other profiles are not held up";

  // Signal 9 gives the child no chance to release the mutex, which is left abandoned.
  holder.Kill(9);
  EXPECT_TRUE(AppendEventLog(3, Folder(), MakeEventLogMark(kEventLogOpened, 2))) << "an abandoned mutex counts as taken";
}

TEST(EventLogFile, TwoProcessesAppendingLoseNothing) {
  constexpr int kEach = 150;
  // The two ranges, 1000 to 1149 and 5000 to 5149, do not overlap, so an event start tells which
  // process wrote the record.
  auto first = SpawnChild("AppendEvents", {"3", Folder(), "1000", std::to_string(kEach)});
  auto second = SpawnChild("AppendEvents", {"3", Folder(), "5000", std::to_string(kEach)});
  EXPECT_EQ(first.Wait(120000), 0);
  EXPECT_EQ(second.Wait(120000), 0);

  Bytes data;
  ASSERT_TRUE(ReadEventLog(3, Folder(), data));
  // Two writers with 150 pairs of 32-byte records make 19200 bytes. The scan below must also find
  // 600 records, since the right length alone would not reveal damaged ones.
  EXPECT_EQ(data.size(), 2u * kEach * 2 * kEventLogEventSize) << "no torn or lost record";
  const std::vector<EventLogEntry> entries = ScanEventLog(data);
  ASSERT_EQ(entries.size(), 2u * kEach * 2);
  // Each writer's records stay whole and in its own order.
  std::uint32_t next[2] = {1000, 5000};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EventLogRecord& record = entries[i].record;
    const int writer = record.eventStart >= 5000 ? 1 : 0;
    if (record.type == kEventStart) {
      EXPECT_EQ(record.eventStart, next[writer]) << i;
    } else {
      ASSERT_EQ(record.type, kEventEnd);
      EXPECT_EQ(record.eventStart, next[writer]) << i;
      EXPECT_EQ(record.clip, 900u);
      // The expected start moves on only after the end record, so each end must match its own
      // writer's latest start, even when the other writer's records fall between them.
      ++next[writer];
    }
  }
  EXPECT_EQ(next[0], 1000u + kEach);
  EXPECT_EQ(next[1], 5000u + kEach);
}

}  // namespace
