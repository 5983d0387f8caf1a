// Calls handed to the GUI thread: they run there, not after their object is gone, and in the
// thread sanitizer's build a race between a worker and a queued call is reported under the
// project's suppressions, with the code's names.
#include "platform/ui/QueuedCall.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

int g_shared = 0;     // a plain int: what a worker writes and a queued call reads
char g_buffer[64]{};  // a buffer a worker fills and a queued call has Qt copy

__attribute__((noinline)) void WriteOnWorker(int value) { g_shared = value; }
__attribute__((noinline)) int ReadInQueuedCall() { return g_shared; }
__attribute__((noinline)) void FillOnWorker() {
  for (char& c : g_buffer) c = 'x';
}
// The copy is Qt's, made inside its own library.
__attribute__((noinline)) int CopyInQueuedCall() { return static_cast<int>(QByteArray(g_buffer, sizeof g_buffer).size()); }

}  // namespace

// A worker writes the int and queues a call that reads it on the main thread: args[0] says how
// ("plain": Qt's own queued call after the write; "handed-over": PostCall after the write;
// "write-after-post": PostCall, then the write; "fill-after-post": PostCall of a call that has
// Qt copy the buffer, then the buffer's filling; "at-once": the write, then a PostCall on the
// main thread that runs the read at once, with nothing to order the two; "qt-own": no code of
// ours shares anything, Qt's thread pool runs tasks, which Qt makes here and frees on its threads).
TAMREL_CHILD(QueuedRead) {
  static int argc = 1;
  static char name[] = "queued-read";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const std::string mode = args.empty() ? "" : args[0];
  if (mode == "qt-own") {
    QThreadPool pool;
    for (int i = 0; i < 20; ++i) pool.start([] {});
    pool.waitForDone();
    return 0;
  }
  int seen = -1;
  auto read = [&seen, &app] {
    seen = ReadInQueuedCall();
    app.quit();
  };
  auto copy = [&seen, &app] {
    seen = CopyInQueuedCall();
    app.quit();
  };
  // A relaxed flag orders nothing for the sanitizer: it only holds the call back until the
  // worker is done, so that Qt always ends the call on this thread.
  std::atomic<bool> posted{false};
  std::thread worker([&] {
    if (mode == "plain") {
      WriteOnWorker(1);
      QMetaObject::invokeMethod(&app, read, Qt::QueuedConnection);
    } else if (mode == "handed-over") {
      WriteOnWorker(1);
      platform::PostCall(&app, read);
    } else if (mode == "at-once") {
      WriteOnWorker(1);
    } else if (mode == "fill-after-post") {
      platform::PostCall(&app, copy);
      FillOnWorker();
    } else {
      platform::PostCall(&app, read);
      WriteOnWorker(1);
    }
    posted.store(true, std::memory_order_relaxed);
  });
  while (!posted.load(std::memory_order_relaxed)) std::this_thread::yield();
  if (mode == "at-once") {
    platform::PostCall(&app, [&seen] { seen = ReadInQueuedCall(); }, Qt::AutoConnection);
  } else {
    app.exec();
  }
  worker.join();
  return seen >= 0 ? 0 : 1;
}

namespace {

TEST(QueuedCallTest, RunsOnTheThreadOfItsObjectAfterWhatThePosterDid) {
  platform::uitest::Qt();
  QObject context;
  std::atomic<bool> ran{false};
  int written = 0;
  bool onGui = false;
  int read = -1;
  std::thread worker([&] {
    written = 7;
    platform::PostCall(&context, [&] {
      onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
      read = written;
      ran = true;
    });
  });
  ASSERT_TRUE(platform::uitest::RunUntil([&] { return ran.load(); }));
  worker.join();
  EXPECT_TRUE(onGui);
  EXPECT_EQ(read, 7);
}

TEST(QueuedCallTest, IsDroppedWithItsObject) {
  platform::uitest::Qt();
  auto context = std::make_unique<QObject>();
  auto alive = std::make_shared<int>(0);
  bool ran = false;
  std::thread worker([&, captured = alive] { platform::PostCall(context.get(), [&ran, captured] { ran = true; }); });
  worker.join();
  context.reset();
  // The dropped call's captures are released with it.
  EXPECT_EQ(alive.use_count(), 1);
  bool later = false;
  platform::PostCall(QCoreApplication::instance(), [&later] { later = true; });
  ASSERT_TRUE(platform::uitest::RunUntil([&] { return later; }));
  EXPECT_FALSE(ran);
}

struct RaceCase {
  const char* mode;
  bool reported;
  const char* named;  // a function the report must name
};

void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.mode; }

class QueuedRaceTest : public ::testing::TestWithParam<RaceCase> {};

// The child runs under the suppressions of scripts/test --tsan; a report ends it with exit code 66.
TEST_P(QueuedRaceTest, ReportedUnderTheProjectSuppressions) {
  if (!tamrel::testing::kThreadSanitizer) GTEST_SKIP() << "a thread sanitizer build only";
  const RaceCase& c = GetParam();
  const auto dir = tamrel::testing::MakeTempDir("tsan");
  const auto supp = tamrel::testing::SourceDir() / "tests" / "tsan.supp";
  ASSERT_TRUE(std::filesystem::exists(supp));
  const char* inherited = std::getenv("TSAN_OPTIONS");
  const std::string options = std::string(inherited ? inherited : "") + ":suppressions=" + supp.string() +
                              ":halt_on_error=1:abort_on_error=0:exitcode=66:log_path=" + (dir / "report").string();
  auto child = tamrel::testing::SpawnChild("QueuedRead", {c.mode}, {"TSAN_OPTIONS=" + options});
  const int code = child.Wait(60000);
  std::string report;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) report += tamrel::testing::ReadFile(entry.path());
  if (!c.reported) {
    EXPECT_EQ(code, 0) << report;
    EXPECT_EQ(report, "");
    return;
  }
  EXPECT_EQ(code, 66) << report;
  EXPECT_NE(report.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << report;
  EXPECT_NE(report.find(c.named), std::string::npos) << report;
  EXPECT_NE(report.find("QueuedCallTest.cpp:"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Modes, QueuedRaceTest,
                         ::testing::Values(RaceCase{"plain", true, "QueuedRead"},
                                           RaceCase{"handed-over", false, ""},
                                           RaceCase{"write-after-post", true, "WriteOnWorker"},
                                           RaceCase{"fill-after-post", true, "FillOnWorker"},
                                           RaceCase{"at-once", true, "ReadInQueuedCall"},
                                           RaceCase{"qt-own", false, ""}),
                         [](const ::testing::TestParamInfo<RaceCase>& param) {
                           std::string name = param.param.mode;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
