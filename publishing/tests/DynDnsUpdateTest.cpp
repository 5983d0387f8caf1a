// The update worker, the host-name rule, the result texts and the daily refresh, against the
// fake dynamic DNS service (tests/fakes/dyndns) on 127.0.0.1.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "publishing/DynDnsClient.h"
#include "publishing/DynDnsResult.h"
#include "publishing/DynDnsUpdate.h"
#include "DynDnsPeer.h"

namespace {

using tamrel::testing::WaitUntil;

using dyndnstest::kDnsKey;
using dyndnstest::Stored;
// The upper limit for a wait, not a pause: a wait ends as soon as its condition holds.
constexpr int kWaitMs = 60000;

TEST(HostNameRuleTest, LettersDigitsAndInnerDashes) {
  struct Case {
    const char* typed;
    bool valid;
  };
  // Names are lowered first, so "MyCam" passes. A dash must stand inside the name, yet "tm-cam" is
  // refused while "my-cam" and "tmcam" pass. Underscore, dot, blank and non-ASCII letters are
  // refused too.
  const Case cases[] = {
      {"MyCam", true},   {"tmcam", true},  {"my-cam", true},  {"cam1", true},
      {"cam_1", false},  {"tm-cam", false}, {"-cam", false},   {"cam-", false},
      {"", false},       {"caf\xc3\xa9", false}, {"a b", false}, {"cam.x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidHostName(LowerHostName(c.typed)), c.valid) << c.typed;
  EXPECT_EQ(LowerHostName("MyCam"), "mycam");
  // The longest name allowed has 55 characters.
  EXPECT_TRUE(IsValidHostName(std::string(55, 'a')));
  EXPECT_FALSE(IsValidHostName(std::string(56, 'a')));
}

TEST(HostNameRuleTest, ResultTexts) {
  EXPECT_EQ(DynDnsResultText(kBusyCancelled), "Operation canceled.");
  EXPECT_EQ(DynDnsResultText(kBusyOtherUpdate), "DNS server busy.  Please try again.");
  EXPECT_EQ(DynDnsResultText(404), "Host name is already taken");
  EXPECT_EQ(DynDnsResultText(601), "Invalid host name");
  // A code without a text of its own is shown by its number.
  EXPECT_EQ(DynDnsResultText(999), "Internal server error #999");
  EXPECT_EQ(HostNameAssignedText("mycam", "example.net", "203.0.113.5"), "mycam.example.net = 203.0.113.5");
  EXPECT_EQ(HostNameAssignedText("mycam", "", "203.0.113.5"), "mycam = 203.0.113.5");  // no lone "."
}

// The clock is the local variable now, so the test moves time by hand. The first tick starts a
// refresh, and the tick a minute later asks for its notice. At 23 hours and 1 minute nothing is
// due; 59 minutes more make exactly 24 hours.
TEST(DailyRefreshTest, DueAtTheFirstTickThenOnceADay) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);
  CDailyRefresh refresh([&] { return now; });
  int started = 0;
  int answer = 0;
  // Counts the attempts, refused ones included, and returns whatever answer holds at the time of
  // the call.
  const auto start = [&] {
    ++started;
    return answer;
  };
  auto tick = refresh.Tick(start);
  EXPECT_TRUE(tick.refreshStarted);
  EXPECT_FALSE(tick.readNotice);
  now += std::chrono::minutes(1);
  tick = refresh.Tick(start);
  EXPECT_FALSE(tick.refreshStarted);
  EXPECT_TRUE(tick.readNotice);
  now += std::chrono::hours(23);
  EXPECT_FALSE(refresh.Tick(start).refreshStarted);
  EXPECT_EQ(started, 1);
  now += std::chrono::minutes(59);
  answer = kBusyOtherUpdate;  // a foreground update runs: tried again on the next tick
  EXPECT_FALSE(refresh.Tick(start).refreshStarted);
  // A refused start leaves no notice to read. This tick also tries again, so the attempts add up
  // to four: the first, two refused and the last.
  EXPECT_FALSE(refresh.Tick(start).readNotice);
  answer = 0;
  EXPECT_TRUE(refresh.Tick(start).refreshStarted);
  EXPECT_EQ(started, 4);
}

class DynDnsUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_peer.Start();
    // A failed ASSERT inside Start() leaves just Start(), so SetUp has to check for it before it
    // builds a client on settings that may be missing.
    if (HasFatalFailure()) return;
    m_client = std::make_unique<CDynDnsClient>(1, 0);
    m_updater = std::make_unique<CDynDnsUpdater>(*m_client);
  }
  void TearDown() override {
    m_updater.reset();  // aborts and joins a worker still waiting for a silent service
  }

  void Plan(const std::string& json) { m_peer.Plan(json); }
  std::vector<std::string> Requests() const { return m_peer.Requests(); }
  // Returns the code of a refused start at once, otherwise the result of the finished job. The
  // updater must be idle by the time the job reports that it is done.
  int RunForeground(const char* name) {
    std::shared_ptr<CDynDnsUpdateJob> job;
    const int started = m_updater->StartForeground(name, &job);
    if (started != 0) return started;
    EXPECT_TRUE(job->WaitDone(kWaitMs));
    EXPECT_TRUE(m_updater->IsIdle());
    return job->Result();
  }

  dyndnstest::DynDnsPeer m_peer;
  std::unique_ptr<CDynDnsClient> m_client;
  // Declared after the client it refers to, so that it is destroyed first.
  std::unique_ptr<CDynDnsUpdater> m_updater;
};

TEST_F(DynDnsUpdateTest, StoredNameAndAddressFollowTheReplies) {
  // A result of -1 stands for some failure: a dropped connection has no fixed code.
  struct Step {
    const char* plan;
    const char* name;
    int result;
    const char* hostName;
    const char* address;
  };
  // The steps build on each other: the values stored by the first must survive the five failures
  // until the last replaces them. The HTTP status 500 comes out as 503, the code for a failed
  // exchange; the 500 in the row before it comes from a reply without an address.
  const Step steps[] = {
      {R"({"status": 200, "body": "200 . . 203.0.113.5\n"})", "mycam", 0, "mycam", "203.0.113.5"},
      {R"({"status": 200, "body": "404 x taken\n"})", "other", 404, "mycam", "203.0.113.5"},
      {R"({"status": 200, "body": "406 x\n"})", "mycam", 406, "mycam", "203.0.113.5"},
      // A "200" that names no address is no success: the old values stay.
      {R"({"status": 200, "body": "200 . .\n"})", "newcam", 500, "mycam", "203.0.113.5"},
      {R"({"status": 500, "body": "oops\n"})", "newcam", 503, "mycam", "203.0.113.5"},
      {R"({"drop": true})", "newcam", -1, "mycam", "203.0.113.5"},
      {R"({"status": 200, "body": "200 . . 198.51.100.2\n"})", "newcam", 0, "newcam", "198.51.100.2"},
  };
  for (const Step& step : steps) {
    Plan(step.plan);
    const int result = RunForeground(step.name);
    if (step.result >= 0) {
      EXPECT_EQ(result, step.result) << step.plan;
    } else {
      EXPECT_NE(result, 0) << step.plan;
    }
    EXPECT_EQ(Stored("Host Name"), step.hostName) << step.plan;
    EXPECT_EQ(Stored("Current IP"), step.address) << step.plan;
    EXPECT_EQ(m_client->GetCurrentAddress(), step.address) << step.plan;
  }
}

TEST_F(DynDnsUpdateTest, CancelWhileTheServiceIsSilentRefusesANewUpdateUntilTheWorkerEnds) {
  Plan(R"({"no_answer": true})");
  std::shared_ptr<CDynDnsUpdateJob> job;
  ASSERT_EQ(m_updater->StartForeground("mycam", &job), 0);
  // Waiting for the logged request makes sure that the worker is inside the exchange when the
  // refusals and the cancel are tried.
  ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 1; }, kWaitMs));
  EXPECT_FALSE(job->Done());
  // Another update is refused while this one runs, in the foreground and in the background.
  std::shared_ptr<CDynDnsUpdateJob> second;
  EXPECT_EQ(m_updater->StartForeground("other", &second), kBusyOtherUpdate);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(m_updater->StartBackground(), kBusyOtherUpdate);
  m_updater->Cancel();
  // The dialog lets go of the job at once; the worker still holds it.
  std::weak_ptr<CDynDnsUpdateJob> watch = job;
  job.reset();
  ASSERT_TRUE(m_updater->WaitIdle(kWaitMs));
  EXPECT_NE(m_updater->LastWorkerResult(), 0);
  EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }, kWaitMs));
  EXPECT_EQ(Stored("Host Name"), "<none>");
  Plan(R"({"status": 200, "body": "200 . . 203.0.113.5\n"})");
  // The same updater takes a new job once the cancelled worker has ended.
  EXPECT_EQ(RunForeground("mycam"), 0);
}

// The delays add up to about a second, spread over headers and body, and must not be taken for a
// failure.
TEST_F(DynDnsUpdateTest, SlowServiceIsWaitedFor) {
  Plan(R"({"status": 200, "body": "200 . . 203.0.113.9\n", "delay_headers_ms": 700, "delay_body_ms": 300})");
  EXPECT_EQ(RunForeground("slowcam"), 0);
  EXPECT_EQ(Stored("Current IP"), "203.0.113.9");
}

TEST_F(DynDnsUpdateTest, BackgroundCheckSendsTheNameAsRegisteredAndKeepsTheNotice) {
  struct Case {
    const char* stored;
    const char* expectedStart;  // the request after "?add"
  };
  const Case cases[] = {
      {"mycam", "&hname=mycam&id="},
      {"__cam", "&id="},  // the placeholder is checked without a name, as it was registered
  };
  for (const Case& c : cases) {
    // The client was constructed in SetUp, before this name was stored, so the check has to read
    // the stored name when it starts.
    ASSERT_TRUE(WriteProductStringCreate(kDnsKey, "Host Name", c.stored));
    ASSERT_TRUE(WriteProductStringCreate(kDnsKey, "Current IP", "192.0.2.1"));
    // With the log emptied for each case, one line in it means one request for this case.
    m_peer.ClearLog();
    Plan(R"({"status": 200, "body": "200 . . 203.0.113.5 [x] notice"})");
    ASSERT_EQ(m_updater->StartBackground(), 0);
    ASSERT_TRUE(m_updater->WaitIdle(kWaitMs));
    EXPECT_EQ(m_updater->LastWorkerResult(), 0);
    EXPECT_EQ(m_updater->LastServiceMessage(), "notice") << c.stored;
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string prefix = "/scripts/dynhost35.dll?add";
    // Compares up to "&id=", which shows that for "__cam" the account follows "?add" directly with
    // no name between them.
    EXPECT_EQ(requests[0].substr(0, prefix.size() + std::string(c.expectedStart).size()), prefix + c.expectedStart);
    EXPECT_NE(requests[0].find("&ip=CHECK"), std::string::npos);
    EXPECT_EQ(Stored("Current IP"), "192.0.2.1");
  }
}

}  // namespace
