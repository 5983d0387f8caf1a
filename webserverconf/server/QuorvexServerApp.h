#pragma once
// The web server supervisor QuorvexServer: a single instance per user, started by the main
// program with "CP:0x%08x". It makes sure the web server's configuration exists, starts the web
// server (tws) hidden in the server root, reports its port to the main program, keeps its own
// log, and lives as the hidden window "Quorvex Server" until it is told to end; then it stops
// the server and ends.
//
// Exit codes: 255 (-1) when the installation is missing or the configuration cannot be made,
// 1 when another supervisor runs, else 0.

#include <memory>

#include "common/ServerLink.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/ui/Application.h"
#include "webserverconf/FirewallPortMap.h"
#include "webserverconf/ServerContext.h"
#include "webserverconf/ServerLog.h"
#include "webserverconf/WebServerControl.h"
#include "webserverconf/server/ServerWnd.h"

inline constexpr char kServerInstanceMutex[] = "QuorvexWebServerVersion3.5";
inline constexpr int kServerExitNotInstalled = -1;
inline constexpr int kServerExitOtherInstance = 1;

class CQuorvexServerApp : public platform::Application {
 public:
  CQuorvexServerApp();
  ~CQuorvexServerApp() override;

 protected:
  bool InitInstance() override;
  int ExitInstance() override;
  // SIGTERM: the session (or the system) ends the program.
  void OnTerminateRequest() override;

 private:
  bool Fail(int exitCode);

  platform::NamedMutex m_instance;
  int m_exitCode = 0;
  std::unique_ptr<CServerContext> m_context;
  CServerLog m_log;
  CServerLink m_link;
  std::unique_ptr<CFirewallPortMap> m_firewall;
  std::unique_ptr<CWebServerControl> m_control;
  std::unique_ptr<CServerWnd> m_window;
};
