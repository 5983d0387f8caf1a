#include "frameprograms/ViewerConnection.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTcpEstablished = 1;  // the kernel's TCP_ESTABLISHED

// An address as the CGI variables write it, IPv4 or IPv6; an IPv4-mapped IPv6 address is
// taken as IPv4, as the kernel keeps a dual-stack connection only under its own family.
bool ParseAddress(const std::string& text, int& family, std::uint8_t* bytes) {
  if (text.size() > 64) return false;
  if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    family = AF_INET;
    return true;
  }
  if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    family = AF_INET6;
    return true;
  }
  return false;
}

// The socket a viewer's looks go through, made at its first look and kept: a look is then one
// request and one answer.
int DiagnosticsSocket(int& fd) {
  if (fd >= 0) return fd;
  fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return -1;
  const timeval patience{0, 200000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  return fd;
}

// Sends the kernel one request for TCP sockets of `family`: with `dump` every socket in
// `states`, else the one `id` names (with its TCP state); false when it cannot be sent.
bool AskSocketDiagnostics(int fd, int family, bool dump, std::uint32_t states, const inet_diag_sockid& id) {
  struct {
    nlmsghdr head;
    inet_diag_req_v2 request;
  } message{};
  message.head.nlmsg_len = sizeof message;
  message.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.head.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
  message.request.sdiag_family = static_cast<std::uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  if (!dump) message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
  message.request.idiag_states = states;
  message.request.id = id;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
         static_cast<ssize_t>(sizeof message);
}

bool Lookup(int& socketFd, int family, const std::uint8_t* server, int serverPort, const std::uint8_t* remote,
            int remotePort, ViewerConnectionState& state) {
  const int fd = DiagnosticsSocket(socketFd);
  if (fd < 0) return false;
  // The web server's socket: its own end is the source.
  inet_diag_sockid id{};
  id.idiag_sport = htons(static_cast<std::uint16_t>(serverPort));
  id.idiag_dport = htons(static_cast<std::uint16_t>(remotePort));
  std::memcpy(id.idiag_src, server, family == AF_INET ? 4 : 16);
  std::memcpy(id.idiag_dst, remote, family == AF_INET ? 4 : 16);
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  bool found = false;
  // An answer that came too late for an earlier look is not this one's.
  for (char stale[256]; ::recv(fd, stale, sizeof stale, MSG_DONTWAIT) > 0;) {
  }
  if (AskSocketDiagnostics(fd, family, false, ~0u, id)) {
    alignas(nlmsghdr) char buffer[8192];
    int n = static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); n > 0 && NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) break;
      auto* diag = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
      int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *diag));
      for (auto* attribute = reinterpret_cast<rtattr*>(diag + 1); RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type != INET_DIAG_INFO) continue;
        tcp_info info{};
        std::memcpy(&info, RTA_DATA(attribute), std::min<std::size_t>(RTA_PAYLOAD(attribute), sizeof info));
        state.taken = info.tcpi_bytes_acked;
        state.waiting = info.tcpi_notsent_bytes + info.tcpi_unacked * info.tcpi_snd_mss;
        // Any state past "established" is a viewer that closed, or a server that did.
        found = diag->idiag_state == kTcpEstablished;
      }
      break;
    }
  }
  return found;
}

// The web server's port of the connection to `remote`:`remotePort`, from a listing of the
// established TCP sockets of the family; 0 when none is found. The CGI variables name the
// port the viewer asked for (its Host header), which need not be the one it is connected to.
int FindServerPort(int family, const std::uint8_t* server, const std::uint8_t* remote, int remotePort) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return 0;
  const timeval patience{0, 500000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const std::size_t size = family == AF_INET ? 4 : 16;
  int port = 0;
  if (AskSocketDiagnostics(fd, family, true, 1u << kTcpEstablished, inet_diag_sockid{})) {
    alignas(nlmsghdr) char buffer[32768];
    for (bool done = false; !done && port == 0;) {
      int n = static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
      if (n <= 0) break;
      for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
        if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
          done = true;
          break;
        }
        const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (ntohs(diag->id.idiag_dport) == remotePort && std::memcmp(diag->id.idiag_dst, remote, size) == 0 &&
            std::memcmp(diag->id.idiag_src, server, size) == 0) {
          port = ntohs(diag->id.idiag_sport);
          break;
        }
      }
    }
  }
  ::close(fd);
  return port;
}

}  // namespace

bool CViewerConnection::Set(const std::string& serverAddress, int serverPort, const std::string& remoteAddress, int remotePort) {
  m_set = false;
  int serverFamily = 0, remoteFamily = 0;
  if (serverPort < 1 || serverPort > 65535 || remotePort < 1 || remotePort > 65535 ||
      !ParseAddress(serverAddress, serverFamily, m_server) || !ParseAddress(remoteAddress, remoteFamily, m_remote) ||
      serverFamily != remoteFamily) {
    return false;
  }
  m_family = serverFamily;
  m_serverPort = serverPort;
  m_remotePort = remotePort;
  m_set = true;
  return true;
}

bool CViewerConnection::Read(ViewerConnectionState& state) {
  if (!m_set) return false;
  if (!m_resolved) {
    m_resolved = true;
    ViewerConnectionState first;
    if (!Lookup(m_socket, m_family, m_server, m_serverPort, m_remote, m_remotePort, first)) {
      int port = FindServerPort(m_family, m_server, m_remote, m_remotePort);
      if (port == 0 && m_family == AF_INET) {
        std::uint8_t server[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        std::uint8_t remote[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        std::memcpy(server + 12, m_server, 4);
        std::memcpy(remote + 12, m_remote, 4);
        port = FindServerPort(AF_INET6, server, remote, m_remotePort);
      }
      if (port != 0) m_serverPort = port;
    }
  }
  // A dual-stack server keeps IPv4 viewers on an IPv6 socket: the family it was found under is
  // looked at first.
  for (int i = 0; i < 2; ++i) {
    const bool mapped = m_family == AF_INET && m_mapped != (i == 1);
    if (i == 1 && m_family != AF_INET) break;
    bool found = false;
    if (mapped) {
      std::uint8_t server[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
      std::uint8_t remote[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
      std::memcpy(server + 12, m_server, 4);
      std::memcpy(remote + 12, m_remote, 4);
      found = Lookup(m_socket, AF_INET6, server, m_serverPort, remote, m_remotePort, state);
    } else {
      found = Lookup(m_socket, m_family, m_server, m_serverPort, m_remote, m_remotePort, state);
    }
    if (found) {
      m_mapped = mapped;
      return true;
    }
  }
  return false;
}

CViewerConnection::~CViewerConnection() {
  if (m_socket >= 0) ::close(m_socket);
}
