#pragma once
// Shared internals of the libcurl-backed classes; not part of the public interface.

#include <atomic>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "platform/inet/InetResult.h"
#include "platform/inet/InternetSession.h"

namespace platform {

// Something a session abort must wake: a request blocked in a poll.
class AbortTarget {
 public:
  virtual ~AbortTarget() = default;
  // Called with the session's mutex held, from any thread.
  virtual void WakeLocked() = 0;
};

struct InternetSessionState {
  InternetSessionOptions options;
  std::atomic<bool> aborted{false};
  std::mutex mutex;                  // guards `live` and the targets' handles they wake
  std::vector<AbortTarget*> live;

  // Adds a target; false (and not added) when the session is already aborted.
  bool Register(AbortTarget* target);
  void Unregister(AbortTarget* target);
};

// libcurl's global state, set up once per process before the first handle.
void EnsureCurlGlobal();

// The options every handle of a session gets: no signals, the agent, the proxy choice.
void ApplySessionOptions(CURL* easy, const InternetSessionOptions& options);

// Maps a libcurl result to the layer's kinds; the text is the error buffer when filled.
InetResult CurlResult(CURLcode code, const char* errorBuffer);

InetResult MakeResult(InetStatus status, int code, std::string text);

}  // namespace platform
