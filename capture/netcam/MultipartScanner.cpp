#include "capture/netcam/MultipartScanner.h"

#include <algorithm>
#include <cstring>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The storage grows geometrically from here.
constexpr std::size_t kInitialStorage = 64 * 1024;

// Where `needle` (m bytes) first begins within data[0, size), or null: glibc's memmem.
const std::uint8_t* FindPortable(const std::uint8_t* data, std::size_t size, const char* needle, std::size_t m) {
  return static_cast<const std::uint8_t*>(::memmem(data, size, needle, m));
}

#if defined(__x86_64__)
// The next candidate at or after `at`: a position whose byte is the needle's first and whose byte
// m - 1 further on is its last, 64 positions at a time; `size` when there is none. No calls in
// the loop, so that its vectors stay in registers.
__attribute__((target("avx2"))) inline std::size_t NextCandidate(const std::uint8_t* data, std::size_t size,
                                                                 std::size_t at, const char* needle, std::size_t m) {
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i last = _mm256_set1_epi8(needle[m - 1]);
  // Every load of the last bytes ends within the data: at + 63 + m - 1 < size.
  for (; at + m + 63 <= size; at += 64) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + m - 1));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32 + m - 1));
    const __m256i c0 = _mm256_and_si256(_mm256_cmpeq_epi8(a0, first), _mm256_cmpeq_epi8(b0, last));
    const __m256i c1 = _mm256_and_si256(_mm256_cmpeq_epi8(a1, first), _mm256_cmpeq_epi8(b1, last));
    const __m256i any = _mm256_or_si256(c0, c1);
    if (!_mm256_testz_si256(any, any)) {
      const std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(c0)) |
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(c1))) << 32;
      return at + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
  }
  for (; at + m <= size; ++at) {
    if (data[at] == static_cast<std::uint8_t>(needle[0]) && data[at + m - 1] == static_cast<std::uint8_t>(needle[m - 1]))
      return at;
  }
  return size;
}

// The same as FindPortable, by candidates (NextCandidate) compared whole. In camera data the
// two bytes together match about once in 65536 positions. Data made of candidates (a stream of
// dashes for a separator of dashes) would cost a comparison each: past one false candidate per
// 64 bytes on average the rest goes to memmem, which stays linear.
__attribute__((target("avx2"))) const std::uint8_t* FindAvx2(const std::uint8_t* data, std::size_t size,
                                                             const char* needle, std::size_t m) {
  if (m < 2) return FindPortable(data, size, needle, m);
  std::size_t misses = 0;
  std::size_t at = 0;
  while ((at = NextCandidate(data, size, at, needle, m)) < size) {
    if (std::memcmp(data + at + 1, needle + 1, m - 2) == 0) return data + at;
    ++at;
    if (++misses > 16 + at / 64) return FindPortable(data + at, size - at, needle, m);
  }
  return nullptr;
}

using FindFunction = const std::uint8_t* (*)(const std::uint8_t*, std::size_t, const char*, std::size_t);

FindFunction ChooseFind() {
  __builtin_cpu_init();  // this runs among the static initialisers
  return __builtin_cpu_supports("avx2") ? FindAvx2 : FindPortable;
}

const FindFunction kFind = ChooseFind();
#endif

// Where the separator first begins within data[0, size), or null.
const std::uint8_t* FindSeparator(const std::uint8_t* data, std::size_t size, const std::string& separator) {
#if defined(__x86_64__)
  return kFind(data, size, separator.data(), separator.size());
#else
  return FindPortable(data, size, separator.data(), separator.size());
#endif
}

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
  if (FindSeparator(m_storage.data() + from, m_end - from, m_separator)) return true;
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
    const std::uint8_t* hit = FindSeparator(m_storage.data() + from, m_end - from, m_separator);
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
    const std::size_t at = static_cast<std::size_t>(hit - m_storage.data());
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
