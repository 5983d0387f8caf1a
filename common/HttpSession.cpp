/*
 * Works out the options before the base session is constructed: a null agent name leaves the
 * options' own default in place, and the stored bypass list is fetched just for a preconfigured
 * proxy, not for a direct session.
 */
#include "common/HttpSession.h"

#include "common/InternetSettings.h"

namespace {

platform::InternetSessionOptions SessionOptions(const char* agentName, platform::DWORD accessType) {
  platform::InternetSessionOptions options;
  if (agentName) options.agent = agentName;
  options.proxy = accessType == INTERNET_OPEN_TYPE_DIRECT ? platform::ProxyMode::Direct
                                                          : platform::ProxyMode::Preconfigured;
  if (options.proxy == platform::ProxyMode::Preconfigured) options.noProxy = PreconfiguredNoProxy();
  return options;
}

}  // namespace

CHttpSession::CHttpSession(const char* agentName, platform::DWORD accessType)
    : platform::InternetSession(SessionOptions(agentName, accessType)) {}
