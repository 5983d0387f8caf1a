#include "motiondetect/EventRecorder.h"

#include <array>
#include <memory>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "DetectorFixture.h"
#include "motiondetect/CaptionStrip.h"
#include "motiondetect/MotionLevel.h"
#include "motiondetect/MotionLogPruning.h"

namespace {

using namespace motdet_test;

constexpr int kId = 3;

std::vector<std::uint8_t> Bytes(const fs::path& path) {
  const std::string text = ReadText(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Decodes a JPEG into R,G,B rows; empty when it is no JPEG.
std::vector<std::uint8_t> DecodeJpeg(const fs::path& path, int& width, int& height) {
  const std::vector<std::uint8_t> jpeg = Bytes(path);
  std::vector<std::uint8_t> rgb;
  tjhandle h = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  if (!jpeg.empty() && tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) == 0) {
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    if (tjDecompress2(h, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) != 0) rgb.clear();
  }
  tjDestroy(h);
  return rgb;
}

class EventRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fakes = InstallFakePrograms();
    fs::create_directories(ProfileFolder(kId));
    for (int i = 0; i < 4; ++i) {
      m_ring[i].Create(320, 240, 3, 8);
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 960; ++x) m_ring[i].Row(y)[x] = static_cast<std::uint8_t>((x + y + 60 * i) & 0xFF);
    }
    m_start = SampleTime();
  }

  std::unique_ptr<CEventRecorder> MakeRecorder(RecorderKind kind, int id = kId) {
    auto recorder = std::make_unique<CEventRecorder>(id, "Front door", (ProfileFolder(kId) / "index.html").string(), kind);
    recorder->SetFrameRing(m_ring.data(), 4);
    for (int level = 1; level <= 3; ++level) recorder->SetLevelEnabled(level, true);
    recorder->SetSource(12, 0);
    recorder->SetClock([this] { return m_now; });
    return recorder;
  }

  // Feeds frames as the engine does with "Frame Rate" 0: ring slots in turn, one second apart.
  int Feed(CEventRecorder& recorder, int value) {
    m_now = m_start + m_frame;
    const int result = recorder.AddFrame(m_slot, value, true, m_now);
    m_slot = (m_slot + 1) % 4;
    ++m_frame;
    return result;
  }

  std::string Stamp() const { return EventStamp(m_start + 2); }

  FakePrograms m_fakes;
  std::array<platform::Image, 4> m_ring;
  std::time_t m_start = 0;
  std::time_t m_now = 0;
  int m_slot = 0;
  int m_frame = 0;
};

TEST_F(EventRecorderTest, AnEventLeavesItsSheetClipPagesAndRecords) {
  auto log = MakeRecorder(RecorderKind::Log);
  auto web = MakeRecorder(RecorderKind::Web);
  auto both = [&](int value) {
    const int slot = m_slot;
    const int r = Feed(*log, value);
    EXPECT_EQ(web->AddFrame(slot, value, true, log->FrameTime(slot)), r);
    return r;
  };
  EXPECT_EQ(ReadText(ProfileFolder(kId) / "desc.txt"), "Front door");
  EXPECT_EQ(both(0), 2);
  EXPECT_EQ(both(0), 2);
  EXPECT_EQ(both(20), 0);  // frame 2 starts the event, severe
  const fs::path base = ProfileFolder(kId) / Stamp();

  // The web side is written at once, and the clip recorder runs with the clip's command line.
  EXPECT_EQ(ReadText(base.string() + ".html"),
            "<html><head><title>Detected Motion</title></head>\n<body>03/28/02<br>\n23:10:45<br>\n"
            "<img src=\"" + Stamp() + ".gif\" alt=\"image\">\n</body></html>");
  EXPECT_EQ(ReadText(ProfileFolder(kId).parent_path() / "latest.html"),
            "<html><head><title>Detected Motion</title></head>\n<body>03/28/02<br>\n23:10:45<br>\n"
            "<img src=\"profile3/" + Stamp() + ".gif\" alt=\"image\">\n</body></html>");
  EXPECT_EQ(ReadText(base.string() + ".gif").substr(0, 6), "GIF89a");
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !ReadArgvLines(m_fakes.tmrecLog).empty(); }, 10000));
  const std::vector<std::string> expected = {"-file", base.string() + ".tmc", "-fper", "66", "-len", "15",
                                             "-dev",  "12",                   "-vid",  "0"};
  EXPECT_EQ(ReadArgvLines(m_fakes.tmrecLog)[0], expected);
  EXPECT_FALSE(fs::exists(base.string() + ".jpg"));

  // Twelve thumbnails later the sheet is complete.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(both(i % 3 == 0 ? 9 : 0), 1);
  EXPECT_EQ(both(0), 2);
  // The sheet is written on a worker; the clip's watcher runs on until the event ends.
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return log->TakePictureWritten(); }, 10000));
  EXPECT_FALSE(log->TakePictureWritten());
  EXPECT_EQ(log->EventPath(), base.string() + ".jpg");
  EXPECT_EQ(log->Peak(), 20);
  int width = 0, height = 0;
  const std::vector<std::uint8_t> sheet = DecodeJpeg(base.string() + ".jpg", width, height);
  ASSERT_EQ(width, 563);
  ASSERT_EQ(height, 475);
  ASSERT_FALSE(sheet.empty());
  // The starting frame's caption (row 0, column 3) has the severe dot; the frame before it
  // (column 2) had no motion: black.
  auto pixel = [&](int x, int y) { return &sheet[(static_cast<std::size_t>(y) * width + x) * 3]; };
  EXPECT_GT(pixel(423 + 130, 6)[0], 180);
  EXPECT_LT(pixel(423 + 130, 6)[1], 80);
  EXPECT_LT(pixel(282 + 130, 6)[0], 60);
  EXPECT_EQ(RecordTypes(ReadLogRecords(kId)), "13");

  // Quiet frames end the event only more than 30 s after the last motion (frame 12).
  while (m_frame <= 12 + 30) EXPECT_EQ(both(0), 2);
  EXPECT_EQ(log->State(), 2);
  EXPECT_EQ(both(0), 2);
  EXPECT_EQ(log->State(), 0);
  EXPECT_EQ(web->State(), 0);
  log->WaitForWorkers();
  const std::vector<EventLogRecord> records = ReadLogRecords(kId);
  ASSERT_EQ(RecordTypes(records), "134");
  const std::uint32_t start = static_cast<std::uint32_t>(m_start + 2);
  EXPECT_EQ(records[1].eventStart, start);
  EXPECT_EQ(records[1].time, start);
  EXPECT_EQ(records[1].level, 3u);
  EXPECT_EQ(records[2].eventStart, start);
  EXPECT_EQ(records[2].time, static_cast<std::uint32_t>(m_start + 12));
  EXPECT_EQ(records[2].picture, fs::file_size(base.string() + ".jpg") + 10000);
  EXPECT_EQ(records[2].clip, 2000u);  // what the clip recorder had written when it finished
  const auto lines = ReadArgvLines(m_fakes.tmrecLog);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], (std::vector<std::string>{"end quit -1 0"}));

  log.reset();
  EXPECT_EQ(RecordTypes(ReadLogRecords(kId)), "1342");
}

TEST_F(EventRecorderTest, AnEventOfADisabledLevelLeavesNothing) {
  auto log = MakeRecorder(RecorderKind::Log);
  auto web = MakeRecorder(RecorderKind::Web);
  for (auto* r : {log.get(), web.get()}) r->SetLevelEnabled(1, false);  // slight motion is not logged
  Feed(*log, 0);
  web->AddFrame(0, 0, true, log->FrameTime(0));
  Feed(*log, 5);
  web->AddFrame(1, 5, true, log->FrameTime(1));
  const fs::path base = ProfileFolder(kId) / EventStamp(m_start + 1);
  ASSERT_TRUE(fs::exists(base.string() + ".gif"));
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return fs::exists(base.string() + ".tmc"); }, 10000));
  for (int i = 0; i < 12; ++i) {
    const int slot = m_slot;
    Feed(*log, 3);
    web->AddFrame(slot, 3, true, log->FrameTime(slot));
  }
  EXPECT_EQ(log->State(), 0);
  EXPECT_EQ(web->State(), 0);
  log->WaitForWorkers();
  for (const char* ext : {".jpg", ".gif", ".html", ".tmc"}) EXPECT_FALSE(fs::exists(base.string() + ext)) << ext;
  EXPECT_FALSE(log->TakePictureWritten());
  EXPECT_EQ(RecordTypes(ReadLogRecords(kId)), "1");
  // The shared page still names the deleted picture.
  EXPECT_TRUE(fs::exists(ProfileFolder(kId).parent_path() / "latest.html"));
  // The next motion starts a new event at once.
  EXPECT_EQ(Feed(*log, 12), 0);
}

TEST_F(EventRecorderTest, AStopWhileCollectingWritesTheSheetAndAnEndRecordOnly) {
  auto log = MakeRecorder(RecorderKind::Log);
  Feed(*log, 0);
  EXPECT_EQ(Feed(*log, 14), 0);
  Feed(*log, 0);
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !ReadArgvLines(m_fakes.tmrecLog).empty(); }, 10000));
  EXPECT_TRUE(log->CheckEnd(true));
  EXPECT_EQ(log->State(), 0);
  EXPECT_TRUE(log->TakePictureWritten());
  const fs::path base = ProfileFolder(kId) / EventStamp(m_start + 1);
  EXPECT_TRUE(fs::exists(base.string() + ".jpg"));
  log->WaitForWorkers();
  const std::vector<EventLogRecord> records = ReadLogRecords(kId);
  ASSERT_EQ(RecordTypes(records), "14");
  EXPECT_EQ(records[1].level, 2u);
  // Such an end without its start is an event of its own for the log's upkeep.
  log->ReconcileLog();
  log->WaitForWorkers();
  EXPECT_EQ(RecordTypes(ReadLogRecords(kId)), "14");
  EXPECT_TRUE(fs::exists(base.string() + ".jpg"));
  EXPECT_EQ(log->UsedBytes(), static_cast<std::int64_t>(fs::file_size(base.string() + ".jpg")) + 10000 + 2000);
}

TEST_F(EventRecorderTest, ResponsesHearOfAPictureOnlyWhenItWasWritten) {
  auto log = MakeRecorder(RecorderKind::Log);
  Feed(*log, 0);
  // Something that is not a file stands where the sheet would go.
  fs::create_directories(ProfileFolder(kId) / (EventStamp(m_start + 1) + ".jpg"));
  EXPECT_EQ(Feed(*log, 22), 0);
  EXPECT_TRUE(log->CheckEnd(true));
  EXPECT_FALSE(log->TakePictureWritten());
}

TEST_F(EventRecorderTest, DestructionStopsARunningClipAndWaitsForItsWatcher) {
  auto log = MakeRecorder(RecorderKind::Log);
  Feed(*log, 0);
  Feed(*log, 9);
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !ReadArgvLines(m_fakes.tmrecLog).empty(); }, 10000));
  EXPECT_EQ(log->WorkerCount(), 1);
  log.reset();
  // The clip recorder was asked to finish and had finished before the recorder was gone.
  const auto lines = ReadArgvLines(m_fakes.tmrecLog);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], (std::vector<std::string>{"end quit -1 0"}));
  EXPECT_EQ(RecordTypes(ReadLogRecords(kId)), "12");
}

TEST_F(EventRecorderTest, ARecorderWithoutAProfileIdNeverTouchesTheLog) {
  CEventRecorder recorder(0, "50% of the yard", (ProfileFolder(kId) / "index.html").string(), RecorderKind::Log);
  EXPECT_EQ(ReadText(ProfileFolder(kId) / "desc.txt"), "50% of the yard");
  EXPECT_FALSE(fs::exists(ProfileFolder(kId) / "events.iml"));
}

TEST(CaptionStrip, TheDotTakesTheColourOfTheLevelOfTheMotionValue) {
  const std::pair<int, CaptionColour> cases[] = {
      {0, {0, 0, 0}},       {1, {255, 255, 0}},   {8, {255, 255, 0}}, {9, {255, 128, 0}},
      {16, {255, 128, 0}},  {17, {255, 0, 0}},    {24, {255, 0, 0}},  {kNoBandMatched, {0, 0, 0}},
      {100, {0, 0, 0}},     {-3, {0, 0, 0}},
  };
  for (const auto& [value, colour] : cases) EXPECT_EQ(LevelColour(value), colour) << value;

  platform::Image strip(kCaptionWidth, kCaptionHeight, 3);
  ASSERT_TRUE(DrawCaptionStrip(strip, SampleTime(), 12));
  const std::uint8_t* dot = strip.Row(6) + 3 * 130;
  EXPECT_EQ((CaptionColour{dot[0], dot[1], dot[2]}), (CaptionColour{255, 128, 0}));
  const std::uint8_t* edge = strip.Row(6) + 3 * 126;  // the black outline
  EXPECT_EQ((CaptionColour{edge[0], edge[1], edge[2]}), (CaptionColour{0, 0, 0}));
  // The text is cyan on black, from x = 3: the first digit "0" has a lit pixel at its top row.
  const std::uint8_t* text = strip.Row(2) + 3 * 4;
  EXPECT_EQ((CaptionColour{text[0], text[1], text[2]}), (CaptionColour{0, 255, 255}));
  EXPECT_EQ(CaptionDate(SampleTime()) + " " + CaptionTime(SampleTime()), "03/28/02 23:10:43");
}

}  // namespace
