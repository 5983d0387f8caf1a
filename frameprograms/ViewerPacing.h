#pragma once
// The relay's side of one viewer: admission, its share and its pacing, its viewing time, and a
// reference to the newest picture of its input's fan-out (InputFanout.h).
//
// A viewer is held to its share of the budget from its first picture (the main program's grant,
// or before that the share its share-out will give). Pictures go byte-paced (CViewerPacer, a
// token bucket at the share): a picture is begun only when the bucket has paid for the one
// before and the source's rate allows, and it is always the newest picture then; a big picture
// trickles out at the share, so bytes keep flowing and the web server never sees the stream
// silent. A viewer whose share pays for few pictures gets fewer pictures, each new.
//
// The frame program answers every part with one byte once it wrote the part out; a viewer
// whose connection took nothing for kIdleViewerMs (no answer, nothing more accepted) is
// dropped, so its slot follows the real viewer. A viewer told "busy" on a live stream stays,
// is asked in again about once a second, and gets the camera once a place frees.

#include <cstddef>
#include <cstdint>

#include "frameprograms/FrameRelay.h"
#include "platform/base/Win32.h"

// The relay's pacing clock: milliseconds of the monotonic clock. Pacing and silences are
// measured on it, not on the suite's tick, which tests may hold still.
platform::DWORD PaceNowMs();

// A viewer whose connection takes nothing for this long has left.
inline constexpr platform::DWORD kIdleViewerMs = 10000;
// Bytes the frame program adds to each picture on its way to the viewer (the part's head).
inline constexpr std::size_t kPartOverheadBytes = 96;

// The bandwidth (kbit/s) a viewer asks for: what every picture at the source's rate needs, with
// a quarter more for pictures that grow; at least 1.
int RequestKbps(std::size_t pictureBytes, int periodMs);

// The byte pacing of one viewer at its share, on the caller's clock (ms ticks).
class CViewerPacer {
 public:
  CViewerPacer(int shareKbps, int minIntervalMs, platform::DWORD now);
  void SetShare(int shareKbps, platform::DWORD now);
  void SetMinInterval(int ms) { m_minIntervalMs = ms; }
  int ShareKbps() const { return m_shareKbps; }

  // Ms until the next picture may begin (0: now): the bucket has paid for the bytes before,
  // and the source's interval since the last picture began has passed.
  int PictureWait(platform::DWORD now);
  void StartPicture(platform::DWORD now);
  // Bytes of what is `left` of a picture that may go now; 0: wait ChunkWait ms.
  std::size_t Allowance(std::size_t left, platform::DWORD now);
  int ChunkWait(platform::DWORD now);
  // Bytes the viewer's connection took.
  void Sent(std::size_t bytes) { m_tokens -= static_cast<double>(bytes); }

 private:
  void Refill(platform::DWORD now);
  double Rate() const { return m_shareKbps / 8.0; }  // bytes per ms
  double Burst() const { return Rate() * 250; }
  std::size_t Chunk() const;

  int m_shareKbps = 1;
  int m_minIntervalMs = 66;
  double m_tokens = 0;
  platform::DWORD m_last = 0;
  platform::DWORD m_lastStart = 0;
  bool m_started = false;
};

// Serves one connection whose request was read: the viewer's whole life in the relay.
void ServeViewer(int fd, const RelayRequest& request);
// Answers a connection the relay has no place for: the busy picture, and the end.
void ServeBusy(int fd, const RelayRequest& request);
