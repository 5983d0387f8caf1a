/*
 * Runs one GET on a libcurl easy handle inside a private multi handle, so that the thread that
 * owns the request can wait with a deadline and still be woken by an abort. Send sets both handles
 * up and pumps the transfer until the final response's headers are in; the read methods take bytes
 * from a shared buffer and pump again only when it is empty. libcurl's callbacks run inside those
 * calls and fill the headers and the buffer. An abort from another thread touches only an atomic
 * flag and, under the session's mutex, the multi handle's wake-up.
 */
#include "platform/inet/HttpRequest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <strings.h>

#include "platform/inet/CurlSupport.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Body bytes held for the reader before the transfer is paused, and the level at which it
// resumes; a camera stream thus never buffers more than this, however slow its reader.
constexpr std::size_t kPauseAt = 256 * 1024;
// The gap between the two levels keeps a reader that takes small pieces from pausing and resuming
// the transfer on each of them: paused at 262144 unread bytes, it resumes below 131072.
constexpr std::size_t kResumeBelow = kPauseAt / 2;
// Counted per response, since each status line empties the list; the 201st header of one response
// ends the transfer.
constexpr std::size_t kMaxHeaders = 200;
// The longest single poll, so that a wake-up lost to a race costs at most this.
constexpr int kMaxPollMs = 1000;

bool IsFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// libcurl holds `this` and the address of errorBuffer while the easy handle exists, so the object
// must stay where it is until Close has freed that handle.
struct HttpRequest::Impl final : AbortTarget {
  enum class PumpEnd { Ready, Done, Aborted, Timeout, Failed };

  std::shared_ptr<InternetSessionState> session;
  std::string url;
  HttpRequestOptions options;

  CURL* easy = nullptr;
  CURLM* multi = nullptr;  // read by WakeLocked under the session's mutex
  curl_slist* headerList = nullptr;
  bool registered = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  bool sent = false;
  bool headersDone = false;
  bool done = false;
  bool paused = false;
  CURLcode doneCode = CURLE_OK;
  long status = 0;
  std::vector<HttpHeader> headers;
  bool sawLocation = false;
  bool tooManyHeaders = false;

  std::string body;  // bytes from bodyPos on are unread
  std::size_t bodyPos = 0;

  // Set from any thread and never reset, so an aborted request stays aborted.
  std::atomic<bool> aborted{false};
  InetResult lastResult;

  ~Impl() override { Close(); }

  // The caller holds the session's mutex. The flag is set before the wake-up so that the woken
  // Pump finds it; without a multi handle the flag alone does, because Pump tests it before
  // anything else.
  void WakeLocked() override {
    aborted = true;
    if (multi) curl_multi_wakeup(multi);
  }

  std::size_t Unread() const { return body.size() - bodyPos; }

  // `data` has no terminating null, hence the explicit length. Returning 0 for a line that is not
  // empty makes libcurl end the transfer with a write error, which EndResult translates through
  // tooManyHeaders.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::size_t length = size * count;
    self->HeaderLine(std::string_view(data, length));
    return self->tooManyHeaders ? 0 : length;
  }

  void HeaderLine(std::string_view line) {
    if (headersDone) return;  // trailers
    // A status line starts another response of the same exchange, so what an interim answer or a
    // redirect left behind is dropped.
    if (line.starts_with("HTTP/")) {
      headers.clear();
      sawLocation = false;
      return;
    }
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) {
      EndOfHeaderBlock();
      return;
    }
    // Tested on the raw line, because Trim has already removed the leading blank that marks a
    // continuation. "X-A: one" followed by "  two" gives the value "one two".
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      headers.back().value += " " + trimmed;  // obsolete line folding
      return;
    }
    const auto colon = trimmed.find(':');
    if (colon == std::string::npos) return;
    if (headers.size() >= kMaxHeaders) {
      tooManyHeaders = true;
      return;
    }
    HttpHeader header{Trim(std::string_view(trimmed).substr(0, colon)),
                      Trim(std::string_view(trimmed).substr(colon + 1))};
    if (strcasecmp(header.name.c_str(), "Location") == 0) sawLocation = true;
    headers.push_back(std::move(header));
  }

  // A blank line ends one response's headers; only the last response of the exchange counts
  // (not a 1xx, a proxy's CONNECT answer or a redirect that libcurl is about to follow).
  void EndOfHeaderBlock() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // With a 302 followed by a 200, the first blank line returns at the redirect test below, the
    // next status line empties the list, and the second blank line records 200. A 302 without a
    // Location header is itself the final response.
    if (code < 200) return;
    if (options.followRedirects && sawLocation && IsFollowedRedirect(code)) return;
    status = code;
    headersDone = true;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::size_t length = size * count;
    if (!self->headersDone) return length;  // the body of a redirect being followed
    // The test looks at what is already held, not at the new block, so a block that arrives with
    // 262143 bytes unread is still accepted whole.
    if (self->Unread() >= kPauseAt) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps the bytes and offers them again on resume
    }
    // Neither branch changes the unread bytes. A fully read buffer is emptied at no cost;
    // otherwise the read part is cut off only from 65536 bytes on, so that the remaining bytes are
    // not moved for every small read. Both invalidate pointers into the body.
    if (self->bodyPos > 0 && self->bodyPos == self->body.size()) {
      self->body.clear();
      self->bodyPos = 0;
    } else if (self->bodyPos >= 64 * 1024) {
      self->body.erase(0, self->bodyPos);
      self->bodyPos = 0;
    }
    self->body.append(data, length);
    return length;
  }

  InetResult Fail(InetResult result) {
    lastResult = result;
    return result;
  }

  // Leaves whatever it has created in the members when it fails; Close frees it, at the latest
  // from the destructor.
  InetResult Setup() {
    EnsureCurlGlobal();
    for (const std::string& line : options.headers) {
      // A line break inside a line would add further header lines to the request, and a null would
      // cut the line short in c_str(). The length 3 is needed for the view to include that null.
      const bool breaks = line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
      if (breaks || line.find(':') == std::string::npos) {
        return MakeResult(InetStatus::BadArgument, 0, "invalid request header");
      }
    }
    easy = curl_easy_init();
    multi = easy ? curl_multi_init() : nullptr;
    if (!easy || !multi) return MakeResult(InetStatus::Failed, 0, "out of memory");
    ApplySessionOptions(easy, session->options);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // At least 1, because libcurl takes 0 as its own default connect time-out, not as no wait.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, options.connectTimeoutMs)));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (!options.user.empty()) {
      curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(easy, CURLOPT_USERNAME, options.user.c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, options.password.c_str());
    }
    for (const std::string& line : options.headers) {
      // The append returns null on failure and leaves the old list intact, so the result is
      // checked before it replaces headerList; otherwise the list could no longer be freed.
      curl_slist* next = curl_slist_append(headerList, line.c_str());
      if (!next) return MakeResult(InetStatus::Failed, 0, "out of memory");
      headerList = next;
    }
    // libcurl keeps a pointer to this list instead of copying it, so it must outlive the easy
    // handle.
    if (headerList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    // Comes after the multi handle exists, so that an abort of the session arriving from here on
    // has something to wake.
    if (!session->Register(this)) return MakeResult(InetStatus::Aborted, 0, "aborted");
    registered = true;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      return MakeResult(InetStatus::Failed, 0, "cannot start the transfer");
    }
    return {};
  }

  // Drives the transfer until `ready` holds, it ends, it is aborted or the deadline passes.
  PumpEnd Pump(const std::function<bool()>& ready, Clock::time_point deadline) {
    for (;;) {
      // The order sets the priority: an abort beats waiting data, and data beats the end of the
      // transfer, so the last bytes are handed out before the end is reported. Testing `done`
      // before the first perform also keeps Pump away from the null multi handle after Close.
      if (aborted) return PumpEnd::Aborted;
      if (ready()) return PumpEnd::Ready;
      if (done) return PumpEnd::Done;
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) return PumpEnd::Failed;
      int queued = 0;
      // The multi handle carries a single transfer, so a done message can only be about this one;
      // its result is kept because the message does not outlast later libcurl calls.
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          done = true;
          doneCode = message->data.result;
        }
      }
      // The callbacks have just run inside perform, so the same tests come again before any
      // waiting. Even with a deadline already reached, one perform takes place and can collect
      // what has arrived.
      if (aborted) return PumpEnd::Aborted;
      if (ready()) return PumpEnd::Ready;
      if (done) return PumpEnd::Done;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return PumpEnd::Timeout;
      // Returns early on socket activity or a wake-up. With 2500 ms left and a silent server, the
      // waits are at most about 1000, 1000 and 500 ms.
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(left, kMaxPollMs)), nullptr);
    }
  }

  InetResult EndResult(PumpEnd end) {
    switch (end) {
      case PumpEnd::Ready:
        return {};
      case PumpEnd::Aborted:
        return MakeResult(InetStatus::Aborted, 0, "aborted");
      case PumpEnd::Timeout:
        return MakeResult(InetStatus::Timeout, 0, "the server did not answer in time");
      case PumpEnd::Failed:
        return MakeResult(InetStatus::Failed, 0, "transfer failed");
      case PumpEnd::Done:
        break;
    }
    // Comes before the libcurl code is looked at, which would only show the write error that
    // OnHeader provoked.
    if (tooManyHeaders) return MakeResult(InetStatus::TooLarge, 0, "too many response headers");
    // libcurl gives up on a header line past its limit as if memory had run out: say what it was.
    if (!headersDone && doneCode == CURLE_OUT_OF_MEMORY) {
      return MakeResult(InetStatus::TooLarge, static_cast<int>(doneCode),
                        "the response header exceeded the size limit without ending");
    }
    return CurlResult(doneCode, errorBuffer);
  }

  InetResult Send() {
    if (sent) return Fail(MakeResult(InetStatus::BadArgument, 0, "request already sent"));
    // Set before the setup, so a failed attempt cannot be repeated on the same object either.
    sent = true;
    if (InetResult setup = Setup(); !setup.Ok()) return Fail(setup);
    // Starts after the setup and covers connecting, redirects and the wait for the headers
    // together.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(1, options.responseTimeoutMs));
    const PumpEnd end = Pump([this] { return headersDone; }, deadline);
    if (end == PumpEnd::Done && doneCode == CURLE_OK && !headersDone) {
      // A response without a blank line after its headers (the connection closed there).
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      headersDone = true;
    }
    if (headersDone) return {};
    return Fail(EndResult(end));
  }

  // The bytes are copied and bodyPos is moved before the resume, because resuming can run OnBody
  // at once, which may shift or reallocate the body.
  std::size_t Take(char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, Unread());
    std::memcpy(buffer, body.data() + bodyPos, n);
    bodyPos += n;
    ResumeIfDrained();
    return n;
  }

  void ResumeIfDrained() {
    if (paused && Unread() < kResumeBelow) {
      // Cleared before the call, since OnBody may run inside it and pause the transfer again;
      // clearing it afterwards would lose that and leave the transfer stopped.
      paused = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);  // may deliver held bytes at once
    }
  }

  HttpReadResult Read(char* buffer, std::size_t capacity, int timeoutMs) {
    // A capacity of 0 is refused because a Data result promises at least one byte.
    if (!headersDone || capacity == 0) {
      lastResult = MakeResult(InetStatus::BadArgument, 0, "no response to read");
      return {HttpReadStatus::Failed, 0};
    }
    if (aborted) {
      lastResult = MakeResult(InetStatus::Aborted, 0, "aborted");
      return {HttpReadStatus::Aborted, 0};
    }
    // Bytes already held are returned without running the transfer, whatever the time-out.
    if (Unread() > 0) return {HttpReadStatus::Data, Take(buffer, capacity)};
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    const PumpEnd end = Pump([this] { return Unread() > 0; }, deadline);
    if (end == PumpEnd::Ready) return {HttpReadStatus::Data, Take(buffer, capacity)};
    // lastResult stays as it was: the transfer is still running and the next call can go on with
    // it.
    if (end == PumpEnd::Timeout) return {HttpReadStatus::Timeout, 0};
    if (end == PumpEnd::Done && doneCode == CURLE_OK) return {HttpReadStatus::End, 0};
    lastResult = EndResult(end);
    return {end == PumpEnd::Aborted ? HttpReadStatus::Aborted : HttpReadStatus::Failed, 0};
  }

  // Unregistering first ends the session's access to this object. The multi pointer is then taken
  // away under the mutex, so a concurrent Abort finds either a live handle or null, and the
  // cleanup itself runs without the lock. The header list goes after the easy handle that refers
  // to it. Cleared pointers make a second call harmless.
  void Close() {
    if (registered) {
      session->Unregister(this);
      registered = false;
    }
    CURLM* closing = nullptr;
    {
      std::lock_guard lock(session->mutex);
      closing = multi;
      multi = nullptr;
    }
    if (closing && easy) curl_multi_remove_handle(closing, easy);
    if (closing) curl_multi_cleanup(closing);
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    if (headerList) curl_slist_free_all(headerList);
    headerList = nullptr;
    // A later Pump thus ends with Done at once, and a read after a received response reports the
    // end of the body unless the request was aborted.
    done = true;
    doneCode = CURLE_OK;
    body.clear();
    bodyPos = 0;
  }
};

// Only stores its arguments. The session must not be null, as the destructor locks its mutex;
// sharing it lets the request outlive the InternetSession.
HttpRequest::HttpRequest(std::shared_ptr<InternetSessionState> session, std::string url,
                         HttpRequestOptions options)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->session = std::move(session);
  m_impl->url = std::move(url);
  m_impl->options = std::move(options);
}

// Defined here because the header knows Impl only by declaration, and unique_ptr needs the full
// type to destroy it.
HttpRequest::~HttpRequest() = default;

InetResult HttpRequest::Send() { return m_impl->Send(); }

long HttpRequest::StatusCode() const { return m_impl->headersDone ? m_impl->status : 0; }

const std::vector<HttpHeader>& HttpRequest::Headers() const {
  static const std::vector<HttpHeader> none;
  // Once headersDone is set the list no longer changes, as trailers are ignored, so references
  // into it hold for the life of the request.
  return m_impl->headersDone ? m_impl->headers : none;
}

const std::string* HttpRequest::FindHeader(std::string_view name) const {
  for (const HttpHeader& header : Headers()) {
    // Comparing the sizes first keeps "Content" from matching "Content-Type"; `name` needs no
    // terminating null.
    if (header.name.size() == name.size() &&
        strncasecmp(header.name.data(), name.data(), name.size()) == 0) {
      return &header.value;
    }
  }
  return nullptr;
}

HttpReadResult HttpRequest::Read(char* buffer, std::size_t capacity, int timeoutMs) {
  return m_impl->Read(buffer, capacity, timeoutMs);
}

InetResult HttpRequest::ReadLine(std::string& line, std::size_t maxBytes, int timeoutMs) {
  line.clear();
  Impl& impl = *m_impl;
  if (!impl.headersDone) return impl.Fail(MakeResult(InetStatus::BadArgument, 0, "no response to read"));
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  while (line.size() < maxBytes) {
    if (impl.Unread() > 0) {
      const char* start = impl.body.data() + impl.bodyPos;
      // With maxBytes 8 and "ab\ncd" unread, room is 5 and n is 3: the line becomes "ab\n" and
      // "cd" stays. With maxBytes 4 and "abcdef\n", the call succeeds with "abcd" and the next one
      // goes on at "ef\n".
      const std::size_t room = std::min(maxBytes - line.size(), impl.Unread());
      const void* lf = std::memchr(start, '\n', room);
      const std::size_t n = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start + 1) : room;
      line.append(start, n);
      impl.bodyPos += n;
      impl.ResumeIfDrained();
      if (lf) break;
      continue;
    }
    const Impl::PumpEnd end = impl.Pump([&impl] { return impl.Unread() > 0; }, deadline);
    if (end == Impl::PumpEnd::Ready) continue;
    if (end == Impl::PumpEnd::Done && impl.doneCode == CURLE_OK) break;
    // Bytes already moved into `line` stay there and are gone from the body, also after a
    // time-out.
    return impl.Fail(impl.EndResult(end));
  }
  return {};
}

InetResult HttpRequest::ReadToEnd(std::string& body, std::size_t maxBytes, int timeoutMs) {
  body.clear();
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  char buffer[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const HttpReadResult r = Read(buffer, sizeof buffer, static_cast<int>(std::max<long long>(left, 0)));
    switch (r.status) {
      case HttpReadStatus::Data:
        // Exactly maxBytes is allowed. With a limit of 20000, pieces of 16384 and 3616 fit and one
        // further byte fails; the piece that fails is consumed but not appended.
        if (body.size() + r.bytes > maxBytes) {
          m_impl->lastResult = MakeResult(InetStatus::TooLarge, 0, "the response is too large");
          return m_impl->lastResult;
        }
        body.append(buffer, r.bytes);
        break;
      case HttpReadStatus::End:
        return {};
      case HttpReadStatus::Timeout:
        // Read does not record a time-out, but here it fails the whole operation, so it is stored
        // for LastResult.
        m_impl->lastResult = MakeResult(InetStatus::Timeout, 0, "the server did not answer in time");
        return m_impl->lastResult;
      case HttpReadStatus::Aborted:
      case HttpReadStatus::Failed:
        return m_impl->lastResult;
    }
  }
}

const InetResult& HttpRequest::LastResult() const { return m_impl->lastResult; }

void HttpRequest::Abort() {
  // WakeLocked requires this lock, and Close takes it to withdraw the multi handle. Other requests
  // of the session are not affected.
  std::lock_guard lock(m_impl->session->mutex);
  m_impl->WakeLocked();
}

void HttpRequest::Close() { m_impl->Close(); }

}  // namespace platform
