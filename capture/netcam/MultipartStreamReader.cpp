#include "capture/netcam/MultipartStreamReader.h"

#include <algorithm>
#include <chrono>

MultipartStreamReader::MultipartStreamReader(std::size_t maxBuffer) : m_scanner(maxBuffer) {}

void MultipartStreamReader::Attach(MultipartByteSource* source, std::string_view separator, int timeoutMs) {
  m_source = source;
  m_timeoutMs = std::max(1, timeoutMs);
  m_scanner.SetSeparator(separator);
}

void MultipartStreamReader::Reset() {
  m_source = nullptr;
  m_scanner.Reset();
}

FrameReadResult MultipartStreamReader::WaitForFrame() {
  using Clock = std::chrono::steady_clock;
  auto lastData = Clock::now();
  while (m_scanner.GetState() != MultipartScanner::State::FrameReady) {
    if (m_cancelled && m_cancelled()) return FrameReadResult::Cancelled;
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastData).count();
    if (silent >= m_timeoutMs) return FrameReadResult::Timeout;
    const int wait = static_cast<int>(std::min<long long>(kWaitSliceMs, m_timeoutMs - silent));
    const std::span<std::uint8_t> tail = m_scanner.WritableTail(kReadChunk);
    const platform::HttpReadResult r =
        m_source->Read(reinterpret_cast<char*>(tail.data()), std::min(tail.size(), kReadChunk), wait);
    switch (r.status) {
      case platform::HttpReadStatus::Data:
        lastData = Clock::now();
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
    const std::span<const std::uint8_t> frame = m_scanner.Frame();
    JpegFrameFormat format;
    if (DecodeJpegFrame(frame.data(), frame.size(), &m_decode, &format) > 0) {
      m_format = format;
    } else {
      result = FrameReadResult::Undecodable;
    }
  }
  m_scanner.DropFrame();
  return result;
}
