#include "capture/netcam/MultipartStreamReader.h"

#include <algorithm>
#include <chrono>

#include "capture/netcam/MultipartPart.h"

MultipartStreamReader::MultipartStreamReader(std::size_t maxBuffer) : m_scanner(maxBuffer) {}

void MultipartStreamReader::Attach(MultipartByteSource* source, std::string_view separator, int timeoutMs) {
  m_source = source;
  m_timeoutMs = std::max(1, timeoutMs);
  m_scanner.SetSeparator(MultipartBoundaryKey(separator));
}

void MultipartStreamReader::Reset() {
  m_source = nullptr;
  m_scanner.Reset();
}

// Takes the picture of the part in the scanner, or passes the part over when it has none.
bool MultipartStreamReader::TakePicture() {
  while (m_scanner.GetState() == MultipartScanner::State::FrameReady) {
    const std::span<const std::uint8_t> part = m_scanner.Frame();
    m_picture = MultipartPartPicture(part);
    if (!m_picture.empty()) return true;
    // The log shows how the first such part begins, rather than how the stream began.
    if (++m_found.partsWithoutPicture == 1) {
      const std::size_t n = std::min(part.size(), MultipartStreamFound::kSampleBytes);
      m_found.sample.assign(reinterpret_cast<const char*>(part.data()), n);
    }
    m_scanner.DropFrame();
  }
  return false;
}

FrameReadResult MultipartStreamReader::WaitForFrame() {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  const auto started = Clock::now();
  auto lastData = started;
  m_found = {};
  while (!TakePicture()) {
    if (m_cancelled && m_cancelled()) return FrameReadResult::Cancelled;
    const auto now = Clock::now();
    const auto silent = std::chrono::duration_cast<milliseconds>(now - lastData).count();
    if (silent >= m_timeoutMs) return FrameReadResult::Timeout;
    // Bytes that never make a picture (a separator the camera does not send) end the wait too.
    const auto waited = std::chrono::duration_cast<milliseconds>(now - started).count();
    if (waited >= m_timeoutMs) return FrameReadResult::NoPicture;
    const int wait = static_cast<int>(std::min<long long>({kWaitSliceMs, m_timeoutMs - silent, m_timeoutMs - waited}));
    const std::span<std::uint8_t> tail = m_scanner.WritableTail(kReadChunk);
    const platform::HttpReadResult r =
        m_source->Read(reinterpret_cast<char*>(tail.data()), std::min(tail.size(), kReadChunk), wait);
    switch (r.status) {
      case platform::HttpReadStatus::Data:
        lastData = Clock::now();
        if (m_found.partsWithoutPicture == 0 && m_found.sample.size() < MultipartStreamFound::kSampleBytes) {
          const std::size_t n = std::min(r.bytes, MultipartStreamFound::kSampleBytes - m_found.sample.size());
          m_found.sample.append(reinterpret_cast<const char*>(tail.data()), n);
        }
        m_found.bytes += r.bytes;
        m_scanner.Commit(r.bytes);
        break;
      case platform::HttpReadStatus::Timeout:
        break;
      case platform::HttpReadStatus::End:
      case platform::HttpReadStatus::Aborted:
      case platform::HttpReadStatus::Failed:
        return FrameReadResult::Ended;
    }
  }
  return FrameReadResult::Frame;
}

FrameReadResult MultipartStreamReader::ReadNextFrame(bool withoutDecoding) {
  if (!m_source) return FrameReadResult::NoResponse;
  const FrameReadResult waited = WaitForFrame();
  if (waited != FrameReadResult::Frame) return waited;
  FrameReadResult result = FrameReadResult::Frame;
  if (!withoutDecoding) {
    JpegFrameFormat format;
    if (DecodeJpegFrame(m_picture.data(), m_picture.size(), &m_decode, &format) > 0) {
      m_format = format;
    } else {
      result = FrameReadResult::Undecodable;
    }
  }
  m_picture = {};
  m_scanner.DropFrame();
  return result;
}

FrameReadResult MultipartStreamReader::DropArrived() {
  if (!m_source) return FrameReadResult::NoResponse;
  bool dropped = false;
  std::size_t taken = 0;
  for (;;) {
    // The newest whole frame stays, unless what came after it has grown past the buffer's
    // limit without ending: then it goes too, and the scanner drops the overflow.
    while (m_scanner.GetState() == MultipartScanner::State::FrameReady &&
           (m_scanner.LaterFrameBuffered() || m_scanner.Buffered() > m_scanner.MaxBuffer())) {
      m_scanner.DropFrame();
      dropped = true;
    }
    if (taken >= kMaxDropBytes) break;
    const std::span<std::uint8_t> tail = m_scanner.WritableTail(kReadChunk);
    const platform::HttpReadResult r =
        m_source->Read(reinterpret_cast<char*>(tail.data()), std::min(tail.size(), kReadChunk), 0);
    if (r.status == platform::HttpReadStatus::Timeout) break;
    if (r.status != platform::HttpReadStatus::Data) return FrameReadResult::Ended;
    taken += r.bytes;
    m_scanner.Commit(r.bytes);
  }
  return dropped ? FrameReadResult::Frame : FrameReadResult::Timeout;
}
