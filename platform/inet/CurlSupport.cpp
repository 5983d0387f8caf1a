/*
 * Holds what the libcurl-backed classes share: the list of requests an abort has to wake, the
 * one-time global setup, the options common to a session's handles, and the translation of libcurl
 * codes into InetResult. A handle is given the session options before its own, and CurlResult
 * turns the outcome of its transfer into a status and a text.
 */
#include "platform/inet/CurlSupport.h"

#include <algorithm>

namespace platform {

// The flag is tested and the target added under one lock, so a thread that sets the flag while
// holding the mutex either finds the target in the list or makes this call return false.
bool InternetSessionState::Register(AbortTarget* target) {
  std::lock_guard lock(mutex);
  if (aborted) return false;
  live.push_back(target);
  return true;
}

// Waits for a thread that holds the mutex, such as one calling WakeLocked, so the target may be
// destroyed once this returns. A target that is not listed is ignored.
void InternetSessionState::Unregister(AbortTarget* target) {
  std::lock_guard lock(mutex);
  live.erase(std::remove(live.begin(), live.end(), target), live.end());
}

void EnsureCurlGlobal() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void ApplySessionOptions(CURL* easy, const InternetSessionOptions& options) {
  // Without this libcurl may use signals for name lookup timeouts, which is unsuitable in a
  // process with several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options.agent.empty() ? "Tamrel" : options.agent.c_str());
  if (options.proxy == ProxyMode::Direct) {
    // An empty proxy string also overrides the environment's variables.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (!options.noProxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_NOPROXY, options.noProxy.c_str());
  }
}

InetResult MakeResult(InetStatus status, int code, std::string text) {
  InetResult result;
  result.status = status;
  result.code = code;
  result.text = std::move(text);
  return result;
}

InetResult CurlResult(CURLcode code, const char* errorBuffer) {
  if (code == CURLE_OK) return {};
  InetStatus status = InetStatus::Failed;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      status = InetStatus::BadArgument;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      status = InetStatus::ResolveFailed;
      break;
    case CURLE_COULDNT_CONNECT:
      status = InetStatus::ConnectFailed;
      break;
    case CURLE_LOGIN_DENIED:
      status = InetStatus::LoginFailed;
      break;
    // libcurl reports a refused folder change as access denied, so this mapping is what gives
    // ChangeDirectory its NotFound.
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
      status = InetStatus::NotFound;
      break;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      status = InetStatus::Timeout;
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      status = InetStatus::Aborted;
      break;
    case CURLE_FILESIZE_EXCEEDED:
      status = InetStatus::TooLarge;
      break;
    // Other codes stay Failed, for example the quote error after a refused DELE; the libcurl code
    // is still kept in the result.
    default:
      break;
  }
  std::string text = errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(code);
  return MakeResult(status, static_cast<int>(code), std::move(text));
}

}  // namespace platform
