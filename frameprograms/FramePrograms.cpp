#include "frameprograms/FramePrograms.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "frameprograms/FrameQuery.h"
#include "frameprograms/FrameRelay.h"
#include "frameprograms/HttpAnswer.h"
#include "frameprograms/Pictures.h"

namespace {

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

RelayRequest ToRelay(const FrameQuery& query, RelayMode mode) {
  RelayRequest r;
  r.mode = mode;
  r.device = query.device;
  r.video = query.video;
  r.tag = ViewerTagOfAddress(Env("REMOTE_ADDR"));
  r.width = query.width;
  r.height = query.height;
  r.serverAddress = Env("SERVER_ADDR");
  r.serverPort = std::atoi(Env("SERVER_PORT").c_str());
  r.remoteAddress = Env("REMOTE_ADDR");
  r.remotePort = std::atoi(Env("REMOTE_PORT").c_str());
  return r;
}

// One picture from the relay: the input's, or the stand-in it sent; without a relay, the
// no-picture image.
std::vector<std::uint8_t> OnePicture(const RelayRequest& request, bool gif) {
  CRelayConnection relay;
  char kind = 0;
  std::vector<std::uint8_t> bytes;
  if (relay.Open(Env(kFrameRelayVariable), request) && relay.Next(kind, bytes) && !bytes.empty()) {
    if (!gif || kind == 'G') return bytes;
  }
  // No relay at all: the GIF of the no-picture image is drawn here.
  if (gif) return EncodeFrameGif(NoPictureFrame(), request.width, request.height);
  return bytes.empty() ? EncodeFrameJpeg(NoPictureFrame()) : bytes;
}

int AnswerPicture(int out, std::string_view type, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) {
    WriteHttpAnswer(out, 500, "text/plain", "500 the picture could not be made\n");
  } else {
    WriteHttpAnswer(out, 200, type, bytes);
  }
  return 0;
}

// The live stream: every picture the relay sends becomes one part, written out as its bytes
// come, and answered once written; until either side ends.
void Stream(int out, const RelayRequest& request) {
  CServerPushWriter push(out);
  if (!push.WriteHead()) return;
  CRelayConnection relay;
  if (!relay.Open(Env(kFrameRelayVariable), request)) {
    push.WritePart("image/jpeg", EncodeFrameJpeg(NoPictureFrame()));
    return;
  }
  char kind = 0;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> buffer(65536);
  while (relay.NextHead(kind, length)) {
    if (!push.BeginPart("image/jpeg", length)) return;
    for (std::uint32_t left = length; left > 0;) {
      std::size_t got = 0;
      if (!relay.ReadSome(buffer.data(), std::min<std::size_t>(left, buffer.size()), got)) return;
      if (!push.WriteBody(std::span(buffer.data(), got))) return;
      left -= static_cast<std::uint32_t>(got);
    }
    if (!push.EndPart() || kind == 'S' || !relay.Answer()) break;
  }
  if (push.Parts() == 0) push.WritePart("image/jpeg", EncodeFrameJpeg(NoPictureFrame()));
}

}  // namespace

int RunStillProgram(int out) {
  // A viewer who left shows as a failed write; the relay sees the connection close and leaves
  // the capture window and the slot at once.
  IgnoreBrokenPipe();
  const Request request = ReadRequest();
  if (request.form == FrameQueryForm::kStream) {
    Stream(out, ToRelay(request.query, RelayMode::kStream));
    return 0;
  }
  if (request.form != FrameQueryForm::kStill) return BadQuery(out, request.error);
  return AnswerPicture(out, "image/jpeg", OnePicture(ToRelay(request.query, RelayMode::kStill), false));
}

int RunPictProgram(int out) {
  IgnoreBrokenPipe();
  const Request request = ReadRequest();
  if (request.form != FrameQueryForm::kPict) return BadQuery(out, request.error);
  return AnswerPicture(out, "image/gif", OnePicture(ToRelay(request.query, RelayMode::kGif), true));
}
