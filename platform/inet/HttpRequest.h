#pragma once
// One HTTP GET and its response, read pull-style: Send() waits (bounded) for the status line
// and headers, then Read() returns whatever body bytes have arrived, waiting at most the given
// time. Long streams (network cameras) are read this way for as long as the caller likes; a
// reader that falls behind pauses the transfer instead of buffering without bound.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inet/InetResult.h"

namespace platform {

struct InternetSessionState;

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequestOptions {
  std::vector<std::string> headers;  // extra request header lines, "Name: value"
  std::string user;                  // Basic authentication when not empty
  std::string password;
  bool followRedirects = true;       // false: a 3xx is the response, with its Location header
  int connectTimeoutMs = 15000;
  int responseTimeoutMs = 30000;     // from Send() until the status line and headers are in
};

enum class HttpReadStatus {
  Data,     // `bytes` (> 0) were copied
  Timeout,  // nothing arrived within the time; the request stays usable
  End,      // the body is complete
  Aborted,  // Abort() was called on the request or its session
  Failed,   // the transfer broke; LastResult() says how
};

struct HttpReadResult {
  HttpReadStatus status = HttpReadStatus::Failed;
  std::size_t bytes = 0;
};

class HttpRequest {
 public:
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Connects, sends the GET and waits until the final response's headers are in (redirects
  // followed unless the options say otherwise). Call once. Timeout when the server stays
  // silent past responseTimeoutMs; BadArgument for a header line with CR or LF.
  InetResult Send();

  // The final response's status code and headers; 0 and none before a successful Send().
  long StatusCode() const;
  const std::vector<HttpHeader>& Headers() const;
  // The first header of that name (compared without regard to case), or null.
  const std::string* FindHeader(std::string_view name) const;

  // Copies up to `capacity` body bytes that have arrived, waiting at most `timeoutMs` for the
  // first of them. Owner thread only.
  HttpReadResult Read(char* buffer, std::size_t capacity, int timeoutMs);

  // Reads one line of the body, its line feed included, into `line` (replaced): at most
  // `maxBytes` bytes, less when the body ends first. Ok also for a short or empty last line.
  InetResult ReadLine(std::string& line, std::size_t maxBytes, int timeoutMs);

  // Reads the rest of the body into `body` (replaced); TooLarge past `maxBytes`. `timeoutMs`
  // bounds the whole read.
  InetResult ReadToEnd(std::string& body, std::size_t maxBytes, int timeoutMs);

  // The reason of the last failed Send() or read.
  const InetResult& LastResult() const;

  // Any thread, while the request object lives: a blocked or later Send() or read returns
  // Aborted promptly.
  void Abort();

  // Closes the connection; safe to call twice and concurrently with Abort().
  void Close();

 private:
  friend class InternetSession;
  HttpRequest(std::shared_ptr<InternetSessionState> session, std::string url,
              HttpRequestOptions options);

  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
