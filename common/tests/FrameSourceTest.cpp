// The frame source against a fake capture window in another process (tests/fakes/capture):
// registration and its retries, frames from the frame channel and from frame files, frames that
// stay intact while consumers hold them, the reply words, the device mutex, several sources,
// bounded stops, and where the frame files lie.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/CaptureWindowMessages.h"
#include "common/FrameSource.h"
#include "common/ProductRegistry.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Tick.h"

namespace {

using platform::DWORD;
using platform::HWND;
using tamrel::testing::BinaryDir;
using tamrel::testing::MakeTempDir;
using tamrel::testing::WaitUntil;
using Status = CFrameSource::ConsumerStatus;

constexpr int kWait = 20000;

// The fake capture process: its window, its log of messages.
class FakeCapture {
 public:
  explicit FakeCapture(std::vector<std::string> options) : m_log(MakeTempDir("capture") / "messages.log") {
    std::vector<std::string> argv = {(BinaryDir() / "fakes" / "fake_capture_window").string(), "--title", kTitle,
                                     "--log", m_log.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    m_process = tamrel::testing::SpawnProgram(argv);
    WaitUntil([this] { return (m_window = platform::FindWindow("TamrelFakeCapture", kTitle)) != 0; }, kWait);
  }
  ~FakeCapture() {
    if (m_window != 0) platform::PostMessage(m_window, platform::WM_CLOSE, 0, 0);
    m_process.Wait(5000);
  }
  HWND Window() const { return m_window; }
  // The logged lines that begin with `kind` ("ADD", "GET", "REMOVE").
  std::vector<std::string> Lines(const std::string& kind) const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(kind + " ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  std::size_t Count(const std::string& kind) const { return Lines(kind).size(); }

 private:
  static constexpr const char* kTitle = "fake capture";
  std::filesystem::path m_log;
  tamrel::testing::Process m_process;
  HWND m_window = 0;
};

// Asks until a frame is given or the time is up; the last result.
int GetFrameWithin(CFrameSource& source, DWORD id, FrameImage& frame, DWORD maxAgeMs, int timeoutMs = kWait) {
  int result = -1;
  WaitUntil([&] { return (result = source.GetFrame(id, frame, maxAgeMs)) == CFrameSource::kFrameGiven; }, timeoutMs);
  return result;
}

// Frame n of source s, as the fake makes it, reaches consumers as B, G, R: x + 2y, s, n.
int FrameNumber(const platform::Image& image) { return image.Row(0)[2]; }
bool HasPattern(const platform::Image& image, int n, int source) {
  if (image.Channels() != 3 || image.Stride() % 8 != 0) return false;
  for (int y = 0; y < image.Height(); ++y) {
    const std::uint8_t* row = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      if (row[3 * x] != static_cast<std::uint8_t>(x + 2 * y) || row[3 * x + 1] != source ||
          row[3 * x + 2] != static_cast<std::uint8_t>(n)) {
        return false;
      }
    }
  }
  return true;
}

TEST(FrameSource, ConsumersOfOneSourceShareOneSlotAndOneRegistration) {
  FakeCapture capture({"--device", "21"});
  ASSERT_NE(capture.Window(), 0u);
  CFrameSource source(21);
  ASSERT_TRUE(source.Start(2));
  source.SetCaptureWindow(capture.Window());
  const auto first = source.AddConsumer(0);
  ASSERT_TRUE(first.Added());
  EXPECT_EQ(first.status, Status::Registering);
  ASSERT_TRUE(WaitUntil([&] { return source.RegistrationState() == CFrameSource::Registration::Registered; }, kWait));
  const auto second = source.AddConsumer(0);
  EXPECT_EQ(second.status, Status::Registered);
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(source.SlotOfConsumer(first.id), 0);
  EXPECT_EQ(source.SlotOfConsumer(second.id), 0);
  EXPECT_EQ(source.FindSlot(0), 0);
  EXPECT_EQ(source.FindSlot(1), -1);

  FrameImage a, b;
  ASSERT_EQ(GetFrameWithin(source, first.id, a, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
  ASSERT_EQ(GetFrameWithin(source, second.id, b, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Width(), 64);
  EXPECT_EQ(a->Height(), 48);
  EXPECT_TRUE(HasPattern(*a, FrameNumber(*a), 0)) << "the channel's R, G, B reach consumers as B, G, R";
  EXPECT_TRUE(HasPattern(*b, FrameNumber(*b), 0));

  const auto adds = capture.Lines("ADD");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0], "ADD 0 4d540000 00000001");
  EXPECT_EQ(source.RegistrationId(), 1u);
  EXPECT_EQ(source.RemoveConsumer(first.id), 1);
  EXPECT_EQ(source.RemoveConsumer(second.id), 0);
  ASSERT_TRUE(WaitUntil([&] { return capture.Count("REMOVE") == 1; }, kWait));
  EXPECT_EQ(capture.Lines("REMOVE")[0], "REMOVE 1 00000000");
  EXPECT_EQ(source.RegistrationState(), CFrameSource::Registration::None);
  // The frames given stay readable after their consumers are gone.
  EXPECT_TRUE(HasPattern(*a, FrameNumber(*a), 0));
}

TEST(FrameSource, AHeldFrameStaysIntactWhileNewerFramesArePublished) {
  // From the 4th frame on the geometry changes: a new channel generation, a new image size.
  FakeCapture capture({"--device", "22", "--resize-at", "4"});
  CFrameSource source(22);
  ASSERT_TRUE(source.Start(1));
  source.SetCaptureWindow(capture.Window());
  const DWORD holder = source.AddConsumer(0).id;
  const DWORD viewer = source.AddConsumer(0).id;

  FrameImage held;
  ASSERT_EQ(GetFrameWithin(source, holder, held, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
  const platform::Image* heldImage = held.get();
  const int heldNumber = FrameNumber(*held);
  EXPECT_EQ(source.ReaderCount(0), 1);

  // The other consumer goes through several newer frames, of both sizes, while one is held.
  int last = heldNumber;
  bool sawNewSize = false;
  for (int i = 0; i < 5; ++i) {
    FrameImage frame;
    ASSERT_TRUE(WaitUntil([&] {
      return source.GetFrame(viewer, frame, CFrameSource::kAnyRecentFrameMs) == CFrameSource::kFrameGiven &&
             FrameNumber(*frame) > last;
    }, kWait));
    last = FrameNumber(*frame);
    EXPECT_TRUE(HasPattern(*frame, last, 0));
    sawNewSize = sawNewSize || frame->Width() == 72;
  }
  EXPECT_TRUE(sawNewSize);
  EXPECT_EQ(source.ReaderCount(0), 2);
  EXPECT_EQ(held.get(), heldImage);
  EXPECT_EQ(held->Width(), 64);
  EXPECT_TRUE(HasPattern(*held, heldNumber, 0)) << "the held frame was written over";

  // Asking again before releasing still counts once; releasing never goes below nothing.
  FrameImage again;
  ASSERT_EQ(GetFrameWithin(source, holder, again, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
  EXPECT_GT(FrameNumber(*again), heldNumber);
  EXPECT_EQ(source.ReaderCount(0), 2);
  EXPECT_TRUE(source.ReleaseFrame(holder));
  EXPECT_FALSE(source.ReleaseFrame(holder));
  EXPECT_EQ(source.ReaderCount(0), 1);
  EXPECT_TRUE(HasPattern(*held, heldNumber, 0));
  EXPECT_FALSE(source.ReleaseFrame(0xABCDu));
}

TEST(FrameSource, ReplyWordsOfFrameRequests) {
  // In turn: no frame yet, success with the size flag, with the quality flag, with both, then a
  // capture process that has forgotten the client, then normal answers.
  FakeCapture capture({"--device", "23", "--get-replies", "0xFFFF0000,ok+0x10000,ok+0x40000,ok+0x50000,0x20000"});
  CFrameSource source(23);
  ASSERT_TRUE(source.Start(1));
  source.SetCaptureWindow(capture.Window());
  const DWORD id = source.AddConsumer(0).id;
  ASSERT_TRUE(WaitUntil([&] { return source.RegistrationState() == CFrameSource::Registration::Registered; }, kWait));

  // The refused first request gives nothing; the flagged successes give frames 1 to 3 (a
  // consumer that asks slowly may see only the newest of them).
  FrameImage frame;
  EXPECT_NE(source.GetFrame(id, frame, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
  int last = 0;
  while (last < 3) {
    ASSERT_EQ(GetFrameWithin(source, id, frame, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven) << last;
    EXPECT_GT(FrameNumber(*frame), last);
    last = FrameNumber(*frame);
  }
  EXPECT_EQ(last, 3);
  // 0x20000: the frame source registers again and frames go on under the new id.
  ASSERT_TRUE(WaitUntil([&] {
    FrameImage next;
    source.GetFrame(id, next, CFrameSource::kAnyRecentFrameMs);
    return capture.Count("ADD") == 2;
  }, kWait));
  ASSERT_EQ(GetFrameWithin(source, id, frame, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
  EXPECT_GE(FrameNumber(*frame), 4);
  EXPECT_EQ(source.RegistrationId(), 2u);
  const auto gets = capture.Lines("GET");
  ASSERT_GE(gets.size(), 6u);
  EXPECT_EQ(gets[0], "GET 1 0 ffff0000");
  EXPECT_EQ(gets[1], "GET 1 0 00010001");
  EXPECT_EQ(gets[3], "GET 1 0 00050001");
  EXPECT_EQ(gets[4], "GET 1 0 00020000");
  EXPECT_EQ(gets.back().substr(0, 6), "GET 2 ");
}

TEST(FrameSource, RegistrationRetriesWithAGrowingPause) {
  FakeCapture capture({"--device", "24", "--add-replies", "0xFFFE0000,0xFFFA0000"});
  CFrameSource source(24);
  ASSERT_TRUE(source.Start(1));
  source.SetCaptureWindow(capture.Window());
  const auto started = std::chrono::steady_clock::now();
  const auto added = source.AddConsumer(0);
  EXPECT_EQ(added.status, Status::Registering);
  ASSERT_TRUE(WaitUntil([&] { return source.RegistrationState() == CFrameSource::Registration::Registered; }, kWait));
  // Pauses of 200 and 400 ms lay between the three tries.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(550));
  const auto adds = capture.Lines("ADD");
  ASSERT_EQ(adds.size(), 3u);
  EXPECT_EQ(adds[0], "ADD 0 4d540000 fffe0000");
  EXPECT_EQ(adds[2], "ADD 0 4d540000 00000001");
  FrameImage frame;
  EXPECT_EQ(GetFrameWithin(source, added.id, frame, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
}

TEST(FrameSource, RegistrationGivesUpAfterTenSecondsAndTheNextConsumerTriesAgain) {
  std::string refusals = "0xFFFE0000";
  for (int i = 0; i < 30; ++i) refusals += ",0xFFFE0000";
  FakeCapture capture({"--device", "25", "--add-replies", refusals});
  CFrameSource source(25);
  ASSERT_TRUE(source.Start(2));
  source.SetCaptureWindow(capture.Window());
  const DWORD first = source.AddConsumer(0).id;
  ASSERT_TRUE(WaitUntil([&] { return source.RegistrationState() == CFrameSource::Registration::Failed; }, 30000));
  const std::size_t tries = capture.Count("ADD");
  EXPECT_GE(tries, 5u);
  EXPECT_LE(tries, 15u);
  FrameImage frame;
  EXPECT_EQ(source.GetFrame(first, frame, CFrameSource::kAnyRecentFrameMs), CFrameSource::kReadFailed);
  EXPECT_EQ(source.ConsumerCount(), 1);
  // Asking for frames does not start another round; a new consumer does.
  EXPECT_EQ(source.AddConsumer(1).status, Status::Registering);
  ASSERT_TRUE(WaitUntil([&] { return capture.Count("ADD") > tries; }, kWait));
  source.Stop();
  EXPECT_EQ(source.GetFrame(first, frame, 0), CFrameSource::kUnknownConsumer);
}

TEST(FrameSource, ConsumersBeforeTheCaptureWindowIsKnown) {
  CFrameSource source(26);
  ASSERT_TRUE(source.Start(1));
  const auto added = source.AddConsumer(0);
  ASSERT_TRUE(added.Added());
  EXPECT_EQ(added.status, Status::NoCaptureWindow);
  FrameImage frame;
  EXPECT_EQ(source.GetFrame(added.id, frame, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameRequested);
  EXPECT_FALSE(frame);

  // When the capture process announces itself the waiting consumer is served.
  FakeCapture capture({"--device", "26"});
  source.SetCaptureWindow(capture.Window());
  EXPECT_EQ(GetFrameWithin(source, added.id, frame, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
  EXPECT_EQ(capture.Count("ADD"), 1u);
  EXPECT_EQ(source.RemoveConsumer(added.id), 0);
  EXPECT_TRUE(WaitUntil([&] { return capture.Count("REMOVE") == 1; }, kWait));
}

TEST(FrameSource, AConsumerThatCannotBeServedIsNotAdded) {
  CFrameSource none(27);
  ASSERT_TRUE(none.Start(0));
  EXPECT_FALSE(none.Started());
  EXPECT_EQ(none.AddConsumer(0).status, Status::NoFreeSlot);
  EXPECT_EQ(none.AddConsumer(0).id, CFrameSource::kNoConsumer);
  EXPECT_FALSE(none.Start(CFrameSource::kMaxSlots + 1));
  EXPECT_FALSE(none.Start(-1));

  CFrameSource one(27);
  ASSERT_TRUE(one.Start(1));
  EXPECT_FALSE(one.Start(1));
  const DWORD id = one.AddConsumer(3).id;
  EXPECT_EQ(one.AddConsumer(4).status, Status::NoFreeSlot);
  EXPECT_EQ(one.AddConsumer(-1).status, Status::NoFreeSlot);
  EXPECT_EQ(one.ConsumerCount(), 1);
  EXPECT_EQ(one.IndexOfConsumer(id), 0);
  EXPECT_EQ(one.IndexOfConsumer(id + 1), -1);
  FrameImage frame;
  EXPECT_EQ(one.GetFrame(id + 1, frame, 0), CFrameSource::kUnknownConsumer);
  EXPECT_EQ(one.RemoveConsumer(id + 1), 1);
  EXPECT_EQ(one.RemoveConsumer(id), 0);
  // The slot stays bound to its source.
  EXPECT_EQ(one.FindSlot(3), 0);
  EXPECT_EQ(one.AddConsumer(4).status, Status::NoFreeSlot);
}

TEST(FrameSource, TwoSourcesAreFetchedInTurnAndKeepTheirOwnHolds) {
  FakeCapture capture({"--device", "28", "--sources", "2"});
  CFrameSource source(28);
  ASSERT_TRUE(source.Start(2));
  source.SetCaptureWindow(capture.Window());
  const DWORD zero = source.AddConsumer(0).id;
  const DWORD one = source.AddConsumer(1).id;
  EXPECT_EQ(source.SlotOfConsumer(one), 1);
  FrameImage held;
  ASSERT_EQ(GetFrameWithin(source, zero, held, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
  const int heldNumber = FrameNumber(*held);
  for (int i = 0; i < 3; ++i) {
    // Both slots ask at once; each gets frames of its own source.
    FrameImage a, b;
    source.GetFrame(zero, a, CFrameSource::kAnyRecentFrameMs);
    ASSERT_EQ(GetFrameWithin(source, one, b, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
    EXPECT_TRUE(HasPattern(*b, FrameNumber(*b), 1));
  }
  EXPECT_EQ(source.ReaderCount(1), 1);
  EXPECT_EQ(source.ReaderCount(0), 1);
  EXPECT_TRUE(HasPattern(*held, heldNumber, 0));
  const auto gets = capture.Lines("GET");
  EXPECT_NE(std::find(gets.begin(), gets.end(), "GET 1 0 00000001"), gets.end());
  EXPECT_NE(std::find(gets.begin(), gets.end(), "GET 1 1 00000001"), gets.end());
}

TEST(FrameSource, FrameRequestsTakeTheDeviceMutexAndGoOnWithoutIt) {
  EXPECT_EQ(DeviceMutexName(21), "{TAMREL-E4FE40-2D51-1164-BE18-00D0B351D3_DEV_21}");
  FakeCapture capture({"--device", "29", "--check-mutex", "1"});
  CFrameSource source(29);
  ASSERT_TRUE(source.Start(1));
  source.SetCaptureWindow(capture.Window());
  const DWORD id = source.AddConsumer(0).id;
  FrameImage frame;
  ASSERT_EQ(GetFrameWithin(source, id, frame, CFrameSource::kAnyRecentFrameMs), CFrameSource::kFrameGiven);
  ASSERT_FALSE(capture.Lines("GET").empty());
  EXPECT_EQ(capture.Lines("GET")[0], "GET 1 0 00000001 held");

  // Another frame client holds the mutex: the request goes ahead after a second without it.
  std::atomic<bool> release{false};
  std::atomic<bool> holding{false};
  std::thread other([&] {
    platform::NamedMutex mutex;
    mutex.Create(DeviceMutexName(29));
    mutex.Wait(platform::INFINITE);
    holding = true;
    WaitUntil([&] { return release.load(); }, 60000);
    mutex.Release();
  });
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }, kWait));
  ASSERT_TRUE(WaitUntil([&] { return source.Idle(); }, kWait));
  // Every frame written so far was asked for before the mutex was taken (one per request).
  const int before = static_cast<int>(capture.Count("GET"));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil([&] {
    return source.GetFrame(id, frame, CFrameSource::kAnyRecentFrameMs) == CFrameSource::kFrameGiven &&
           FrameNumber(*frame) > before;
  }, kWait));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  release = true;
  other.join();
}

TEST(FrameSource, StopIsBoundedWhenTheCaptureProcessHangs) {
  FakeCapture capture({"--device", "30", "--hang-get-ms", "60000"});
  CFrameSource source(30);
  ASSERT_TRUE(source.Start(1));
  source.SetCaptureWindow(capture.Window());
  const DWORD id = source.AddConsumer(0).id;
  ASSERT_TRUE(WaitUntil([&] { return source.RegistrationState() == CFrameSource::Registration::Registered; }, kWait));
  FrameImage frame;
  source.GetFrame(id, frame, CFrameSource::kAnyRecentFrameMs);
  ASSERT_TRUE(WaitUntil([&] { return capture.Count("HANG") == 1; }, kWait));
  // The worker now waits for a reply that does not come; consumers are answered meanwhile.
  EXPECT_EQ(source.GetFrame(id, frame, CFrameSource::kAnyRecentFrameMs), CFrameSource::kNoNewerFrame);
  const auto started = std::chrono::steady_clock::now();
  source.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// ---- Frame files (devices below 10) ---------------------------------------------------------------

class FrameFileSource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetProductKey("Software\\Quorvex, Inc.\\Tamrel\\3.5"));
    ASSERT_TRUE(WriteProductStringCreate(nullptr, "Installed Dir", tamrel::testing::InstallDir().c_str()));
    std::filesystem::create_directories(tamrel::testing::InstallDir() / "temp");
  }
};

TEST_F(FrameFileSource, AFrameWithinTheMaximumAgeIsGivenWithoutANewRequest) {
  platform::TestClock clock(5000);
  const std::string temp = (tamrel::testing::InstallDir() / "temp").string();
  FakeCapture capture({"--device", "5", "--mode", "file", "--temp-dir", temp});
  CFrameSource source(5);
  ASSERT_TRUE(source.Start(1));
  source.SetCaptureWindow(capture.Window());
  const DWORD first = source.AddConsumer(0).id;
  FrameImage frame;
  ASSERT_EQ(GetFrameWithin(source, first, frame, CFrameSource::kFreshFrameMs), CFrameSource::kFrameGiven);
  EXPECT_EQ(source.FrameFilePath(), temp + "/051.dib");
  EXPECT_TRUE(HasPattern(*frame, FrameNumber(*frame), 0)) << "the frame file's B, G, R reach consumers as they are";
  ASSERT_TRUE(WaitUntil([&] { return source.Idle(); }, kWait));
  const std::size_t requests = capture.Count("GET");

  // Another consumer is given the frame at once; the clock has not moved.
  const DWORD second = source.AddConsumer(0).id;
  FrameImage same;
  EXPECT_EQ(source.GetFrame(second, same, CFrameSource::kFreshFrameMs), CFrameSource::kFrameGiven);
  EXPECT_TRUE(source.Idle());
  EXPECT_EQ(capture.Count("GET"), requests);

  // Older than the maximum age: refused, and a new frame is asked for.
  clock.Advance(100);
  const DWORD third = source.AddConsumer(0).id;
  FrameImage old;
  EXPECT_EQ(source.GetFrame(third, old, CFrameSource::kFreshFrameMs), CFrameSource::kFrameRequested);
  EXPECT_TRUE(WaitUntil([&] { return capture.Count("GET") > requests; }, kWait));
  EXPECT_EQ(GetFrameWithin(source, third, old, CFrameSource::kFreshFrameMs), CFrameSource::kFrameGiven);
  // A consumer that takes any recent frame gets the old one at once.
  clock.Advance(1000);
  FrameImage recent;
  EXPECT_EQ(source.GetFrame(source.AddConsumer(0).id, recent, CFrameSource::kAnyRecentFrameMs),
            CFrameSource::kFrameGiven);
}

TEST_F(FrameFileSource, TheMaximumAgeBoundsFrameFilesButNotTheFrameChannel) {
  const std::string temp = (tamrel::testing::InstallDir() / "temp").string();
  const struct {
    const char* path;
    std::vector<std::string> fake;
    int device;
    int tooOld;  // what a consumer asking with 50 ms gets of a frame 100 ms old
  } cases[] = {
      {"frame channel", {"--device", "24"}, 24, CFrameSource::kFrameGiven},
      {"frame file", {"--device", "7", "--mode", "file", "--temp-dir", temp}, 7, CFrameSource::kFrameRequested},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::TestClock clock(5000);
    FakeCapture capture(c.fake);
    CFrameSource source(c.device);
    ASSERT_TRUE(source.Start(1));
    source.SetCaptureWindow(capture.Window());
    const DWORD first = source.AddConsumer(0).id;
    FrameImage frame;
    ASSERT_EQ(GetFrameWithin(source, first, frame, CFrameSource::kFreshFrameMs), CFrameSource::kFrameGiven);
    ASSERT_TRUE(WaitUntil([&] { return source.Idle(); }, kWait));
    // The slot's newest frame is now 100 ms old; a consumer polling more slowly than 50 ms asks.
    clock.Advance(100);
    FrameImage late;
    EXPECT_EQ(source.GetFrame(source.AddConsumer(0).id, late, CFrameSource::kFreshFrameMs), c.tooOld);
    EXPECT_EQ(late != nullptr, c.tooOld == CFrameSource::kFrameGiven);
    source.Stop();
  }
}

TEST_F(FrameFileSource, AMissingFrameFileIsAReadFailure) {
  // The fake writes its frames elsewhere than the frame source looks.
  FakeCapture capture({"--device", "6", "--mode", "file", "--temp-dir", MakeTempDir("elsewhere").string()});
  CFrameSource source(6);
  ASSERT_TRUE(source.Start(1));
  source.SetCaptureWindow(capture.Window());
  const DWORD id = source.AddConsumer(0).id;
  FrameImage frame;
  int result = -1;
  EXPECT_TRUE(WaitUntil([&] { return (result = source.GetFrame(id, frame, 50)) == CFrameSource::kReadFailed; }, kWait));
  EXPECT_FALSE(frame);
}

TEST(FrameFileFolder, LiesBelowTheInstallFolderUnlessAbsolute) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"", "/opt/Tamrel/temp"},
      {".\\", "/opt/Tamrel"},
      {"Temp", "/opt/Tamrel/temp"},
      {"frames\\cam", "/opt/Tamrel/frames/cam"},
      {"/var/tmp/tamrel/", "/var/tmp/tamrel"},
      {"\\tmp\\frames", "/tmp/frames"},
      {"/opt/Tamrel\\Temp", "/opt/Tamrel/temp"},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameFileFolder(c.value, "/opt/Tamrel"), c.expected) << c.value;
}

}  // namespace
