#pragma once
// Process control of the web server: the supervisor starts tws (which becomes the web server)
// hidden in the server root, watches whether it still runs, restarts it gracefully after a
// configuration change and shuts it down, keeping the firewall mapping of its port in step.
//
// Signals go to the child this object started, never to a process named by a file: the pid file
// that the configuration names only tells that the server is up (it writes the file once it has
// read its configuration). A restart first has tws check the new configuration; one the server
// rejects is reported and the running server keeps its old one.
//
// Every call comes from the supervisor's window thread. StopWebServer(true) blocks that thread
// until the server has ended: at most stopWaitMs, then the server is killed.

#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/base/Win32.h"
#include "platform/process/Process.h"

class CFirewallPortMap;

struct WebServerSettings {
  // tws and its fixed arguments (argv[0] is its path); the check before a restart runs the
  // same with "-t -e <report file>" appended.
  std::vector<std::string> serverArgv;
  std::string serverRoot;               // the server's working folder
  std::string pidFile;                  // <install folder>/logs/tmserver_httpd.pid
  std::string computerName;             // the target of the firewall mapping
  platform::DWORD stopWaitMs = 10000;   // a shutdown that takes longer ends in a kill
  platform::DWORD checkWaitMs = 60000;  // the configuration check before a restart
};

enum class WebServerSignal {
  Signalled,   // the restart or shutdown was sent
  NotRunning,  // no server process
  NoPidFile,   // the server has not written its pid file (yet): nothing sent
  Rejected,    // restart: the server refuses the new configuration; it runs on with the old one
};

// How a server ended that nobody asked to end (the supervisor's stop and shutdown are asked).
enum class WebServerEnd {
  None,        // none did
  NotStarted,  // it ended before it wrote its pid file: it could not start
  Stopped,     // it had come up (its pid file named it) and then ended
};

struct WebServerSignalResult {
  WebServerSignal result = WebServerSignal::NotRunning;
  std::string messages;  // Rejected: what the server said about the configuration
};

class CWebServerControl {
 public:
  // `firewall` must outlive this object.
  CWebServerControl(WebServerSettings settings, CFirewallPortMap& firewall);
  CWebServerControl(const CWebServerControl&) = delete;
  CWebServerControl& operator=(const CWebServerControl&) = delete;
  // Stops the server completely.
  ~CWebServerControl();

  // The port the firewall mapping uses from the next StartWebServer or restart on.
  void SetCurrentPort(int port) { m_port = port; }
  int CurrentPort() const { return m_port; }

  // Adds the firewall mapping, then starts the server unless one runs. A server that ended since
  // the last CheckRunning is noticed here and counts as not running. False when the program
  // could not be started (the mapping is then removed again; TakeUnaskedEnd tells it).
  bool StartWebServer();

  // Removes the firewall mapping; `full` also shuts the server down: SIGTERM, a wait of up to
  // stopWaitMs, then SIGKILL; the child is reaped and the pid file deleted. Idempotent.
  void StopWebServer(bool full);

  // `restart`: has the configuration checked, then renews the mapping and sends a graceful
  // restart (the process stays the same). Otherwise removes the mapping and sends a shutdown,
  // without waiting. Nothing is sent without a running server or before it wrote its pid file.
  WebServerSignalResult SignalWebServer(bool restart);

  // The timer's check (every second): forgets a server that has ended (and removes the mapping
  // its port had, and ends the workers a killed server left) and refreshes Running().
  void CheckRunning();
  // Once after a server ended that was not asked to (killed, or it failed), how it ended; None
  // otherwise. A server asked to shut down (SignalWebServer(false), StopWebServer) is not told.
  WebServerEnd TakeUnaskedEnd();

  bool Running() const { return m_running; }
  // Whether a server process is held (it may have ended since the last CheckRunning).
  bool HasProcess() const { return m_server.IsValid(); }
  pid_t ServerPid() const { return m_server.IsValid() ? m_server.Pid() : -1; }
  bool MappingAdded() const { return m_mappingAdded; }
  // "Tamrel Web Server on port %d (HTTP)" with the current port.
  std::string MappingName() const;

 private:
  void AddFirewallMapping();
  void RemoveFirewallMapping();
  bool PidFileNamesServer() const;
  bool CheckConfiguration(std::string& messages) const;
  void ForgetEndedServer();

  WebServerSettings m_settings;
  CFirewallPortMap& m_firewall;
  platform::Process m_server;
  int m_port = 0;
  bool m_running = false;
  bool m_mappingAdded = false;
  bool m_served = false;        // the running server wrote its pid file
  bool m_shutdownSent = false;  // the running server was asked to end
  WebServerEnd m_unaskedEnd = WebServerEnd::None;
};
