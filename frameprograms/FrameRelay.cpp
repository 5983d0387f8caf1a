/*
 * Both ends of the relay protocol meet here: the text request line is built and parsed, and
 * pictures travel as messages with an 8-byte head. On the frame program's side, Open connects,
 * checks the account behind the socket and sends the line. After that the caller either takes
 * whole messages with Next, or takes NextHead and then ReadSome until the announced length is used
 * up. Answer sends the acknowledging byte, and the caller decides when. A read or send that fails
 * part way leaves the byte stream out of step, so the connection is of no further use after it.
 */
#include "frameprograms/FrameRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/CaptureWindowMessages.h"
#include "platform/kernel/AbstractSocket.h"
#include "platform/kernel/Tick.h"

using platform::DWORD;

namespace {

// An address as the CGI variables give it: digits, hex letters, dots and colons.
bool IsConnectionAddress(const std::string& text) {
  // 45 characters is the longest text form of an IPv6 address, one with an IPv4 tail. The
  // character test also keeps spaces and newlines out, which would otherwise shift the fields of
  // the request line.
  if (text.empty() || text.size() > 45) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':'; });
}

}  // namespace

std::string FormatRelayRequest(const RelayRequest& r) {
  std::string line = r.mode == RelayMode::kStream ? "stream" : r.mode == RelayMode::kStill ? "still" : "gif";
  line += " " + std::to_string(r.device) + " " + std::to_string(r.video) + " " + std::to_string(r.tag);
  if (r.mode == RelayMode::kGif) line += " " + std::to_string(r.width) + " " + std::to_string(r.height);
  // The tail is written whole or not at all: ParseRelayRequest rejects the entire request when one
  // of its four fields is bad, while a request without the tail is still valid.
  if (IsConnectionAddress(r.serverAddress) && IsConnectionAddress(r.remoteAddress) && r.serverPort > 0 && r.remotePort > 0) {
    line += " via " + r.serverAddress + " " + std::to_string(r.serverPort) + " " + r.remoteAddress + " " +
            std::to_string(r.remotePort);
  }
  return line + "\n";
}

bool ParseRelayRequest(const std::string& line, RelayRequest& r) {
  // The closing newline shows that the line arrived complete; without it a cut-off tag such as 167
  // for 16777343 would pass as a number.
  if (line.size() > kRelayMaxRequest || line.empty() || line.back() != '\n') return false;
  std::istringstream in(line.substr(0, line.size() - 1));
  std::string mode;
  long long device = 0, video = 0, tag = 0, width = 0, height = 0;
  if (!(in >> mode >> device >> video >> tag)) return false;
  if (mode == "stream") {
    r.mode = RelayMode::kStream;
  } else if (mode == "still") {
    r.mode = RelayMode::kStill;
  } else if (mode == "gif") {
    r.mode = RelayMode::kGif;
    // The sizes are checked while still long long, so the later casts to int cannot change them.
    if (!(in >> width >> height) || width < 1 || height < 1 || width > 2048 || height > 2048) return false;
  } else {
    return false;
  }
  std::string rest;
  // Nothing left to read means no tail, which is valid. Otherwise the tail must have exactly its
  // four fields, and reading into `more` has to fail.
  if (in >> rest) {
    long long serverPort = 0, remotePort = 0;
    std::string server, remote, more;
    if (rest != "via" || !(in >> server >> serverPort >> remote >> remotePort) || (in >> more) ||
        !IsConnectionAddress(server) || !IsConnectionAddress(remote) || serverPort < 1 || serverPort > 65535 ||
        remotePort < 1 || remotePort > 65535) {
      return false;
    }
    r.serverAddress = server;
    r.remoteAddress = remote;
    r.serverPort = static_cast<int>(serverPort);
    r.remotePort = static_cast<int>(remotePort);
  }
  // Ranges are tested before the narrowing casts, so a tag of 4294967296 is refused rather than
  // turned into 0. The mode and the addresses may already be stored by now, so r has meaning only
  // when the result is true.
  if (device < -1 || device > 255 || video < 0 || video > 255 || tag < 0 || tag > 0xFFFFFFFFLL) return false;
  r.device = static_cast<int>(device);
  r.video = static_cast<int>(video);
  r.tag = static_cast<DWORD>(tag);
  r.width = static_cast<int>(width);
  r.height = static_cast<int>(height);
  return true;
}

DWORD ViewerTagOfAddress(const std::string& remoteAddress) {
  std::string text = remoteAddress;
  if (text == "::1") text = "127.0.0.1";
  if (text.rfind("::ffff:", 0) == 0 || text.rfind("::FFFF:", 0) == 0) text = text.substr(7);
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return 0;
  DWORD tag = 0;
  std::memcpy(&tag, &address.s_addr, sizeof tag);  // network order, as the address travels
  return IsViewerClientTag(tag) ? tag : 0;
}

std::string FrameRelayName(long serverPid) { return "tamrel-frames-" + std::to_string(serverPid); }

namespace {

// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end the
// process. Size 0 succeeds without a call.
bool SendAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A peer that closes mid-way gives 0 from recv and so false, as does the receive timeout set in
// Open. The bytes already taken are not put back.
bool ReceiveAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> RelayMessageHead(char kind, std::size_t size) {
  std::vector<std::uint8_t> head = {static_cast<std::uint8_t>(kind), 0, 0, 0, 0, 0, 0, 0};
  const auto length = static_cast<std::uint32_t>(size);
  // Shifting fixes the byte order whatever the machine's own: 70000 is 0x00011170 and goes out as
  // 70 11 01 00.
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  return head;
}

// The head and the picture in one call, so that the frame program wakes once for the message
// rather than once for its head and again for the bytes.
bool SendRelayMessage(int fd, char kind, const std::vector<std::uint8_t>& bytes) {
  const std::vector<std::uint8_t> headBytes = RelayMessageHead(kind, bytes.size());
  std::uint8_t head[8];
  std::memcpy(head, headBytes.data(), sizeof head);
  // iovec has no const form; sendmsg only reads the buffers, so the cast is harmless to the
  // picture.
  iovec pieces[2] = {{head, sizeof head}, {const_cast<std::uint8_t*>(bytes.data()), bytes.size()}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  ssize_t n = 0;
  do {
    n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  const auto sent = static_cast<std::size_t>(n);
  // What a full socket did not take goes as the rest of its piece.
  if (sent < sizeof head) return SendAll(fd, head + sent, sizeof head - sent) && SendAll(fd, bytes.data(), bytes.size());
  // With a 100-byte picture and 50 bytes sent, 8 were the head and 42 the picture, so 58 remain.
  // When everything went, the rest is 0 and SendAll returns true at once.
  return SendAll(fd, bytes.data() + (sent - sizeof head), bytes.size() - (sent - sizeof head));
}

// ---- the frame programs' side ----

namespace {

// An abstract socket name can be bound by anyone first: the relay counts only when it runs as
// the account the web server named, the one that started it.
bool RelayIsOurs(int fd, unsigned relayUid) {
  // The kernel supplies these credentials, so the process at the other end cannot choose them.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  return static_cast<unsigned>(peer.uid) == relayUid;
}

}  // namespace

unsigned ExpectedRelayUid() {
  const char* text = std::getenv(kFrameRelayUidVariable);
  // strtoul skips blanks and accepts a sign, so "-1" would wrap to a huge number; requiring a
  // leading digit rules that out.
  if (text && *text >= '0' && *text <= '9') {
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(text, &end, 10);
    // 4294967295 is (uid_t)-1, which stands for no account. Overflow, trailing text or that value
    // falls through to the effective uid.
    if (errno == 0 && end && *end == '\0' && uid < 0xFFFFFFFFul) return static_cast<unsigned>(uid);
  }
  return static_cast<unsigned>(::geteuid());
}

bool CRelayConnection::Open(const std::string& name, const RelayRequest& request) {
  return Open(name, request, ExpectedRelayUid());
}

CRelayConnection::~CRelayConnection() { Close(); }

void CRelayConnection::Close() {
  if (m_fd >= 0) ::close(m_fd);
  // Resetting the descriptor makes a second Close harmless; the number might by then belong to
  // another open file.
  m_fd = -1;
}

bool CRelayConnection::Open(const std::string& name, const RelayRequest& request, unsigned relayUid) {
  // Reopening drops the earlier connection first, so its descriptor does not leak.
  Close();
  if (name.empty()) return false;
  m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  // The relay sends a picture at least every few seconds; one that stops sending for this long
  // is hung, and the viewer's program ends rather than wait on it for ever.
  const timeval patience{30, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  socklen_t length = 0;
  const sockaddr_un address = platform::AbstractSocketAddress(name, length);
  const std::string line = FormatRelayRequest(request);
  // The order matters: the account is checked before the line goes out, so a foreign listener
  // learns neither the tag nor the viewer's address.
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || !RelayIsOurs(m_fd, relayUid) ||
      !SendAll(m_fd, line.data(), line.size())) {
    Close();
    return false;
  }
  return true;
}

bool CRelayConnection::NextHead(char& kind, std::uint32_t& length) {
  std::uint8_t head[8];
  if (m_fd < 0 || !ReceiveAll(m_fd, head, sizeof head)) return false;
  length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(head[4 + i]) << (8 * i);
  // The limit is applied before Next sizes its buffer from the length. After a refusal the body is
  // still unread, so another NextHead would take picture bytes for a head.
  if (length > kRelayMaxPicture) return false;
  kind = static_cast<char>(head[0]);
  return true;
}

// Message ends are unknown here: `size` must not exceed what is left of the length from NextHead,
// or the next message's head is read as picture bytes.
bool CRelayConnection::ReadSome(std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (m_fd < 0 || size == 0) return false;
  for (;;) {
    const ssize_t n = ::recv(m_fd, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got = static_cast<std::size_t>(n);
    return true;
  }
}

bool CRelayConnection::Answer() {
  const char answer = kRelayPartWritten;
  return m_fd >= 0 && SendAll(m_fd, &answer, 1);
}

bool CRelayConnection::Next(char& kind, std::vector<std::uint8_t>& bytes) {
  std::uint32_t length = 0;
  if (!NextHead(kind, length)) return false;
  // A length of 0 gives an empty vector and true. No answer byte is sent from here; on a stream
  // the caller calls Answer after writing the part out.
  bytes.resize(length);
  return ReceiveAll(m_fd, bytes.data(), length);
}

