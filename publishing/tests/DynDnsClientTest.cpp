// The dynamic DNS client against a fake service (tests/fakes/dyndns) on 127.0.0.1.

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "publishing/DynDnsClient.h"
#include "tests/fakes/PythonPeer.h"

namespace {

using tamrel::testing::MakeTempDir;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;
using tamrel::testing::WriteFile;

// The key the client uses: no instance matches the test program, so the default "3.5" is taken.
constexpr char kDnsKey[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5\\Dynamic DNS";
// The account values from SetAccount as a request must carry them. The key "s3cret& x" is
// percent-encoded to "s3cret%26%20x", so its ampersand cannot start a new parameter, and the
// number, stored as an unsigned DWORD, is printed signed as -42. Change this together with
// SetAccount.
constexpr char kAccountPart[] = "&id=acct&key=s3cret%26%20x&wid=-42";

// A failed ASSERT in a void helper leaves just the helper: the test is marked as failed but runs
// on with the value unset.
void SetString(const char* name, const std::string& text) {
  ASSERT_TRUE(WriteProductStringCreate(kDnsKey, name, text.c_str())) << name;
}

void SetDword(const char* name, platform::DWORD value) {
  CRegKeyEntry key;
  ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, kDnsKey, platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS), 0);
  ASSERT_EQ(key.SetDword(name, value), 0);
}

std::string Stored(const char* name) {
  char buffer[kProductStringMax];
  return ReadProductString(kDnsKey, name, "<none>", buffer, sizeof buffer) ? buffer : "<none>";
}

// The ampersand and blank in the key and the negative number are there to exercise escaping and
// sign handling. A client reads these values when it is constructed or when Configure() is called,
// so store them before either.
void SetAccount() {
  SetString("Account ID", "acct");
  SetString("Account Key", "s3cret& x");
  SetDword("Account Number", static_cast<platform::DWORD>(-42));
}

// Quotes a text for the plan file. A quote or backslash gets a backslash in front, and line ends
// become two-character escapes, so a body of 404 plus a line feed stays on one line of JSON. Other
// control characters pass through as they are, so keep them out of the bodies.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Gives a test its own directory and its own running fake service, with the client settings
// pointing at that service. The tests construct the client themselves, because some must store a
// name or an address before its constructor reads them.
class DynDnsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log and a first plan are written before the fake starts, so Requests() has a file to
    // read even when no request was made.
    WriteFile(m_log, "");
    Plan(200, "200 . . 203.0.113.5\n");
    ASSERT_TRUE(m_peer.Start("dyndns/dyndns_fake.py", {"--plan", m_plan.string(), "--log", m_log.string()}))
        << m_peer.Error();
    // The port is known once the fake has started, so the settings come last. If the start fails,
    // the ASSERT above leaves SetUp before they are written.
    SetString("Service Host", "127.0.0.1");
    SetDword("Service Port", static_cast<platform::DWORD>(m_peer.Port()));
    SetAccount();
  }

  // Sets the answer for the requests that follow. The two delays, in milliseconds, hold back the
  // headers or the body; a location is added when it is not empty, for the redirect case.
  void Plan(int status, const std::string& body, int delayHeadersMs = 0, int delayBodyMs = 0,
            const std::string& location = {}) {
    std::ostringstream json;
    json << "{\"status\": " << status << ", \"body\": " << JsonString(body)
         << ", \"delay_headers_ms\": " << delayHeadersMs << ", \"delay_body_ms\": " << delayBodyMs;
    if (!location.empty()) json << ", \"location\": " << JsonString(location);
    json << "}";
    // Written beside and renamed, so the fake never reads half a plan.
    WriteFile(m_plan.string() + ".tmp", json.str());
    std::filesystem::rename(m_plan.string() + ".tmp", m_plan);
  }

  // The request targets the fake has seen, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(m_log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The order of these members matters: the two paths are built from m_dir, and m_peer, declared
  // last, is destroyed before them.
  std::filesystem::path m_dir = MakeTempDir("dns");
  std::filesystem::path m_plan = m_dir / "plan.json";
  std::filesystem::path m_log = m_dir / "requests.log";
  tamrel::testing::PythonPeer m_peer;
};

// These tests need no running service, since BuildObjectName just composes the request text from
// the settings and its arguments.
TEST(DynDnsClientSettingsTest, ObjectNamesOfTheFourRequests) {
  SetAccount();
  CDynDnsClient client(1, 0);
  ASSERT_EQ(client.GetInstanceName(), "3.5");
  EXPECT_EQ(client.GetKeyPath(), kDnsKey);
  using Form = CDynDnsClient::RequestForm;
  const std::string script = "scripts/dynhost35.dll?add";
  EXPECT_EQ(client.BuildObjectName(Form::Plain, "cam1", nullptr), script + "&hname=cam1" + kAccountPart);
  EXPECT_EQ(client.BuildObjectName(Form::WithAddress, "cam1", "203.0.113.9"),
            script + "&hname=cam1" + kAccountPart + "&ip=203.0.113.9");
  EXPECT_EQ(client.BuildObjectName(Form::Check, "cam1", nullptr), script + "&hname=cam1" + kAccountPart + "&ip=CHECK");
  // The name passed in is dropped from this form: the account part follows directly after "?add".
  EXPECT_EQ(client.BuildObjectName(Form::CheckWithoutHost, "_cam", nullptr), script + kAccountPart + "&ip=CHECK");
  // A stored host name cannot add or replace a parameter.
  EXPECT_EQ(client.BuildObjectName(Form::Plain, "cam1&id=evil#", nullptr),
            script + "&hname=cam1%26id%3Devil%23" + kAccountPart);

  // The stored version takes the place of the default "35" in the script name. The client keeps
  // the settings it has read, so a change shows after Configure().
  SetString("DLL Version", "4.0");
  client.Configure();
  EXPECT_EQ(client.BuildObjectName(Form::Plain, "cam1", nullptr).substr(0, 30), "scripts/dynhost4.0.dll?add&hna");
  // Dots stay, but the slash becomes %2F and the blank %20, so a stored version cannot lead to
  // another path on the server.
  SetString("DLL Version", "../x y");
  client.Configure();
  EXPECT_EQ(client.BuildObjectName(Form::Plain, "cam1", nullptr).substr(0, 32), "scripts/dynhost..%2Fx%20y.dll?ad");
}

TEST(DynDnsClientSettingsTest, ConstructionReadsTheStoredNameAndAddress) {
  {
    CDynDnsClient client(1, 0);
    // Without a stored name the result starts out as a bad host name, not as success; the block
    // below shows it start as kDynDnsOk once a name is there.
    EXPECT_EQ(client.GetResult(), kDynDnsBadHostName);
    EXPECT_EQ(client.GetCurrentAddress(), "0.0.0.0");
    EXPECT_EQ(client.GetHostName(), "");
    EXPECT_EQ(client.GetDomain(), "");
  }
  SetString("Host Name", "cam1");
  SetString("Current IP", "198.51.100.7");
  SetString("Domain", "example.net");
  SetString("Second Domain", "example.org");
  {
    CDynDnsClient client(1, 0);
    EXPECT_EQ(client.GetResult(), kDynDnsOk);
    EXPECT_EQ(client.GetHostName(), "cam1");
    EXPECT_EQ(client.GetCurrentAddress(), "198.51.100.7");
    EXPECT_EQ(client.GetDomain(), "example.net");
    EXPECT_EQ(client.GetSecondDomain(), "example.org");
  }
  // A stored address too long for the client reads as absent.
  SetString("Current IP", std::string(20, '1'));
  // The stored text has 20 characters, while the longest dotted IPv4 address has 15.
  CDynDnsClient client(1, 0);
  EXPECT_EQ(client.GetCurrentAddress(), "0.0.0.0");
}

// Three ways to fail before any exchange: no host stored, a host that is no valid name, and a port
// where nothing answers. They share one result code.
TEST(DynDnsClientSettingsTest, UnreachableOrMissingServiceGivesNoConnection) {
  SetAccount();
  CDynDnsClient client(1, 0);
  EXPECT_EQ(client.Update("cam1", nullptr), kDynDnsNoConnection);  // no service host
  SetString("Service Host", "bad host/x");
  client.Configure();
  EXPECT_EQ(client.Update("cam1", nullptr), kDynDnsNoConnection);
  SetString("Service Host", "127.0.0.1");
  SetDword("Service Port", static_cast<platform::DWORD>(tamrel::testing::FreeTcpPort()));
  client.Configure();
  EXPECT_EQ(client.Update("cam1", nullptr), kDynDnsNoConnection);
  EXPECT_EQ(client.GetResult(), kDynDnsNoConnection);
  // The name is stored after a successful update, so the failed attempts must leave no trace of
  // "cam1".
  EXPECT_EQ(Stored("Host Name"), "<none>");
}

TEST_F(DynDnsClientTest, SuccessfulUpdateStoresNameAndAddress) {
  CDynDnsClient client(1, 0);
  ASSERT_EQ(client.Update("cam1", nullptr), kDynDnsOk);
  EXPECT_EQ(client.GetResult(), kDynDnsOk);
  EXPECT_EQ(Stored("Host Name"), "cam1");
  EXPECT_EQ(Stored("Current IP"), "203.0.113.5");
  EXPECT_EQ(client.GetCurrentAddress(), "203.0.113.5");
  EXPECT_EQ(client.GetHostName(), "cam1");
  // The planned reply ends at the address, its fourth token, so there is no notice to take.
  EXPECT_EQ(client.GetServiceMessage(), "");
  // A null address leaves the "&ip=" parameter out; the update further down passes one and gets it
  // appended.
  EXPECT_EQ(Requests(), std::vector<std::string>{"/scripts/dynhost35.dll?add&hname=cam1" + std::string(kAccountPart)});

  // CRLF line ends are read like LF; the notice comes from the sixth token.
  Plan(200, "200 . . 203.0.113.6 [x] hello\r\n");
  ASSERT_EQ(client.Update("cam2", "203.0.113.6"), kDynDnsOk);
  // Counting 200, two dots, the address and [x], the notice "hello" is sixth. The CR is gone, but
  // the LF stays part of the token.
  EXPECT_EQ(client.GetServiceMessage(), "hello\n");
  EXPECT_EQ(Stored("Current IP"), "203.0.113.6");
  EXPECT_EQ(Requests().back(), "/scripts/dynhost35.dll?add&hname=cam2" + std::string(kAccountPart) + "&ip=203.0.113.6");
}

TEST_F(DynDnsClientTest, FailedRepliesStoreNothing) {
  SetString("Host Name", "old");
  SetString("Current IP", "198.51.100.7");
  // With HTTP status 200 the body decides. "404 x taken" is a known code with its third token as
  // message, while in "404" plus a line feed the line feed belongs to the token, so the code is
  // unknown. A "200" without a valid IPv4 address counts as an empty reply. With another HTTP
  // status the body does not matter: even a good one gives kDynDnsSendFailed.
  const struct {
    int status;
    const char* body;
    const char* location;
    int result;
    const char* message;
  } cases[] = {
      {200, "404 x taken\n", "", kDynDnsHostTaken, "taken\n"},
      {200, "406 x\n", "", kDynDnsNotUpdated, ""},
      {200, "418 x", "", kDynDnsUnknownReply, ""},
      {200, "404\n", "", kDynDnsUnknownReply, ""},
      {200, "", "", kDynDnsEmptyReply, ""},
      {200, "200 . .\n", "", kDynDnsEmptyReply, ""},
      {200, "200 . . 203.0.113.5.7\n", "", kDynDnsEmptyReply, ""},
      {302, "200 . . 203.0.113.5\n", "/elsewhere", kDynDnsSendFailed, ""},
      {404, "200 . . 203.0.113.5\n", "", kDynDnsSendFailed, ""},
      {500, "", "", kDynDnsSendFailed, ""},
  };
  CDynDnsClient client(1, 0);
  std::size_t requests = 0;
  for (const auto& c : cases) {
    Plan(c.status, c.body, 0, 0, c.location);
    EXPECT_EQ(client.Update("cam1", nullptr), c.result) << c.status << " " << c.body;
    EXPECT_EQ(Stored("Host Name"), "old");
    EXPECT_EQ(Stored("Current IP"), "198.51.100.7");
    EXPECT_EQ(client.GetCurrentAddress(), "198.51.100.7");
    // The message is compared just for replies whose body was parsed.
    if (c.status == 200) {
      EXPECT_EQ(client.GetServiceMessage(), c.message) << c.body;
    }
    // One request each: a redirect is never followed.
    EXPECT_EQ(Requests().size(), ++requests) << c.status << " " << c.body;
  }
}

// Update refuses a name with a leading underscore, a null or empty name and one of 256 characters,
// and does so before it contacts the service.
TEST_F(DynDnsClientTest, HostNamesRefusedOrLeftOut) {
  CDynDnsClient client(1, 0);
  EXPECT_EQ(client.Update("_cam", nullptr), kDynDnsBadHostName);
  EXPECT_EQ(client.Update("", nullptr), kDynDnsBadHostName);
  EXPECT_EQ(client.Update(nullptr, nullptr), kDynDnsBadHostName);
  EXPECT_EQ(client.Update(std::string(256, 'a').c_str(), nullptr), kDynDnsBadHostName);
  EXPECT_EQ(client.BackgroundUpdate(""), kDynDnsBadHostName);
  EXPECT_EQ(client.GetResult(), kDynDnsBadHostName);
  EXPECT_TRUE(Requests().empty());

  // In the background the same "_cam" is accepted: the check is sent without a name. An empty name
  // is still refused, as shown above.
  EXPECT_EQ(client.BackgroundUpdate("_cam"), kDynDnsOk);
  EXPECT_EQ(Requests(), std::vector<std::string>{"/scripts/dynhost35.dll?add" + std::string(kAccountPart) + "&ip=CHECK"});
}

// A background check asks with "&ip=CHECK" and takes nothing but the notice from the reply. The
// address in the reply differs from the stored one to show that neither the registry nor the
// client picks it up.
TEST_F(DynDnsClientTest, BackgroundUpdateKeepsTheAddressAndTakesTheNotice) {
  SetString("Host Name", "cam1");
  SetString("Current IP", "198.51.100.7");
  CDynDnsClient client(1, 0);
  Plan(200, "200 . . 203.0.113.5 [x] hello");
  EXPECT_EQ(client.BackgroundUpdate("cam1"), kDynDnsOk);
  EXPECT_EQ(client.GetServiceMessage(), "hello");
  EXPECT_EQ(Stored("Current IP"), "198.51.100.7");
  EXPECT_EQ(client.GetCurrentAddress(), "198.51.100.7");
  EXPECT_EQ(Requests(), std::vector<std::string>{"/scripts/dynhost35.dll?add&hname=cam1" + std::string(kAccountPart) +
                                                 "&ip=CHECK"});

  // A reply without a notice empties the message.
  Plan(200, "200 . . 203.0.113.5\n");
  EXPECT_EQ(client.BackgroundUpdate("cam1"), kDynDnsOk);
  EXPECT_EQ(client.GetServiceMessage(), "");
}

TEST_F(DynDnsClientTest, AbortFromAnotherThreadEndsAStalledExchange) {
  SetString("Current IP", "198.51.100.7");
  // The stall comes first before the headers, then before the body. At 60 seconds it is longer
  // than the 20 second waits below, so an exchange that ends in time was ended by Abort().
  const struct {
    int delayHeadersMs;
    int delayBodyMs;
  } stalls[] = {{60000, 0}, {0, 60000}};
  CDynDnsClient client(1, 0);
  std::size_t requests = 0;
  for (const auto& stall : stalls) {
    Plan(200, "200 . . 203.0.113.5\n", stall.delayHeadersMs, stall.delayBodyMs);
    std::atomic<bool> done{false};
    std::uint16_t result = kDynDnsOk;
    // The worker writes to locals of this loop, so it must be joined before they go out of scope.
    // The plain result is read after join(), which makes that read safe without an atomic.
    std::thread worker([&] {
      result = client.Update("cam1", nullptr);
      done = true;
    });
    ++requests;
    // The abort must hit a running exchange, so wait until the fake has logged the request. Use
    // EXPECT, not ASSERT, up to the join: leaving with a joinable thread would terminate the
    // program.
    const bool arrived = WaitUntil([&] { return Requests().size() == requests; }, 20000);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(client.GetResult(), kDynDnsBusy);
    client.Abort();
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 20000)) << "the exchange did not end";
    worker.join();
    // Which code comes out depends on where the abort catches the exchange, so both are accepted.
    EXPECT_TRUE(result == kDynDnsSendFailed || result == kDynDnsException) << result;
    EXPECT_EQ(client.GetResult(), result);
    EXPECT_EQ(Stored("Current IP"), "198.51.100.7");
    EXPECT_EQ(Stored("Host Name"), "<none>");
  }

  // An abort does not carry over to the next exchange.
  Plan(200, "200 . . 203.0.113.5\n");
  EXPECT_EQ(client.Update("cam1", nullptr), kDynDnsOk);
  client.Abort();  // none running: nothing happens
  EXPECT_EQ(client.GetResult(), kDynDnsOk);
}

}  // namespace
