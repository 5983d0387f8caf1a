#include "common/HttpSession.h"

namespace {

platform::InternetSessionOptions SessionOptions(const char* agentName, platform::DWORD accessType) {
  platform::InternetSessionOptions options;
  if (agentName) options.agent = agentName;
  options.proxy = accessType == INTERNET_OPEN_TYPE_DIRECT ? platform::ProxyMode::Direct
                                                          : platform::ProxyMode::Preconfigured;
  return options;
}

}  // namespace

CHttpSession::CHttpSession(const char* agentName, platform::DWORD accessType)
    : platform::InternetSession(SessionOptions(agentName, accessType)) {}
