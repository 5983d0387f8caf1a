// The HTTP session against the Python fake on 127.0.0.1 (tests/fakes/http_fake.py).
#include "platform/inet/HttpRequest.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/inet/InternetSession.h"
#include "tests/fakes/PythonPeer.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using tamrel::testing::PythonPeer;

// The fake's deterministic stream bytes: chunk i holds (i + k) % 251.
std::string Pattern(int index, int size) {
  // Pattern(0, 1000) counts from 0 to 250 and starts over at k = 251. Since 251 is prime, the
  // pattern does not line up with blocks of 1000 or 4096 bytes, and a lost or repeated block shows
  // up as a mismatch.
  std::string bytes(static_cast<size_t>(size), '\0');
  for (int k = 0; k < size; ++k) bytes[static_cast<size_t>(k)] = static_cast<char>((index + k) % 251);
  return bytes;
}

void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
}

// Each test talks to its own fake server through m_session. The proxy variables are cleared first,
// so requests go straight to the fake; the proxy test sets one again for itself.
class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyEnvironment();
    ASSERT_TRUE(m_server.Start("http_fake.py")) << m_server.Error();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_server.Port()) + path;
  }

  // Opens and sends; the request is returned whatever Send() said.
  std::unique_ptr<HttpRequest> Get(const std::string& path, const HttpRequestOptions& options,
                                   InetResult& sent) {
    auto request = m_session.OpenRequest(Url(path), options);
    EXPECT_NE(request, nullptr);
    sent = request->Send();
    return request;
  }

  // Expects the exchange itself to succeed. An HTTP error status still counts as success here:
  // tests fetch 404 and 500 pages through this overload and read the code from StatusCode().
  std::unique_ptr<HttpRequest> Get(const std::string& path, const HttpRequestOptions& options = {}) {
    InetResult sent;
    auto request = Get(path, options, sent);
    EXPECT_TRUE(sent.Ok()) << path << ": " << sent.text;
    return request;
  }

  static std::string Body(HttpRequest& request) {
    std::string body;
    // The limits are 1 << 20 = 1,048,576 bytes and 20 seconds, ample for the short bodies read
    // through this helper.
    const InetResult result = request.ReadToEnd(body, 1 << 20, 20000);
    EXPECT_TRUE(result.Ok()) << result.text;
    return body;
  }

  PythonPeer m_server;
  InternetSession m_session;
};

TEST_F(HttpRequestTest, StatusCodesBodiesAndResponseHeaders) {
  for (long code : {200L, 204L, 404L, 500L, 503L}) {
    auto request = Get("/status/" + std::to_string(code));
    EXPECT_EQ(request->StatusCode(), code);
    // A 204 response has no body by definition, so reading it must succeed with an empty string.
    EXPECT_EQ(Body(*request), code == 204 ? "" : "status " + std::to_string(code) + "\n");
    // Header names do not depend on case, so the lookup is made with an unusual spelling. An
    // absent header gives null rather than an empty string.
    const std::string* fake = request->FindHeader("x-FAKE");
    ASSERT_NE(fake, nullptr) << code;
    EXPECT_EQ(*fake, "yes");
    EXPECT_EQ(request->FindHeader("X-Absent"), nullptr);
  }
}

TEST_F(HttpRequestTest, ExtraRequestHeadersAreSentAndLineBreaksInThemRefused) {
  HttpRequestOptions options;
  options.headers = {"X-Camera: 7", "Accept: image/jpeg"};
  auto request = Get("/echo-headers", options);
  const std::string echoed = Body(*request);
  EXPECT_NE(echoed.find("X-Camera: 7\n"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("Accept: image/jpeg\n"), std::string::npos) << echoed;
  // No agent was set in the options, so this is the session's default.
  EXPECT_NE(echoed.find("User-Agent: Tamrel\n"), std::string::npos) << echoed;

  // A line break would end the header line and let the rest pass as a header or request of its
  // own; the last entry has no colon. The request object still opens, and the refusal comes from
  // Send().
  for (const char* bad : {"X-A: 1\r\nX-Injected: 2", "X-A: 1\nGET / HTTP/1.0", "NoColon"}) {
    HttpRequestOptions badOptions;
    badOptions.headers = {bad};
    InetResult sent;
    auto refused = Get("/echo-headers", badOptions, sent);
    EXPECT_EQ(sent.status, InetStatus::BadArgument) << bad;
  }
}

TEST_F(HttpRequestTest, BasicAuthentication) {
  struct Case {
    const char* user;
    const char* password;
    long status;
  };
  // A 401 is a completed exchange, so Send() succeeds for the wrong and the empty login too, and
  // only the status code tells them apart.
  for (const Case& c : {Case{"camuser", "campass", 200}, Case{"camuser", "wrong", 401}, Case{"", "", 401}}) {
    HttpRequestOptions options;
    options.user = c.user;
    options.password = c.password;
    auto request = Get("/auth", options);
    EXPECT_EQ(request->StatusCode(), c.status) << c.user << ":" << c.password;
    if (c.status == 401) {
      ASSERT_NE(request->FindHeader("WWW-Authenticate"), nullptr);
    } else {
      EXPECT_EQ(Body(*request), "welcome\n");
    }
  }
}

TEST_F(HttpRequestTest, RedirectsAreFollowedUnlessTurnedOff) {
  auto followed = Get("/redirect");
  EXPECT_EQ(followed->StatusCode(), 200);
  EXPECT_EQ(Body(*followed), "status 200\n");
  // The headers are those of the final response; the Location of the redirect before it must not
  // linger.
  EXPECT_EQ(followed->FindHeader("Location"), nullptr);

  HttpRequestOptions options;
  options.followRedirects = false;
  auto kept = Get("/redirect", options);
  EXPECT_EQ(kept->StatusCode(), 302);
  ASSERT_NE(kept->FindHeader("location"), nullptr);
  // The value is given as the server sent it, a relative path not resolved against the request's
  // URL.
  EXPECT_EQ(*kept->FindHeader("location"), "/status/200");
}

// A read returns what has arrived without waiting for the rest of the stream.
TEST_F(HttpRequestTest, SlowStreamIsReadAsItArrives) {
  // Chunks of 1000 bytes come 2 seconds apart, so after the first one a 50 ms read finds nothing
  // and must time out.
  auto request = Get("/stream?chunks=3&size=1000&delay=2000");
  EXPECT_EQ(request->StatusCode(), 200);
  char buffer[4096];
  const HttpReadResult first = request->Read(buffer, sizeof buffer, 20000);
  ASSERT_EQ(first.status, HttpReadStatus::Data);
  // The read returns 1000 bytes although the buffer holds 4096: it does not wait to fill it.
  EXPECT_EQ(std::string(buffer, first.bytes), Pattern(0, 1000));
  EXPECT_EQ(request->Read(buffer, sizeof buffer, 50).status, HttpReadStatus::Timeout);

  std::string rest;
  for (;;) {
    const HttpReadResult r = request->Read(buffer, sizeof buffer, 20000);
    if (r.status != HttpReadStatus::Data) {
      EXPECT_EQ(r.status, HttpReadStatus::End);
      break;
    }
    rest.append(buffer, r.bytes);
  }
  // Both later chunks are complete, so the timed-out read neither lost bytes nor ended the stream.
  EXPECT_EQ(rest, Pattern(1, 1000) + Pattern(2, 1000));
}

// A reader far slower than the server: the transfer pauses and resumes, and no byte is lost.
TEST_F(HttpRequestTest, LargeBodyThroughSmallReadsArrivesWhole) {
  // At most 1000 bytes a read, this takes at least 3000 reads.
  constexpr int kSize = 3'000'000;
  auto request = Get("/big?size=" + std::to_string(kSize));
  std::string body;
  char buffer[1000];
  for (;;) {
    const HttpReadResult r = request->Read(buffer, sizeof buffer, 20000);
    if (r.status != HttpReadStatus::Data) {
      EXPECT_EQ(r.status, HttpReadStatus::End);
      break;
    }
    body.append(buffer, r.bytes);
  }
  // Compared inside EXPECT_TRUE so that a failure prints the size and not three million bytes.
  EXPECT_TRUE(body == Pattern(0, kSize)) << "got " << body.size() << " bytes";

  auto bounded = Get("/big?size=5000");
  std::string cut;
  // 5000 bytes against a limit of 4000: an oversized body is reported as an error, not passed off
  // as a shorter complete one.
  EXPECT_EQ(bounded->ReadToEnd(cut, 4000, 20000).status, InetStatus::TooLarge);
}

TEST_F(HttpRequestTest, ReadLineStopsAtTheLineFeedOrTheLimit) {
  auto request = Get("/line");
  std::string line;
  ASSERT_TRUE(request->ReadLine(line, 1023, 20000).Ok());
  // The line feed is kept as part of the line, which lets a caller tell a whole line from one cut
  // by the limit.
  EXPECT_EQ(line, "200 . . 203.0.113.5\n");
  // The limit of 6 cuts "second line" after "second"; the rest stays queued and comes back from
  // the next call as " line" with its line feed.
  ASSERT_TRUE(request->ReadLine(line, 6, 20000).Ok());
  EXPECT_EQ(line, "second");
  ASSERT_TRUE(request->ReadLine(line, 1023, 20000).Ok());
  EXPECT_EQ(line, " line\n");
  // At the end of the body the call still succeeds and clears the line. A blank line would hold a
  // line feed, so empty means the end.
  ASSERT_TRUE(request->ReadLine(line, 1023, 20000).Ok());
  EXPECT_EQ(line, "");
}

TEST_F(HttpRequestTest, AbortFromAnotherThreadEndsABlockedRead) {
  for (const bool wholeSession : {false, true}) {
    // Each pass has a session of its own, because aborting a session is lasting and would spoil
    // the fixture's one.
    InternetSession session;
    auto request = session.OpenRequest(Url("/endless"), {});
    ASSERT_TRUE(request->Send().Ok());
    char buffer[4096];
    // Data has to arrive first, so that the abort hits a running transfer and not one still
    // starting.
    ASSERT_EQ(request->Read(buffer, sizeof buffer, 20000).status, HttpReadStatus::Data);

    std::thread aborter([&] {
      // The pause gives the main thread time to get into its read loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (wholeSession) {
        session.Abort();
      } else {
        request->Abort();
      }
    });
    const auto start = Clock::now();
    HttpReadResult r;
    // Bytes that arrived before the abort may still be handed out, so the loop reads on until the
    // status is something other than Data.
    do {
      r = request->Read(buffer, sizeof buffer, 30000);
    } while (r.status == HttpReadStatus::Data);
    aborter.join();
    EXPECT_EQ(r.status, HttpReadStatus::Aborted) << "session " << wholeSession;
    // Well below the 30 second read time-out, so the abort must be what ended the wait.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(request->LastResult().status, InetStatus::Aborted);
    if (wholeSession) {
      InetResult why;
      // After a session abort, opening a new request gives null with the reason in why.
      EXPECT_EQ(session.OpenRequest(Url("/status/200"), {}, &why), nullptr);
      EXPECT_EQ(why.status, InetStatus::Aborted);
    }
  }
}

TEST_F(HttpRequestTest, SilentServerHitsTheTimeOuts) {
  HttpRequestOptions options;
  // The server accepts but never answers, so Send() has to give up by itself after half a second;
  // the 15 second bound leaves room for a slow machine.
  options.responseTimeoutMs = 500;
  const auto start = Clock::now();
  InetResult sent;
  auto unanswered = Get("/silent", options, sent);
  EXPECT_EQ(sent.status, InetStatus::Timeout);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));

  // Here the header does arrive, so Send() succeeds with status 200 and only the body reads run
  // into their time-outs.
  auto quiet = Get("/silent-body");
  EXPECT_EQ(quiet->StatusCode(), 200);
  char buffer[64];
  for (int i = 0; i < 2; ++i) {  // a time-out leaves the stream usable for the next read
    EXPECT_EQ(quiet->Read(buffer, sizeof buffer, 300).status, HttpReadStatus::Timeout);
  }
}

TEST_F(HttpRequestTest, AHeaderThatNeverEndsIsToldAsSuch) {
  InetResult sent;
  auto request = Get("/endless-header", {}, sent);
  EXPECT_EQ(sent.status, InetStatus::TooLarge);
  EXPECT_EQ(sent.text, "the response header exceeded the size limit without ending");
  // The status stays 0 because no complete header was received.
  EXPECT_EQ(request->StatusCode(), 0);
}

TEST_F(HttpRequestTest, RefusedUrlsAndClosedPorts) {
  // Other schemes, spaces and line breaks are refused on opening, with a null request, whereas a
  // bad extra header is reported only by Send().
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "http://a b/", "http://a/\r\nX: y"}) {
    InetResult why;
    EXPECT_EQ(m_session.OpenRequest(url, {}, &why), nullptr) << url;
    EXPECT_EQ(why.status, InetStatus::BadArgument) << url;
  }
  // Nobody listens on the free port. The URL is well formed, so opening succeeds and the refusal
  // appears in Send().
  auto request = m_session.OpenRequest(
      "http://127.0.0.1:" + std::to_string(tamrel::testing::FreeTcpPort()) + "/", {});
  EXPECT_EQ(request->Send().status, InetStatus::ConnectFailed);
}

TEST_F(HttpRequestTest, ProxyFromTheEnvironmentIsHonouredUnlessDirect) {
  PythonPeer proxy;
  const auto log = tamrel::testing::MakeTempDir("proxy") / "requests.log";
  ASSERT_TRUE(proxy.Start("http_proxy_fake.py",
                          {"--upstream-port", std::to_string(m_server.Port()), "--log", log.string()}))
      << proxy.Error();
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);

  // The host does not resolve: only the proxy can have answered.
  InternetSession viaProxy;
  auto proxied = viaProxy.OpenRequest("http://camera.invalid:8081/status/200", {});
  ASSERT_TRUE(proxied->Send().Ok()) << proxied->LastResult().text;
  EXPECT_EQ(proxied->StatusCode(), 200);
  ASSERT_NE(proxied->FindHeader("Via"), nullptr);
  // The proxy's log holds the absolute URL, the form in which a client asks a proxy for a page.
  EXPECT_EQ(tamrel::testing::ReadFile(log), "http://camera.invalid:8081/status/200\n");

  // http_proxy is still set at this point, so only the Direct mode can keep the request away from
  // the proxy. The missing Via header and the unchanged log both show that it did.
  InternetSession direct({.agent = {}, .proxy = ProxyMode::Direct});
  auto straight = direct.OpenRequest(Url("/status/200"), {});
  ASSERT_TRUE(straight->Send().Ok());
  EXPECT_EQ(straight->FindHeader("Via"), nullptr);
  EXPECT_EQ(tamrel::testing::ReadFile(log), "http://camera.invalid:8081/status/200\n");
}

}  // namespace
}  // namespace platform
