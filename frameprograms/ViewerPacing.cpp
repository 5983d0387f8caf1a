#include "frameprograms/ViewerPacing.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "frameprograms/FrameClient.h"
#include "frameprograms/FramePrograms.h"
#include "frameprograms/InputFanout.h"
#include "frameprograms/Pictures.h"
#include "frameprograms/ViewerConnection.h"
#include "platform/kernel/Tick.h"

using platform::DWORD;

DWORD PaceNowMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

int RequestKbps(std::size_t pictureBytes, int periodMs) {
  const double bits = static_cast<double>(pictureBytes + kPartOverheadBytes) * 8.0 * 1.25;
  return static_cast<int>(std::clamp(std::ceil(bits / std::max(periodMs, 1)), 1.0, 1e9));
}

CViewerPacer::CViewerPacer(int shareKbps, int minIntervalMs, DWORD now)
    : m_shareKbps(std::max(shareKbps, 1)), m_minIntervalMs(minIntervalMs), m_last(now) {}

void CViewerPacer::SetShare(int shareKbps, DWORD now) {
  Refill(now);
  m_shareKbps = std::max(shareKbps, 1);
  m_tokens = std::min(m_tokens, Burst());
}

void CViewerPacer::Refill(DWORD now) {
  const auto elapsed = static_cast<double>(platform::TickDiff(now, m_last));
  m_last = now;
  m_tokens = std::min(m_tokens + elapsed * Rate(), Burst());
}

std::size_t CViewerPacer::Chunk() const {
  // A tenth of a second's bytes: the five-second windows stay within a few per cent.
  return static_cast<std::size_t>(std::clamp(Rate() * 100, 16.0, 16384.0));
}

int CViewerPacer::PictureWait(DWORD now) {
  Refill(now);
  int wait = m_tokens >= 0 ? 0 : static_cast<int>(std::ceil(-m_tokens / Rate()));
  if (m_started) {
    const int since = static_cast<int>(platform::TickDiff(now, m_lastStart));
    wait = std::max(wait, m_minIntervalMs - since);
  }
  return std::max(wait, 0);
}

void CViewerPacer::StartPicture(DWORD now) {
  m_started = true;
  m_lastStart = now;
}

std::size_t CViewerPacer::Allowance(std::size_t left, DWORD now) {
  Refill(now);
  if (m_tokens <= 0) return 0;
  // What the bucket holds goes at once (a whole picture, where the share pays for it: one
  // wake of the frame program and the web server per picture); beyond it, a chunk.
  return std::min(left, std::max(Chunk(), static_cast<std::size_t>(m_tokens)));
}

int CViewerPacer::ChunkWait(DWORD now) {
  Refill(now);
  if (m_tokens > 0) return 0;
  return std::max(1, static_cast<int>(std::ceil((1 - m_tokens) / Rate())));
}

namespace {

// With TAMREL_FRAME_RELAY_TRACE set, why a viewer got a stand-in picture, on standard error.
template <typename... Args>
void Trace(const char* format, Args... args) {
  static const bool on = std::getenv("TAMREL_FRAME_RELAY_TRACE") != nullptr;
  if (!on) return;
  std::fprintf(stderr, "tmframes: ");
  std::fprintf(stderr, format, args...);
  std::fprintf(stderr, "\n");
}

const std::vector<std::uint8_t>& NoPictureJpeg() {
  static const std::vector<std::uint8_t> none = EncodeFrameJpeg(NoPictureFrame());
  return none;
}
const std::vector<std::uint8_t>& BusyJpeg() {
  static const std::vector<std::uint8_t> busy = EncodeFrameJpeg(BusyFrame());
  return busy;
}

void StandIn(int fd, const RelayRequest& request, bool busy) {
  if (request.mode == RelayMode::kGif) {
    SendRelayMessage(fd, 'G', EncodeFrameGif(busy ? BusyFrame() : NoPictureFrame(), request.width, request.height));
  } else {
    SendRelayMessage(fd, 'S', busy ? BusyJpeg() : NoPictureJpeg());
  }
}

enum class Wake { kTimeout, kAnswer, kGone };

// A viewer's own connection is looked at this often; a closed one is seen within twice that.
constexpr DWORD kLookEveryMs = 200;
constexpr DWORD kClosedViewerSeenMs = 2 * kLookEveryMs + 300;

// Waits up to `ms` for the frame program: its answer to a part, or its end.
Wake WaitViewer(int fd, int ms, short events = POLLIN) {
  pollfd p{fd, static_cast<short>(events | POLLIN | POLLRDHUP), 0};
  if (::poll(&p, 1, std::max(ms, 0)) <= 0 || RelayStopAsked()) return RelayStopAsked() ? Wake::kGone : Wake::kTimeout;
  if (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) return Wake::kGone;
  if (p.revents & POLLIN) {
    char answers[64];
    const ssize_t n = ::recv(fd, answers, sizeof answers, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return Wake::kGone;
    return n > 0 ? Wake::kAnswer : Wake::kTimeout;
  }
  return Wake::kTimeout;
}

// What the viewer's own connection takes, looked at a few times a second: a viewer that took
// nothing for kIdleViewerMs while bytes waited for it, or whose connection closed, is gone.
class CViewerWatch {
 public:
  explicit CViewerWatch(const RelayRequest& request) {
    m_connection.Set(request.serverAddress, request.serverPort, request.remoteAddress, request.remotePort);
  }
  // True once the connection was found: the watch, not the frame program's answers, then says
  // whether the viewer reads.
  bool Known() const { return m_found; }
  bool Gone(DWORD now) {
    Look(now);
    return m_gone;
  }
  // Bytes waiting in the web server's socket for the viewer.
  std::uint32_t Waiting(DWORD now) {
    Look(now);
    return m_state.waiting;
  }
  // Bytes the viewer took since the last call.
  std::uint64_t TakeTaken() {
    const std::uint64_t taken = m_state.taken - m_counted;
    m_counted = m_state.taken;
    return taken;
  }

 private:
  void Look(DWORD now) {
    if (!m_connection.IsSet() || m_gone || (m_looked && !platform::TickElapsed(now, m_lastLook, kLookEveryMs))) return;
    m_looked = true;
    m_lastLook = now;
    ViewerConnectionState state;
    if (!m_connection.Read(state)) {
      // Found before and gone now: the viewer closed its connection.
      if (m_found) {
        Trace("a viewer's connection closed");
        m_gone = true;
      }
      return;
    }
    if (!m_found || state.taken != m_state.taken || state.waiting == 0) m_progress = now;
    if (!m_found) m_counted = state.taken;
    m_found = true;
    m_state = state;
    if (platform::TickElapsed(now, m_progress, kIdleViewerMs)) {
      Trace("a viewer took nothing for %u ms: dropped", kIdleViewerMs);
      m_gone = true;
    }
  }

  CViewerConnection m_connection;
  ViewerConnectionState m_state;
  std::uint64_t m_counted = 0;
  DWORD m_lastLook = 0;
  DWORD m_progress = 0;
  bool m_looked = false;
  bool m_found = false;
  bool m_gone = false;
};

// Sends a whole message, waiting as the frame program reads; false when it went, or took
// nothing for kIdleViewerMs.
bool SendPaced(int fd, char kind, const std::vector<std::uint8_t>& bytes, CViewerPacer* pacer, CViewerWatch& watch) {
  const std::vector<std::uint8_t> head = RelayMessageHead(kind, bytes.size());
  std::size_t done = 0;
  const std::size_t total = head.size() + bytes.size();
  DWORD progress = PaceNowMs();
  if (pacer) pacer->Sent(kPartOverheadBytes);
  while (done < total) {
    const DWORD now = PaceNowMs();
    std::size_t allowed = total - done;
    if (pacer) {
      allowed = pacer->Allowance(allowed, now);
      if (allowed == 0) {
        if (WaitViewer(fd, std::min(pacer->ChunkWait(now), 250)) == Wake::kGone) return false;
        progress = PaceNowMs();  // waiting for the share is no silence of the viewer's
        continue;
      }
    }
    // The head and what may go of the bytes in one call, so that the frame program wakes once.
    iovec pieces[2];
    int count = 0;
    std::size_t room = allowed;
    if (done < head.size()) {
      const std::size_t piece = std::min(room, head.size() - done);
      pieces[count++] = {const_cast<std::uint8_t*>(head.data() + done), piece};
      room -= piece;
    }
    const std::size_t bodyDone = done > head.size() ? done - head.size() : 0;
    if (room > 0 && bodyDone < bytes.size()) {
      pieces[count++] = {const_cast<std::uint8_t*>(bytes.data() + bodyDone), std::min(room, bytes.size() - bodyDone)};
    }
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      if (pacer) pacer->Sent(static_cast<std::size_t>(n));
      progress = now;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (watch.Gone(now)) return false;
    if (!watch.Known() && platform::TickElapsed(now, progress, kIdleViewerMs)) {
      Trace("a viewer took nothing for %u ms: dropped", kIdleViewerMs);
      return false;
    }
    if (WaitViewer(fd, 250, POLLOUT) == Wake::kGone) return false;
  }
  return true;
}

// Waits for the frame program's answer to the part just sent; false when it went or did not
// answer within kIdleViewerMs.
bool AwaitAnswer(int fd, CViewerWatch& watch) {
  const DWORD start = PaceNowMs();
  for (;;) {
    const Wake wake = WaitViewer(fd, 200);
    if (wake == Wake::kAnswer) return true;
    if (wake == Wake::kGone || watch.Gone(PaceNowMs())) return false;
    if (!watch.Known() && platform::TickElapsed(PaceNowMs(), start, kIdleViewerMs)) {
      Trace("a viewer answered nothing for %u ms: dropped", kIdleViewerMs);
      return false;
    }
  }
}

// One viewer admitted to a fan-out: registered, joined, and left again when this goes.
class CAdmittedViewer {
 public:
  CAdmittedViewer(std::shared_ptr<CInputFanout> fanout, DWORD tag, CViewerRegistration::Outcome& outcome)
      : m_fanout(std::move(fanout)) {
    const WebcastSettings settings = m_fanout->Settings();
    m_request = RequestKbps(m_fanout->PictureBytes() ? m_fanout->PictureBytes() : 16384, settings.periodMs);
    outcome = m_registration.Open(m_fanout->Window(), m_fanout->Device(), m_fanout->Video(), tag, m_request);
    if (outcome != CViewerRegistration::Outcome::kReady) return;
    m_viewer = std::make_shared<FanoutViewer>();
    m_viewer->clientId = m_registration.ClientId();
    m_fanout->Join(m_viewer);
  }
  ~CAdmittedViewer() {
    if (m_viewer) m_fanout->Leave(m_viewer);
    m_registration.Close(m_viewer && m_viewer->dropped);
  }
  CInputFanout& Fanout() { return *m_fanout; }
  FanoutViewer& Viewer() { return *m_viewer; }
  CViewerRegistration& Registration() { return m_registration; }
  int& Request() { return m_request; }
  bool Lost() const { return m_fanout->Ended() || m_viewer->dropped; }

 private:
  std::shared_ptr<CInputFanout> m_fanout;
  CViewerRegistration m_registration;
  std::shared_ptr<FanoutViewer> m_viewer;
  int m_request = 1;
};

// The first picture of a new viewer: a fresh one while one may come in time; null when none
// came at all or the viewer went.
std::shared_ptr<const RelayPicture> FirstPicture(int fd, CAdmittedViewer& admitted) {
  const DWORD start = PaceNowMs();
  // The fan-out's newest picture may be one its other viewers left long ago (they stalled, or
  // there were none): a stale one is passed over for the next the fan-out makes.
  std::uint64_t seen = 0;
  for (;;) {
    auto picture = admitted.Fanout().WaitNewer(seen, 50);
    if (admitted.Lost()) return nullptr;
    if (picture && IsFreshFrame(platform::GetTickCount(), picture->stamp)) return picture;
    if (picture) seen = picture->serial;
    if (platform::TickElapsed(PaceNowMs(), start, kFirstFrameWaitMs)) return picture;
    if (WaitViewer(fd, 0) == Wake::kGone) return nullptr;
  }
}

void Stream(int fd, CAdmittedViewer& admitted, std::shared_ptr<const RelayPicture> picture, CViewerWatch& watch) {
  CInputFanout& fanout = admitted.Fanout();
  WebcastSettings settings = fanout.Settings();
  DWORD now = PaceNowMs();
  const DWORD began = now;
  int share = 1;
  admitted.Registration().Update(admitted.Request(), 0, settings.budgetKbps, share);
  CViewerPacer pacer(share, settings.periodMs, now);
  DWORD lastUpdate = now;
  std::uint64_t windowBytes = 0;
  int measured = 0;
  // The frame program answers each part once it wrote it out. The answer is taken when it is
  // there, and waited for only before the next part: a viewer that keeps up wakes once a
  // picture, when the picture comes.
  bool answerOwed = false;
  const auto waitViewer = [&](int ms, short events = POLLIN) {
    const Wake wake = WaitViewer(fd, ms, events);
    if (wake == Wake::kAnswer) answerOwed = false;
    return wake;
  };
  for (;;) {
    // The newest picture when the pacing lets one go; the last again as a sign of life when the
    // camera sends nothing new.
    if (answerOwed && !AwaitAnswer(fd, watch)) return;
    pacer.StartPicture(now);
    if (!SendPaced(fd, 'J', picture->jpeg, &pacer, watch)) return;
    answerOwed = true;
    windowBytes += picture->jpeg.size() + kPartOverheadBytes;
    const DWORD sentAt = PaceNowMs();
    const std::uint64_t sent = picture->serial;
    for (;;) {
      now = PaceNowMs();
      if (admitted.Lost()) {
        Trace("device %d input %d: the viewer was dropped or the input ended", fanout.Device(), fanout.Video());
        SendRelayMessage(fd, 'S', NoPictureJpeg());
        return;
      }
      if (settings.maxViewingMinutes > 0 &&
          platform::TickElapsed(now, began, static_cast<DWORD>(settings.maxViewingMinutes) * 60000u)) {
        return;
      }
      if (platform::TickElapsed(now, lastUpdate, 1000)) {
        settings = fanout.Settings();
        const DWORD elapsed = std::max<DWORD>(platform::TickDiff(now, lastUpdate), 1);
        // What the viewer's connection took, where it is seen; else what went to it.
        const std::uint64_t taken = watch.Known() ? watch.TakeTaken() : windowBytes;
        measured = static_cast<int>(std::min<std::uint64_t>(taken * 8 / elapsed, 1u << 30));
        windowBytes = 0;
        lastUpdate = now;
        admitted.Request() = RequestKbps(fanout.PictureBytes(), settings.periodMs);
        if (!admitted.Registration().Update(admitted.Request(), measured, settings.budgetKbps, share)) return;
        pacer.SetShare(share, now);
        pacer.SetMinInterval(settings.periodMs);
      }
      if (watch.Gone(now)) return;
      if (waitViewer(0) == Wake::kGone) return;
      // No new picture while the web server still holds bytes of the last ones for the viewer:
      // what it sends is the newest when the viewer can take it, not stale in a buffer.
      const auto held = static_cast<double>(watch.Waiting(now));
      if (held > std::max(16384.0, pacer.ShareKbps() / 8.0 * 200)) {
        if (waitViewer(50) == Wake::kGone) return;
        continue;
      }
      // A new picture first, then what the pacing asks: at the camera's rate the picture comes
      // when its interval is over, and the viewer wakes once for both.
      auto newest = fanout.WaitNewer(sent, 100);
      const int wait = pacer.PictureWait(PaceNowMs());
      const bool fresh = newest && newest->serial > sent;
      if (!fresh && !platform::TickElapsed(PaceNowMs(), sentAt, kStreamRepeatMs)) continue;
      if (wait > 0) {
        if (waitViewer(std::min(wait, 100)) == Wake::kGone) return;
        continue;
      }
      if (fresh) picture = std::move(newest);
      break;
    }
    now = PaceNowMs();
  }
}

// A stream viewer with no free place: the busy picture, repeated as a sign of life, until a
// place frees (the stream then goes on with the camera) or the viewer leaves.
std::unique_ptr<CAdmittedViewer> WaitForPlace(int fd, const RelayRequest& request, std::shared_ptr<CInputFanout> fanout,
                                              CViewerWatch& watch) {
  constexpr DWORD kAskAgainMs = 1000;
  constexpr DWORD kBusyRepeatMs = 4000;
  DWORD shown = 0;
  bool first = true;
  for (;;) {
    const DWORD now = PaceNowMs();
    if (first || platform::TickElapsed(now, shown, kBusyRepeatMs)) {
      if (!SendPaced(fd, 'B', BusyJpeg(), nullptr, watch) || !AwaitAnswer(fd, watch)) return nullptr;
      shown = PaceNowMs();
      first = false;
    }
    if (WaitViewer(fd, static_cast<int>(kAskAgainMs)) == Wake::kGone) return nullptr;
    if (!fanout || fanout->Ended()) fanout = CInputFanout::Of(request.device, request.video);
    if (!fanout || fanout->Ended()) {
      SendRelayMessage(fd, 'S', NoPictureJpeg());
      return nullptr;
    }
    CViewerRegistration::Outcome outcome = CViewerRegistration::Outcome::kBusy;
    auto admitted = std::make_unique<CAdmittedViewer>(fanout, request.tag, outcome);
    if (outcome == CViewerRegistration::Outcome::kReady) return admitted;
    if (outcome != CViewerRegistration::Outcome::kBusy) {
      SendRelayMessage(fd, 'S', NoPictureJpeg());
      return nullptr;
    }
  }
}

}  // namespace

void ServeBusy(int fd, const RelayRequest& request) { StandIn(fd, request, true); }

void ServeViewer(int fd, const RelayRequest& request) {
  if (!IsViewerClientTag(request.tag)) {
    StandIn(fd, request, false);
    return;
  }
  std::shared_ptr<CInputFanout> fanout = CInputFanout::Of(request.device, request.video);
  if (!fanout || fanout->Ended()) {
    Trace("device %d input %d: no capture window or input", request.device, request.video);
    StandIn(fd, request, false);
    return;
  }
  CViewerWatch watch(request);
  CViewerRegistration::Outcome outcome = CViewerRegistration::Outcome::kNoSource;
  auto admitted = std::make_unique<CAdmittedViewer>(fanout, request.tag, outcome);
  // A page that changes or reloads closes its old picture as the new one asks: the old viewer's
  // place frees within the moment its closed connection is seen, so a new viewer told busy
  // asks again for that long before it is shown the busy picture.
  for (const DWORD asked = PaceNowMs(); outcome == CViewerRegistration::Outcome::kBusy &&
                                        !platform::TickElapsed(PaceNowMs(), asked, kClosedViewerSeenMs);) {
    admitted.reset();
    if (WaitViewer(fd, 50) == Wake::kGone) return;
    admitted = std::make_unique<CAdmittedViewer>(fanout, request.tag, outcome);
  }
  if (outcome == CViewerRegistration::Outcome::kBusy && request.mode == RelayMode::kStream) {
    admitted.reset();
    admitted = WaitForPlace(fd, request, fanout, watch);
    if (!admitted) return;
  } else if (outcome != CViewerRegistration::Outcome::kReady) {
    Trace("device %d input %d: outcome %d", request.device, request.video, static_cast<int>(outcome));
    StandIn(fd, request, outcome == CViewerRegistration::Outcome::kBusy);
    return;
  }
  std::shared_ptr<const RelayPicture> picture = FirstPicture(fd, *admitted);
  if (!picture) {
    Trace("device %d input %d: no first frame", request.device, request.video);
    StandIn(fd, request, false);
    return;
  }
  if (request.mode == RelayMode::kStream) {
    Stream(fd, *admitted, std::move(picture), watch);
  } else if (request.mode == RelayMode::kGif) {
    const auto frame = admitted->Fanout().NewestFrame();
    SendRelayMessage(fd, 'G', frame ? EncodeFrameGif(*frame, request.width, request.height) : std::vector<std::uint8_t>{});
  } else {
    SendRelayMessage(fd, 'J', picture->jpeg);
  }
}
