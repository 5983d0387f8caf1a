#pragma once
// The internet session of the suite's HTTP clients (the dynamic host-name client, the video
// e-mail gateway): a session of the internet layer opened with the system's preconfigured
// proxy settings, which on Linux are the environment's (http_proxy, no_proxy, ...) and the
// bypass list of the stored Internet settings (common/InternetSettings.h).

#include "platform/base/Win32.h"
#include "platform/inet/InternetSession.h"

// Access types of the session.
inline constexpr platform::DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;  // the environment's proxy
inline constexpr platform::DWORD INTERNET_OPEN_TYPE_DIRECT = 1;     // no proxy

class CHttpSession : public platform::InternetSession {
 public:
  // `agentName`: the User-Agent, null or empty for the default ("Tamrel"). `accessType`:
  // INTERNET_OPEN_TYPE_DIRECT for no proxy; any other value takes the preconfigured proxy.
  // Every caller passes no agent name and INTERNET_OPEN_TYPE_PRECONFIG. Destroying the
  // session closes it; requests opened through it may outlive it.
  explicit CHttpSession(const char* agentName = nullptr,
                        platform::DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG);
};
