#include "frameprograms/FramePrograms.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "frameprograms/FrameClient.h"
#include "frameprograms/FrameQuery.h"
#include "frameprograms/HttpAnswer.h"
#include "frameprograms/Pictures.h"
#include "platform/kernel/Tick.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

// SIGTERM (the web server ends a program on shutdown or time-out) and SIGHUP end the stream
// through the normal path, which leaves the capture window and the slot; SIGPIPE is ignored
// so that a viewer who left shows as a failed write.
void InstallSignals() {
  IgnoreBrokenPipe();
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void SleepMs(long ms) {
  if (ms <= 0) return;
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  ::nanosleep(&pause, nullptr);  // a stop signal cuts it short
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int BadQuery(int out, FrameQueryError error) {
  const std::string text = std::string("400 Bad Request: ") +
                           (error == FrameQueryError::kNone ? "the query names no picture" : FrameQueryErrorText(error)) +
                           "\n";
  WriteHttpAnswer(out, 400, "text/plain", text);
  return 0;
}

// The picture that stands for the input when no frame can be had.
ViewerFrame StandInFrame(CFrameClient::Outcome outcome) {
  return outcome == CFrameClient::Outcome::kBusy ? BusyFrame() : NoPictureFrame();
}

// Waits for the first frame of a new registration; false when none came in time.
bool FirstFrame(CFrameClient& client, ViewerFrame& frame) {
  const platform::DWORD start = platform::GetTickCount();
  for (long pause = 10; !g_stop; pause = std::min(pause * 2, 200L)) {
    const CFrameClient::FrameResult result = client.NextFrame(frame);
    if (result == CFrameClient::FrameResult::kFrame) return true;
    if (result == CFrameClient::FrameResult::kGone) return false;
    if (platform::TickElapsed(platform::GetTickCount(), start, kFirstFrameWaitMs)) return false;
    SleepMs(pause);
  }
  return false;
}

struct Request {
  FrameQuery query;
  FrameQueryForm form = FrameQueryForm::kInvalid;
  FrameQueryError error = FrameQueryError::kNone;
};

Request ReadRequest() {
  Request r;
  r.error = ParseFrameQuery(Env("QUERY_STRING"), r.query);
  if (r.error == FrameQueryError::kNone) r.form = ClassifyFrameQuery(r.query);
  return r;
}

// The picture of a one-picture answer: the input's frame, or the stand-in.
ViewerFrame OnePicture(const FrameQuery& query) {
  CFrameClient client;
  const CFrameClient::Outcome outcome = client.Open(query.device, query.video, ViewerTagOfAddress(Env("REMOTE_ADDR")));
  if (outcome != CFrameClient::Outcome::kReady) return StandInFrame(outcome);
  ViewerFrame frame;
  if (!FirstFrame(client, frame)) frame = NoPictureFrame();
  client.Close();
  return frame;
}

bool SendJpeg(CServerPushWriter& push, const std::vector<std::uint8_t>& jpeg) {
  return !jpeg.empty() && push.WritePart("image/jpeg", jpeg);
}

// The live stream of one viewer, until the viewer leaves, the capture program stops serving it,
// or a stop signal.
void Stream(int out, const FrameQuery& query) {
  CServerPushWriter push(out);
  CFrameClient client;
  const CFrameClient::Outcome outcome = client.Open(query.device, query.video, ViewerTagOfAddress(Env("REMOTE_ADDR")));
  if (!push.WriteHead()) return;
  if (outcome != CFrameClient::Outcome::kReady) {
    // One stand-in picture; the stream then ends, so the viewer's browser shows it and stops.
    SendJpeg(push, EncodeFrameJpeg(StandInFrame(outcome)));
    return;
  }
  ViewerFrame frame;
  std::vector<std::uint8_t> jpeg;
  if (!FirstFrame(client, frame)) {
    SendJpeg(push, EncodeFrameJpeg(NoPictureFrame()));
    return;
  }
  const long minIntervalMs = 1000 / kStreamMaxFramesPerSecond;
  platform::DWORD lastSent = 0;
  while (!g_stop) {
    jpeg = EncodeFrameJpeg(frame);
    if (!SendJpeg(push, jpeg)) break;
    lastSent = platform::GetTickCount();
    client.ReportSent(jpeg.size() + 96);
    // The next frame no sooner than the frame rate allows and the granted bandwidth pays for
    // (kbit/s are bits per millisecond).
    long wait = minIntervalMs;
    if (client.Granted() > 0) wait = std::max(wait, static_cast<long>(jpeg.size() * 8 / static_cast<std::size_t>(client.Granted())));
    SleepMs(wait);
    // A frame that stays the same past kStreamRepeatMs is sent again: it keeps the connection
    // alive and finds a viewer who left.
    for (long pause = 5; !g_stop; pause = std::min(pause * 2, 40L)) {
      const CFrameClient::FrameResult result = client.NextFrame(frame);
      if (result == CFrameClient::FrameResult::kGone) {
        client.Close();
        return;
      }
      if (result == CFrameClient::FrameResult::kFrame) break;
      if (platform::TickElapsed(platform::GetTickCount(), lastSent, kStreamRepeatMs)) break;
      client.ReportSent(0);
      SleepMs(pause);
    }
  }
  client.Close();
}

}  // namespace

int RunStillProgram(int out) {
  InstallSignals();
  const Request request = ReadRequest();
  if (request.form == FrameQueryForm::kStream) {
    Stream(out, request.query);
    return 0;
  }
  if (request.form != FrameQueryForm::kStill) return BadQuery(out, request.error);
  const std::vector<std::uint8_t> jpeg = EncodeFrameJpeg(OnePicture(request.query));
  if (jpeg.empty()) {
    WriteHttpAnswer(out, 500, "text/plain", "500 the picture could not be made\n");
    return 0;
  }
  WriteHttpAnswer(out, 200, "image/jpeg", jpeg);
  return 0;
}

int RunPictProgram(int out) {
  InstallSignals();
  const Request request = ReadRequest();
  if (request.form != FrameQueryForm::kPict) return BadQuery(out, request.error);
  const std::vector<std::uint8_t> gif = EncodeFrameGif(OnePicture(request.query), request.query.width, request.query.height);
  if (gif.empty()) {
    WriteHttpAnswer(out, 500, "text/plain", "500 the picture could not be made\n");
    return 0;
  }
  WriteHttpAnswer(out, 200, "image/gif", gif);
  return 0;
}
