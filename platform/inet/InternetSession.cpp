/*
 * Creates requests and FTP connections that share one state object holding the options, the abort
 * flag and the list of live operations. Because they share its ownership, they can outlast the
 * session. Abort sets the flag, which refuses new work, and wakes what is registered.
 */
#include "platform/inet/InternetSession.h"

#include "platform/inet/CurlSupport.h"
#include "platform/inet/FtpConnection.h"
#include "platform/inet/HttpRequest.h"

namespace platform {

InternetSession::InternetSession(InternetSessionOptions options)
    : m_state(std::make_shared<InternetSessionState>()) {
  EnsureCurlGlobal();
  m_state->options = std::move(options);
}

InternetSession::~InternetSession() = default;

std::unique_ptr<HttpRequest> InternetSession::OpenRequest(std::string_view url,
                                                          const HttpRequestOptions& options,
                                                          InetResult* error) {
  auto refuse = [error](InetStatus status, const char* text) {
    if (error) *error = MakeResult(status, 0, text);
    return nullptr;
  };
  if (m_state->aborted) return refuse(InetStatus::Aborted, "aborted");
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return refuse(InetStatus::BadArgument, "not an http or https URL");
  }
  // The length 5 makes the view include the null, which would otherwise end the URL early in
  // c_str().
  if (url.find_first_of(std::string_view("\r\n \t\0", 5)) != std::string_view::npos) {
    return refuse(InetStatus::BadArgument, "malformed URL");
  }
  if (error) *error = {};
  // Plain new, because the constructor is private and make_unique has no access to it. The request
  // gets its own copy of the options.
  return std::unique_ptr<HttpRequest>(new HttpRequest(m_state, std::string(url), options));
}

std::unique_ptr<FtpConnection> InternetSession::ConnectFtp(const FtpLogin& login,
                                                           const FtpOptions& options,
                                                           InetResult& result) {
  if (m_state->aborted) {
    result = MakeResult(InetStatus::Aborted, 0, "aborted");
    return nullptr;
  }
  std::unique_ptr<FtpConnection> connection(new FtpConnection(m_state, login, options));
  result = connection->Login();
  // A failed login destroys the connection here; only the reason reaches the caller.
  if (!result.Ok()) return nullptr;
  return connection;
}

void InternetSession::Abort() {
  // The lock keeps the list and the targets' handles steady during the loop, and it is the one
  // WakeLocked expects to be held.
  std::lock_guard lock(m_state->mutex);
  m_state->aborted = true;
  for (AbortTarget* target : m_state->live) target->WakeLocked();
}

bool InternetSession::Aborted() const { return m_state->aborted; }

const InternetSessionOptions& InternetSession::Options() const { return m_state->options; }

}  // namespace platform
