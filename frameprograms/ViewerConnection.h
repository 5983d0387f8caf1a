#pragma once
// The viewer's own TCP connection to the web server, looked at from the relay through the
// kernel's socket diagnostics (the same the `ss` tool reads): how many bytes the viewer has
// taken (acknowledged), and how many wait in the web server's socket for it. The frame program
// and the web server pass on whatever they are given at once, so this is where a viewer that
// stops reading shows: the bytes stop being taken, and the web server's buffers fill.

#include <cstdint>
#include <string>

struct ViewerConnectionState {
  std::uint64_t taken = 0;     // bytes the viewer acknowledged
  std::uint32_t waiting = 0;   // bytes in the web server's socket not yet taken
};

class CViewerConnection {
 public:
  CViewerConnection() = default;
  ~CViewerConnection();
  CViewerConnection(const CViewerConnection&) = delete;
  CViewerConnection& operator=(const CViewerConnection&) = delete;
  // The connection from `remoteAddress`:`remotePort` to the web server's
  // `serverAddress`:`serverPort` (as the CGI variables give them); false when the text does
  // not name an address.
  bool Set(const std::string& serverAddress, int serverPort, const std::string& remoteAddress, int remotePort);
  bool IsSet() const { return m_set; }
  // Reads the state now; false when the connection is not found (closed, or another host's).
  // The first read finds the web server's own port of the connection when the given one is
  // not it.
  bool Read(ViewerConnectionState& state);

 private:
  bool m_set = false;
  int m_family = 0;
  std::uint8_t m_server[16] = {};
  std::uint8_t m_remote[16] = {};
  int m_serverPort = 0;
  int m_remotePort = 0;
  bool m_resolved = false;
  bool m_mapped = false;  // found as an IPv4-mapped IPv6 connection
  int m_socket = -1;      // the kernel's socket diagnostics
};
