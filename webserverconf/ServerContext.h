#pragma once
// What the supervisor's windows share: the installation's paths, the web server's current port,
// the count of configuration changes the restart prompt has not asked about yet, and the
// "Allow all users" flag of the configuration. Window thread only.

#include <functional>
#include <utility>

#include "webserverconf/HttpdConf.h"

class CServerContext {
 public:
  explicit CServerContext(HttpdConfPaths paths) : m_paths(std::move(paths)) {}

  const HttpdConfPaths& Paths() const { return m_paths; }

  int CurrentPort() const { return m_currentPort; }
  void SetCurrentPort(int port) { m_currentPort = port; }

  // Raised by every rewrite of the configuration; the restart prompt takes them.
  unsigned Changes() const { return m_changes; }
  void CountChange() { ++m_changes; }
  unsigned TakeChanges() { return std::exchange(m_changes, 0u); }

  bool AllowAll() const { return m_allowAll; }
  void SetAllowAll(bool allowAll) { m_allowAll = allowAll; }

  // Called after a rewrite wrote a port (the supervisor tells the main program and the firewall
  // mapping follows); the current port is already the new one.
  void SetPortListener(std::function<void(int port)> listener) { m_portListener = std::move(listener); }

  // Writes the configuration again from `values`, with this context's allow-all flag. On
  // success the written port becomes the current one, the listener hears of it, and one change
  // is counted; on failure nothing changes and the result holds the message to show.
  HttpdConfResult Rewrite(HttpdConfValues values);

 private:
  HttpdConfPaths m_paths;
  int m_currentPort = kDefaultWebServerPort;
  unsigned m_changes = 0;
  bool m_allowAll = true;
  std::function<void(int port)> m_portListener;
};
