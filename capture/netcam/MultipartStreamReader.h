#pragma once
// MultipartStreamReader: reads the frames of a network camera's multipart JPEG stream from the
// camera's HTTP response and decodes them.
//
// ReadNextFrame pulls the bytes that have arrived (at most kReadChunk at a time) into the
// scanner (MultipartScanner.h), cut at the separator's boundary key (MultipartPart.h) or, for a
// response that does not say how its parts open, at the first line of its body that begins
// with "--" (AttachLearning), until a part with a picture is there, then decodes the picture (unless told not to) and drops the
// part from the buffer, so that the bytes after it stay for the next call. Parts without a
// picture are passed over. The wait is bounded: when nothing arrives for the time-out (8000 ms)
// the call ends with Timeout, and when bytes arrive but no picture among them for as long, with
// NoPicture; the end of the stream or a broken transfer ends it with Ended at once. The caller
// treats all three as a dead stream and opens a new one; Found() tells what the stream held. A cancel check, when given, is asked between
// waits of at most kWaitSliceMs, so that the capture thread can quit during a long wait.
//
// One thread (the device's capture thread).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "capture/netcam/JpegFrame.h"
#include "capture/netcam/MultipartScanner.h"
#include "platform/inet/HttpRequest.h"

// Where the reader's bytes come from: a camera's HTTP response, or a script in tests.
class MultipartByteSource {
 public:
  virtual ~MultipartByteSource() = default;
  // As platform::HttpRequest::Read.
  virtual platform::HttpReadResult Read(char* buffer, std::size_t capacity, int timeoutMs) = 0;
};

// The body of an HTTP response as a byte source (not owned).
class HttpByteSource final : public MultipartByteSource {
 public:
  explicit HttpByteSource(platform::HttpRequest* request) : m_request(request) {}
  platform::HttpReadResult Read(char* buffer, std::size_t capacity, int timeoutMs) override {
    return m_request->Read(buffer, capacity, timeoutMs);
  }

 private:
  platform::HttpRequest* m_request;
};

enum class FrameReadResult {
  Frame,       // a frame was taken (and, when asked, decoded)
  Undecodable, // a frame was taken but gave no picture: not a baseline JPEG, too large, damaged
  Timeout,     // no data for the time-out
  NoPicture,   // data, but no part with a picture, for the time-out
  Ended,       // the stream ended or broke
  NoResponse,  // no source attached
  Cancelled,   // the cancel check said stop
};

// What one wait for a frame saw of the stream, for the capture program's log.
struct MultipartStreamFound {
  static constexpr std::size_t kSampleBytes = 48;
  std::size_t bytes = 0;             // bytes that arrived
  std::size_t partsWithoutPicture = 0;
  std::string sample;                // the first bytes of the stream or of a part without a picture
  bool partCutOff = false;           // a part had begun (its separator and bytes of it came) and none ended it
};

class MultipartStreamReader {
 public:
  static constexpr int kDefaultTimeoutMs = 8000;
  static constexpr std::size_t kReadChunk = 64 * 1024;
  static constexpr int kWaitSliceMs = 200;
  // Most bytes one DropArrived takes, so that a stream faster than the reader cannot hold it;
  // a quarter of a second of a fast camera's stream lies well below it.
  static constexpr std::size_t kMaxDropBytes = 256 * kReadChunk;
  // How far into a body the line that opens its parts is looked for.
  static constexpr std::size_t kMaxLearnBytes = 8192;

  explicit MultipartStreamReader(std::size_t maxBuffer = MultipartScanner::kDefaultMaxBuffer);

  // Points the reader at a response (not owned) with the separator and the time-out; the
  // buffered bytes are dropped. A null source detaches it.
  void Attach(MultipartByteSource* source, std::string_view separator, int timeoutMs = kDefaultTimeoutMs);
  // The same for a response that does not say how its parts open: the separator is the body's
  // first line that begins with "--" (MultipartBodySeparator), or `fallback` when the first
  // kMaxLearnBytes of the body hold none.
  void AttachLearning(MultipartByteSource* source, std::string_view fallback, int timeoutMs = kDefaultTimeoutMs);
  // The separator the stream is cut at; empty while it is still being learnt from the body.
  const std::string& Separator() const { return m_separator; }
  // Forgets the response and every buffered byte; keeps the decode buffer.
  void Reset();
  bool HasResponse() const { return m_source != nullptr; }

  // Asked between waits; true ends ReadNextFrame with Cancelled.
  void SetCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

  // Reads the next frame; with withoutDecoding it is only dropped.
  FrameReadResult ReadNextFrame(bool withoutDecoding);
  // Takes the bytes that have arrived without waiting for more and drops every whole part among
  // them but the newest, so that the next ReadNextFrame gives the newest frame the camera has
  // sent at once, or, when none has arrived whole, the one still arriving. Frame when a part
  // was dropped, Timeout when none was, Ended or NoResponse as ReadNextFrame.
  FrameReadResult DropArrived();

  // The last decoded picture: R,G,B rows top-down, each padded to 4 bytes.
  const std::uint8_t* DecodedData() const { return m_decode.bytes.data(); }
  const JpegFrameFormat& DecodedFormat() const { return m_format; }
  const MultipartScanner& Scanner() const { return m_scanner; }
  // The last call of ReadNextFrame: what arrived while it waited.
  const MultipartStreamFound& Found() const { return m_found; }
  int TimeoutMs() const { return m_timeoutMs; }

 private:
  FrameReadResult WaitForFrame();
  bool TakePicture();
  // One read of up to kReadChunk bytes into the scanner, or into the head while the separator
  // is being learnt; the bytes that came are noted in Found() when `note` is set.
  platform::HttpReadResult ReadSome(int timeoutMs, bool note);
  void NoteArrived(const std::uint8_t* bytes, std::size_t size);
  // Takes the separator from the head once it holds a whole line that begins with "--", or
  // the fallback once it is full; then the head goes to the scanner.
  void Learn();

  MultipartScanner m_scanner;
  MultipartByteSource* m_source = nullptr;
  int m_timeoutMs = kDefaultTimeoutMs;
  std::function<bool()> m_cancelled;
  JpegDecodeBuffer m_decode;
  JpegFrameFormat m_format;
  std::span<const std::uint8_t> m_picture;  // FrameReady: the picture within the scanner's frame
  MultipartStreamFound m_found;
  std::string m_separator;
  bool m_learning = false;
  std::string m_fallback;
  std::string m_head;  // while learning: the body so far
};
