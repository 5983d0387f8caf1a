#include "capture/netcam/MultipartScanner.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace {

// The storage grows geometrically from here.
constexpr std::size_t kInitialStorage = 64 * 1024;

}  // namespace

MultipartScanner::MultipartScanner(std::size_t maxBuffer) : m_maxBuffer(std::max<std::size_t>(maxBuffer, 4096)) {}

void MultipartScanner::SetSeparator(std::string_view separator) {
  m_separator.assign(separator.substr(0, kMaxSeparator));
  Reset();
}

void MultipartScanner::Reset() {
  m_begin = m_end = m_scanFrom = m_lookFrom = m_frameStart = m_frameEnd = 0;
  m_state = State::SeekingStart;
}

void MultipartScanner::Compact() {
  if (m_begin == 0) return;
  const std::size_t live = m_end - m_begin;
  if (live > 0) std::memmove(m_storage.data(), m_storage.data() + m_begin, live);
  m_scanFrom -= std::min(m_scanFrom, m_begin);
  m_lookFrom -= std::min(m_lookFrom, m_begin);
  m_frameStart -= std::min(m_frameStart, m_begin);
  m_frameEnd -= std::min(m_frameEnd, m_begin);
  m_begin = 0;
  m_end = live;
}

std::span<std::uint8_t> MultipartScanner::WritableTail(std::size_t bytes) {
  if (m_storage.size() - m_end < bytes) {
    Compact();
    if (m_storage.size() - m_end < bytes) {
      std::size_t size = std::max(m_storage.size(), kInitialStorage);
      while (size - m_end < bytes) size *= 2;
      m_storage.resize(size);
    }
  }
  return {m_storage.data() + m_end, m_storage.size() - m_end};
}

MultipartScanner::State MultipartScanner::Commit(std::size_t bytes) {
  m_end += std::min(bytes, m_storage.size() - m_end);
  if (m_state != State::FrameReady) Scan();
  return m_state;
}

MultipartScanner::State MultipartScanner::Feed(const std::uint8_t* data, std::size_t bytes) {
  // In pieces, so that a large chunk of garbage never sizes the buffer.
  while (bytes > 0) {
    const std::size_t n = std::min(bytes, kInitialStorage);
    std::memcpy(WritableTail(n).data(), data, n);
    Commit(n);
    data += n;
    bytes -= n;
  }
  return m_state;
}

std::span<const std::uint8_t> MultipartScanner::Frame() const {
  if (m_state != State::FrameReady) return {};
  return {m_storage.data() + m_frameStart, m_frameEnd - m_frameStart};
}

MultipartScanner::State MultipartScanner::DropFrame() {
  if (m_state != State::FrameReady) return m_state;
  m_begin = m_frameEnd;
  m_frameStart = m_begin + m_separator.size();
  m_scanFrom = m_frameStart;
  m_lookFrom = 0;
  m_state = State::InFrame;
  Scan();
  return m_state;
}

bool MultipartScanner::LaterFrameBuffered() {
  if (m_state != State::FrameReady) return false;
  const std::size_t length = m_separator.size();
  const std::size_t from = std::max(m_lookFrom, m_frameEnd + length);
  if (m_end < from + length) return false;
  if (::memmem(m_storage.data() + from, m_end - from, m_separator.data(), length)) return true;
  m_lookFrom = m_end - (length - 1);
  return false;
}

// Only the separator's length less one is kept: a separator that begins there is still
// completed by the next chunk.
void MultipartScanner::KeepTailOnly() {
  const std::size_t keep = m_separator.size() - 1;
  if (m_end - m_begin > keep) m_begin = m_end - keep;
  m_scanFrom = m_begin;
}

void MultipartScanner::Scan() {
  const std::size_t length = m_separator.size();
  if (length == 0) {
    m_begin = m_end;  // nothing can be found: hold nothing
    return;
  }
  while (m_state != State::FrameReady) {
    const std::size_t from = std::max(m_scanFrom, m_begin);
    if (m_end - from < length) {
      m_scanFrom = from;
      break;
    }
    const void* hit = ::memmem(m_storage.data() + from, m_end - from, m_separator.data(), length);
    if (!hit) {
      m_scanFrom = m_end - (length - 1);
      if (m_state == State::SeekingStart) {
        KeepTailOnly();
      } else if (m_end - m_begin > m_maxBuffer) {
        ++m_overflows;
        m_state = State::SeekingStart;
        KeepTailOnly();
      }
      break;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - m_storage.data());
    if (m_state == State::SeekingStart) {
      m_begin = at;
      m_frameStart = at + length;
      m_scanFrom = m_frameStart;
      m_state = State::InFrame;
    } else {
      m_frameEnd = at;
      m_scanFrom = at;
      m_state = State::FrameReady;
    }
  }
}
