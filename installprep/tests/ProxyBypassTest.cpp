// The proxy bypass list takes the dynamic host-name service as a whole entry, and the result
// codes keep apart through the exit status.
#include <set>

#include <gtest/gtest.h>

#include "common/ExitCodes.h"
#include "installprep/PreCheckResult.h"
#include "installprep/ProxyBypass.h"

namespace {

TEST(ProxyBypass, TheHostIsComparedAsAWholeEntry) {
  struct Case {
    const char* list;
    const char* host;
    const char* expected;
  };
  const Case cases[] = {
      {"", "dns.example.net", "dns.example.net;"},
      {"dns.example.net", "dns.example.net", "dns.example.net"},
      {"intranet;DNS.Example.NET ;<local>", "dns.example.net", "intranet;DNS.Example.NET ;<local>"},
      {"<local>", "dns.example.net", "dns.example.net;<local>"},
      // Only inside a longer entry: not there yet.
      {"www.dns.example.net;dns.example.net.evil", "dns.example.net", "dns.example.net;www.dns.example.net;dns.example.net.evil"},
      {"a;b", "", "a;b"},
      // A stored host that is no single entry is not added.
      {"a;b", "dn;ns.", "a;b"},
      {"a;b", "two words", "a;b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddProxyBypassHost(c.list, c.host), c.expected) << c.list;
  }
  EXPECT_FALSE(ProxyListHasEntry("example.com;", ""));
}

TEST(PreCheckResult, EachResultAsksItsQuestionAndKeepsItsOwnStatus) {
  EXPECT_EQ(ClosingQuestion(0), 109u);
  EXPECT_EQ(ClosingQuestion(100), 109u);
  EXPECT_EQ(ClosingQuestion(1), 110u);
  EXPECT_EQ(ClosingQuestion(101), 110u);
  EXPECT_EQ(ClosingQuestion(2), 111u);
  EXPECT_EQ(ClosingQuestion(102), 111u);
  EXPECT_EQ(ClosingQuestion(3), 0u);
  EXPECT_EQ(ClosingQuestion(103), 0u);
  std::set<int> statuses;
  for (int code : {0, 1, 2, 3, 100, 101, 102, 103, kPreCheckCancelled}) {
    const int status = ExitCodes::Encode(ExitCodes::Program::prepkit, code);
    EXPECT_TRUE(statuses.insert(status).second) << code;
    EXPECT_EQ(ExitCodes::Decode(ExitCodes::Program::prepkit, status), code);
  }
}

}  // namespace
