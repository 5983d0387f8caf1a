// CHttpSession reaches web servers through the environment's proxy.
#include "common/HttpSession.h"

#include "common/InternetSettings.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/RException.h"
#include "common/RegKeyEntry.h"
#include "platform/inet/HttpRequest.h"
#include "tests/fakes/PythonPeer.h"

namespace {

using tamrel::testing::PythonPeer;

// A web server on loopback and a proxy in front of it that logs what it forwards, the proxy
// named by the environment's http_proxy and no other proxy variable set.
struct ProxiedServer {
  PythonPeer server;
  PythonPeer proxy;
  // The test compares the whole log with one expected line, so every instance logs into a folder
  // of its own.
  std::filesystem::path log = tamrel::testing::MakeTempDir("proxy") / "requests.log";

  bool Start() {
    // Values inherited from the caller's environment could reroute or bypass the requests, so both
    // spellings of each variable go before the test sets its own.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
    // The server has to start first, because the proxy is told its port. http_proxy is set only
    // once both run, so a failed start leaves no proxy configured.
    if (!server.Start("http_fake.py") ||
        !proxy.Start("http_proxy_fake.py", {"--upstream-port", std::to_string(server.Port()), "--log", log.string()})) {
      return false;
    }
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
    return true;
  }
  // Start does not say which peer failed, so the texts of both are joined.
  std::string Error() const { return server.Error() + proxy.Error(); }
};

TEST(CHttpSession, UsesTheEnvironmentsProxyUnlessDirect) {
  ProxiedServer peers;
  ASSERT_TRUE(peers.Start()) << peers.Error();
  PythonPeer& server = peers.server;
  const auto& log = peers.log;

  // The service host does not resolve, so only the proxy can answer.
  CHttpSession session;
  auto request = session.OpenRequest("http://dyndns.invalid/line", {});
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(request->Send().Ok()) << request->LastResult().text;
  EXPECT_EQ(request->StatusCode(), 200);
  std::string line;
  ASSERT_TRUE(request->ReadLine(line, 1023, 20000).Ok());
  // ReadLine keeps the line feed at the end of the line.
  EXPECT_EQ(line, "200 . . 203.0.113.5\n");
  // A client sends a proxy the absolute URL, and that is what the log shows. Being the only line,
  // it also proves that a single request was forwarded.
  EXPECT_EQ(tamrel::testing::ReadFile(log), "http://dyndns.invalid/line\n");

  // http_proxy is still set here, so the missing Via header shows that the access type overrides
  // the environment.
  CHttpSession direct(nullptr, INTERNET_OPEN_TYPE_DIRECT);
  auto straight = direct.OpenRequest("http://127.0.0.1:" + std::to_string(server.Port()) + "/status/200", {});
  ASSERT_TRUE(straight->Send().Ok());
  EXPECT_EQ(straight->FindHeader("Via"), nullptr);
}

TEST(InternetSettings, TheBypassListBecomesLibcurlsNoProxyHosts) {
  struct Case {
    const char* list;
    const char* hosts;
  };
  // Entries are split at ";" and trimmed, and "*.lan" becomes the suffix ".lan". Entries without a
  // counterpart are dropped: "<local>", "10.*", and a name with a blank or a comma, since the
  // comma separates libcurl's hosts. A lone "*" is dropped too; libcurl would take it as every
  // host. Only "intranet" is left of the last row.
  const Case cases[] = {
      {"", ""},
      {"dns.example.net;", "dns.example.net"},
      {" dns.example.net ; 127.0.0.1;*.lan;<local>", "dns.example.net,127.0.0.1,.lan"},
      {"10.*;;*;a b;c,d;intranet", "intranet"},
  };
  for (const Case& c : cases) EXPECT_EQ(NoProxyHostsOf(c.list), c.hosts) << c.list;
}

// A host of the stored bypass list is reached directly, the environment's proxy and no_proxy
// still apply to the rest.
TEST(CHttpSession, ReachesTheHostsOfTheStoredBypassListDirectly) {
  ProxiedServer peers;
  ASSERT_TRUE(peers.Start()) << peers.Error();
  PythonPeer& server = peers.server;
  ::setenv("no_proxy", "elsewhere.invalid", 1);
  const std::string direct = "http://127.0.0.1:" + std::to_string(server.Port()) + "/status/200";
  // Each call opens a new session, so its answer reflects the environment and the stored list of
  // that moment. The Via header tells a forwarded answer from a direct one.
  const auto viaProxy = [&](const std::string& url) {
    CHttpSession session;
    auto request = session.OpenRequest(url, {});
    if (!request || !request->Send().Ok()) return std::string("failed");
    return std::string(request->FindHeader("Via") ? "proxy" : "direct");
  };
  // This is the baseline: a loopback address is not bypassed by itself, so the later "direct" must
  // come from the stored list.
  ASSERT_EQ(viaProxy(direct), "proxy") << "without a list the environment's proxy is used";

  CRegKeyEntry settings;
  ASSERT_EQ(settings.Create(platform::HKEY_CURRENT_USER, kInternetSettingsKey, 0, platform::KEY_ALL_ACCESS), 0);
  ASSERT_EQ(settings.SetString(kProxyOverrideValue, "dns.example.net;127.0.0.1;"), 0);
  // The hosts of no_proxy come first and the stored ones are appended. The closing ";" of the list
  // adds no empty host.
  EXPECT_EQ(PreconfiguredNoProxy(), "elsewhere.invalid,dns.example.net,127.0.0.1");
  EXPECT_EQ(viaProxy(direct), "direct");
  EXPECT_EQ(viaProxy("http://dyndns.invalid/line"), "proxy") << "other hosts still go through the proxy";
  ::unsetenv("http_proxy");
  ::unsetenv("no_proxy");
  // The stored value and the variables are not tied to this test's scope, so they are taken back
  // for whatever runs next.
  settings.DeleteValue(kProxyOverrideValue);
}

TEST(CRException, DynamicCreationCarriesErrorCodeZero) {
  const auto created = CRException::CreateObject();
  EXPECT_EQ(created->ErrorCode(), 0);
  EXPECT_EQ(CRException(1460).ErrorCode(), 1460);
  std::string text = "stale";
  // Without a message the call returns false and empties the caller's string, so old text cannot
  // be shown as the error.
  EXPECT_FALSE(created->GetErrorMessage(text));
  EXPECT_EQ(text, "");
  EXPECT_STREQ(created->what(), "CRException");
}

}  // namespace
