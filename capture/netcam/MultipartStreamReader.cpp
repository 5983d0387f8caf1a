/*
 * Pulls a camera stream from a byte source, cuts it into parts and decodes one part's JPEG per
 * call. Attach or AttachLearning comes first; without a source both reading calls answer
 * NoResponse. ReadSome puts arriving bytes into m_head while the separator is being learnt and
 * straight into the scanner's tail afterwards. ReadNextFrame alternates TakePicture and ReadSome
 * through WaitForFrame, decodes the picture where it lies in the scanner's storage, and only then
 * drops the part. DropArrived works on the same scanner, so the next ReadNextFrame starts from
 * what it leaves there.
 */
#include "capture/netcam/MultipartStreamReader.h"

#include <algorithm>
#include <chrono>

#include "capture/netcam/MultipartPart.h"

MultipartStreamReader::MultipartStreamReader(std::size_t maxBuffer) : m_scanner(maxBuffer) {}

void MultipartStreamReader::Attach(MultipartByteSource* source, std::string_view separator, int timeoutMs) {
  m_source = source;
  // With 0 the silence test in WaitForFrame would hold before the first read, and no byte would be
  // asked for.
  m_timeoutMs = std::max(1, timeoutMs);
  m_learning = false;
  m_head.clear();
  m_separator.assign(separator);
  m_scanner.SetSeparator(MultipartBoundaryKey(separator));
}

void MultipartStreamReader::AttachLearning(MultipartByteSource* source, std::string_view fallback, int timeoutMs) {
  // Attach clears m_learning, so the flag can be raised only after it.
  Attach(source, "", timeoutMs);
  m_learning = true;
  m_fallback.assign(fallback);
}

void MultipartStreamReader::Reset() {
  m_source = nullptr;
  m_scanner.Reset();
  m_learning = false;
  m_head.clear();
}

void MultipartStreamReader::Learn() {
  std::string separator = MultipartBodySeparator(m_head);
  if (separator.empty() && m_head.size() < kMaxLearnBytes) return;
  if (separator.empty()) separator = m_fallback;
  m_learning = false;
  m_separator = std::move(separator);
  m_scanner.SetSeparator(MultipartBoundaryKey(m_separator));
  // SetSeparator empties the scanner, so the held bytes must be fed after it. Parts already
  // complete in the head are then found without another read.
  m_scanner.Feed(m_head);
  m_head.clear();
}

void MultipartStreamReader::NoteArrived(const std::uint8_t* bytes, std::size_t size) {
  // The sample fills across reads: 30 bytes and then 100 leave 48, with 18 taken from the second.
  // Once a part without a picture has put its own start there, nothing more is appended.
  if (m_found.partsWithoutPicture == 0 && m_found.sample.size() < MultipartStreamFound::kSampleBytes) {
    const std::size_t n = std::min(size, MultipartStreamFound::kSampleBytes - m_found.sample.size());
    m_found.sample.append(reinterpret_cast<const char*>(bytes), n);
  }
  m_found.bytes += size;
}

platform::HttpReadResult MultipartStreamReader::ReadSome(int timeoutMs, bool note) {
  if (m_learning) {
    const std::size_t held = m_head.size();
    // The read writes straight into the string, which is cut back below to what came, so a failed
    // read adds nothing.
    m_head.resize(kMaxLearnBytes);
    const platform::HttpReadResult r = m_source->Read(m_head.data() + held, kMaxLearnBytes - held, timeoutMs);
    const std::size_t got = r.status == platform::HttpReadStatus::Data ? std::min(r.bytes, kMaxLearnBytes - held) : 0;
    m_head.resize(held + got);
    if (got > 0) {
      if (note) NoteArrived(reinterpret_cast<const std::uint8_t*>(m_head.data() + held), got);
      Learn();
    }
    return r;
  }
  const std::span<std::uint8_t> tail = m_scanner.WritableTail(kReadChunk);
  const platform::HttpReadResult r =
      m_source->Read(reinterpret_cast<char*>(tail.data()), std::min(tail.size(), kReadChunk), timeoutMs);
  if (r.status == platform::HttpReadStatus::Data) {
    if (note) NoteArrived(tail.data(), r.bytes);
    m_scanner.Commit(r.bytes);
  }
  return r;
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
    // Dropping may make the next buffered part ready at once, hence the loop.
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
    // Bytes that never make a picture (a separator the camera does not send) end the wait too.
    const auto waited = std::chrono::duration_cast<milliseconds>(now - started).count();
    // silent never exceeds waited. With a time-out of 8000 and the last bytes at 3000 ms, the wait
    // ends at 8000 with silent at 5000, which gives NoPicture; had nothing come, both would be
    // 8000, which gives Timeout.
    if (silent >= m_timeoutMs || waited >= m_timeoutMs) {
      // Bytes of a part after its separator: a camera that merely falls silent after a part's
      // end holds at most the separator that ended it.
      m_found.partCutOff = !m_learning && m_scanner.GetState() == MultipartScanner::State::InFrame &&
                           m_scanner.Buffered() > m_scanner.Separator().size();
      return silent >= m_timeoutMs ? FrameReadResult::Timeout : FrameReadResult::NoPicture;
    }
    // At 7950 ms of 8000, with the last bytes 30 ms ago, this is min(200, 7970, 50) = 50, so the
    // slice stops at the nearer deadline.
    const int wait = static_cast<int>(std::min<long long>({kWaitSliceMs, m_timeoutMs - silent, m_timeoutMs - waited}));
    const platform::HttpReadResult r = ReadSome(wait, true);
    switch (r.status) {
      case platform::HttpReadStatus::Data:
        lastData = Clock::now();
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
  // The view points into the scanner's storage, so it is cleared before the part is given up. An
  // undecodable part is dropped as well, or the next call would meet it again.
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
    // A zero time-out makes this a poll, and without noting, Found() still describes the last
    // ReadNextFrame.
    const platform::HttpReadResult r = ReadSome(0, false);
    if (r.status == platform::HttpReadStatus::Timeout) break;
    if (r.status != platform::HttpReadStatus::Data) return FrameReadResult::Ended;
    taken += r.bytes;
  }
  return dropped ? FrameReadResult::Frame : FrameReadResult::Timeout;
}
