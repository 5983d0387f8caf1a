#pragma once
// The internet session: the root object through which the suite's HTTP and FTP clients reach
// servers. It carries the user agent and the proxy choice for every request opened through it,
// and can abort all of them at once from another thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/inet/InetResult.h"

namespace platform {

class FtpConnection;
class HttpRequest;
struct FtpLogin;
struct FtpOptions;
struct HttpRequestOptions;
struct InternetSessionState;

enum class ProxyMode {
  Preconfigured,  // the environment's proxy settings (http_proxy, https_proxy, ftp_proxy,
                  // all_proxy and no_proxy, as libcurl reads them)
  Direct,         // never a proxy, whatever the environment says
};

struct InternetSessionOptions {
  std::string agent;  // User-Agent text; empty gives "Tamrel"
  ProxyMode proxy = ProxyMode::Preconfigured;
  // With Preconfigured: the hosts reached without the proxy, in libcurl's form ("a.example,
  // .example.net"); it stands in place of the environment's no_proxy, so a caller that wants
  // both gives both. Empty: the environment's no_proxy alone.
  std::string noProxy;
};

class InternetSession {
 public:
  explicit InternetSession(InternetSessionOptions options = {});
  virtual ~InternetSession();
  InternetSession(const InternetSession&) = delete;
  InternetSession& operator=(const InternetSession&) = delete;

  // Prepares a GET of `url` (http or https only); nothing goes on the network until the
  // request's Send(). Null when the URL is refused or the session was aborted; `error`, when
  // given, then says why. The request may outlive the session. Owner thread only.
  std::unique_ptr<HttpRequest> OpenRequest(std::string_view url, const HttpRequestOptions& options,
                                           InetResult* error = nullptr);

  // Connects and logs in to an FTP server (blocking, bounded by the options' time-outs). Null
  // on failure, with the reason in `result`. Owner thread only.
  std::unique_ptr<FtpConnection> ConnectFtp(const FtpLogin& login, const FtpOptions& options,
                                            InetResult& result);

  // Any thread: every request and FTP operation of this session that is running or still to
  // come fails with InetStatus::Aborted as soon as possible. Cannot be undone.
  void Abort();
  bool Aborted() const;

  const InternetSessionOptions& Options() const;

 private:
  std::shared_ptr<InternetSessionState> m_state;
};

}  // namespace platform
