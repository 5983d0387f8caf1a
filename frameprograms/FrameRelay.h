#pragma once
// The frame relay: the suite-side half of the frame programs.
//
// The web server runs its CGI programs as its own account (www-data when the suite runs as
// root) and with none of the suite's environment, while the capture windows, the frame channels
// and the two tables live in the suite's runtime folder, which is the suite account's alone.
// Rather than open that folder, tws starts `tmframes` beside Apache, as the suite's account, and
// tells the CGI programs (SetEnv for /cgi only) the name of its socket and the relay's account.
// A frame program sends one request line and reads pictures.
//
// The relay's parts, each in a file of its own:
//  - RelayServer.cpp, the socket server: accepts, checks the peer's account, reads the request
//    line and hands the viewer to a thread of its own (a small stack);
//  - InputFanout.h, the per-input fan-out: one per (device, input) with viewers, fetching the
//    input's frames once at the rate its fastest viewer needs and making each into the source's
//    picture once, shared by every viewer;
//  - ViewerPacing.h, the per-viewer side: the capture window's registration under the viewer's
//    address and the connection table's slot (FrameClient.h), the viewer-limit block, the share
//    and the byte pacing, the viewing time, and the newest picture.
//
// The socket is an abstract Unix socket ("\0" + name), so that it needs no folder anyone could
// reach; every connection's peer credentials are checked: only the suite's own account and the
// web server's are answered, every other account is closed at once. Over it a frame program can
// ask for the pictures of one input under one client tag, and nothing else. The frame programs
// in turn talk only to a relay of the account the web server names.
//
// Request (one line, at most kRelayMaxRequest bytes):
//   "stream D V TAG\n"  live pictures until either side ends
//   "still D V TAG\n"   one picture
//   "gif D V TAG W H\n" one picture as a W x H GIF
// Any of them may end in " via SADDR SPORT RADDR RPORT": the viewer's connection, the web
// server's end first. D -1 names no device (the lowest device that has input V), TAG is the client tag in decimal.
// Answer: messages of an 8-byte head {kind (1 byte), 3 bytes 0, length (u32 little-endian)}
// and that many bytes: kind 'J' a JPEG of the input, 'B' the busy picture of a stream that
// waits for a place (the stream goes on), 'S' a stand-in JPEG (the no-picture or busy picture;
// the relay then ends the connection), 'G' the GIF. The bytes of a 'J' may come slowly, at
// the viewer's share. On a stream the frame program answers each 'J' and 'B' with one byte
// ('A') once it wrote the part out to the web server: the relay's sign that the viewer's
// connection drains.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Win32.h"

inline constexpr std::size_t kRelayMaxRequest = 192;
inline constexpr std::uint32_t kRelayMaxPicture = 32u << 20;
// The environment variables through which the web server tells its CGI programs the socket name
// and the account of the relay it started (decimal uid).
inline constexpr char kFrameRelayVariable[] = "TAMREL_FRAME_RELAY";
inline constexpr char kFrameRelayUidVariable[] = "TAMREL_FRAME_RELAY_UID";

enum class RelayMode { kStream, kStill, kGif };

struct RelayRequest {
  RelayMode mode = RelayMode::kStill;
  int device = -1;
  int video = 0;
  platform::DWORD tag = 0;
  int width = 0;
  int height = 0;
  // The viewer's connection to the web server (its CGI variables), so that the relay can see
  // what the viewer takes; empty when not known.
  std::string serverAddress;
  int serverPort = 0;
  std::string remoteAddress;
  int remotePort = 0;
};

// The request line and its reading; false for anything malformed.
std::string FormatRelayRequest(const RelayRequest& request);
bool ParseRelayRequest(const std::string& line, RelayRequest& request);

// The client tag of a viewer's address as REMOTE_ADDR gives it: an IPv4 address in network
// order ("127.0.0.1" -> 0x0100007F), also inside an IPv4-mapped IPv6 address; "::1" counts as
// 127.0.0.1. 0 for anything else, or an address whose tag would not be a viewer's (a zero low
// word, as 0.0.x.y).
platform::DWORD ViewerTagOfAddress(const std::string& remoteAddress);

// The socket name the relay of a web server with this process id listens on.
std::string FrameRelayName(long serverPid);

// A frame stamped this long ago was in the channel before the viewer asked: the capture program
// answers a request at once with the channel's newest frame and grabs a new one after.
inline constexpr platform::DWORD kFreshFrameMs = 1000;

// True when a frame stamped `stamp` is fresh at `now`. The channel keeps its stamps rising, one
// past the last when two frames come within a millisecond, so a stamp may lie a little ahead of
// the clock: that frame is as new as can be, not one 49 days old.
constexpr bool IsFreshFrame(platform::DWORD now, platform::DWORD stamp) {
  return static_cast<std::int32_t>(now - stamp) < static_cast<std::int32_t>(kFreshFrameMs);
}

// The 8 bytes that begin a message of `size` bytes, and a whole message sent; false when the
// other side went.
std::vector<std::uint8_t> RelayMessageHead(char kind, std::size_t size);
bool SendRelayMessage(int fd, char kind, const std::vector<std::uint8_t>& bytes);
// The frame program's answer to a part it wrote out.
inline constexpr char kRelayPartWritten = 'A';

// ---- the frame programs' side ----
class CRelayConnection {
 public:
  CRelayConnection() = default;
  ~CRelayConnection();
  CRelayConnection(const CRelayConnection&) = delete;
  CRelayConnection& operator=(const CRelayConnection&) = delete;
  // Connects to the relay `name` and sends the request; false when there is no relay, or the
  // one listening runs as another account than `relayUid` (the web server's relay).
  bool Open(const std::string& name, const RelayRequest& request, unsigned relayUid);
  // The same with the relay's account the web server gave (TAMREL_FRAME_RELAY_UID); without
  // one, only a relay of this program's own account.
  bool Open(const std::string& name, const RelayRequest& request);
  // The next picture; false when the relay ended the connection or broke the protocol.
  bool Next(char& kind, std::vector<std::uint8_t>& bytes);
  // The next message's head, then its bytes as they come (up to `size`, at least one; false
  // when the relay ended), then the answer that the part was written out.
  bool NextHead(char& kind, std::uint32_t& length);
  bool ReadSome(std::uint8_t* buffer, std::size_t size, std::size_t& got);
  bool Answer();
  void Close();

 private:
  int m_fd = -1;
};

// ---- the relay's side (RelayServer.cpp) ----
// True once a stop signal came.
bool RelayStopAsked();
// Serves until a stop signal (SIGTERM, SIGINT, SIGHUP). `allowedUids` are the accounts answered
// besides the relay's own. Binds `name` itself, or with `listenFd` >= 0 serves that socket,
// already listening (the web server's program holds the name across the relay's restarts);
// `name` is then only for messages. Returns the program's exit code; 2 when the socket cannot
// be made.
int RunFrameRelay(const std::string& name, const std::vector<unsigned>& allowedUids, int listenFd = -1);

// The account the frame programs accept as their relay: TAMREL_FRAME_RELAY_UID when it is a
// decimal uid, else this program's own effective uid.
unsigned ExpectedRelayUid();
