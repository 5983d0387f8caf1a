#pragma once
// MultipartScanner: finds the frames of a multipart stream in the bytes it is fed. Every part
// opens with the separator text; a frame is the bytes from after one separator up to the first
// byte of the next. The bytes arrive in chunks of any size: a separator may be split between
// chunks, and garbage or a partial separator may stand before one.
//
// States:
//   SeekingStart  no separator seen yet (or lost after an overflow): bytes that cannot begin a
//                 separator are dropped at once, so garbage never piles up;
//   InFrame       a frame has begun; looking for the separator that ends it;
//   FrameReady    Frame() holds a whole frame; later bytes are kept but not searched until
//                 DropFrame(), which leaves the buffer beginning with the separator that ended
//                 the frame and goes back to InFrame (a frame already in the buffer is found at
//                 once).
// A frame that grows past the buffer limit without its end is dropped and the scanner seeks
// the next separator (Overflows() counts them), so a stream without separators holds at most
// the limit.
//
// The search runs over the bytes not searched yet plus the separator's length less one carried
// from the previous chunk, so no separator is missed after a partial match. Where the processor
// has AVX2 it tests 64 positions at a time for the separator's first and last byte and compares
// only those whole; elsewhere, and on data full of such near matches, it is glibc's memmem.
//
// Fed by one thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class MultipartScanner {
 public:
  enum class State { SeekingStart, InFrame, FrameReady };

  static constexpr std::size_t kDefaultMaxBuffer = 8 * 1024 * 1024;
  static constexpr std::size_t kMaxSeparator = 255;

  explicit MultipartScanner(std::size_t maxBuffer = kDefaultMaxBuffer);

  // Sets the separator (an empty text leaves none: nothing is ever found) and starts over.
  // A separator longer than kMaxSeparator is cut there.
  void SetSeparator(std::string_view separator);
  const std::string& Separator() const { return m_separator; }

  // Drops every byte and seeks a first separator again; the storage is kept.
  void Reset();

  // Room for at least `bytes` more bytes at the end of the buffer (a read writes into it, then
  // Commit tells how many it wrote). Valid until the next call of a non-const member.
  std::span<std::uint8_t> WritableTail(std::size_t bytes);
  // Takes `bytes` bytes written into the tail and scans them (not in FrameReady). Returns the
  // state.
  State Commit(std::size_t bytes);
  // Copies the bytes into the tail and commits them.
  State Feed(const std::uint8_t* data, std::size_t bytes);
  State Feed(std::string_view data) { return Feed(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()); }

  State GetState() const { return m_state; }
  // The frame's bytes in FrameReady; empty otherwise.
  std::span<const std::uint8_t> Frame() const;
  // Ends FrameReady: the buffer keeps the separator that ended the frame and what follows it.
  State DropFrame();
  // In FrameReady: whether a later whole frame is buffered too (the separator that ends it has
  // arrived), so that dropping the ready frame still leaves one. Bytes searched once are not
  // searched again.
  bool LaterFrameBuffered();

  std::size_t Buffered() const { return m_end - m_begin; }
  std::size_t Capacity() const { return m_storage.size(); }
  std::size_t MaxBuffer() const { return m_maxBuffer; }
  std::size_t Overflows() const { return m_overflows; }

 private:
  void Scan();
  void KeepTailOnly();
  void Compact();

  std::string m_separator;
  std::size_t m_maxBuffer;
  std::vector<std::uint8_t> m_storage;  // live bytes are [m_begin, m_end)
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
  std::size_t m_lookFrom = 0;    // absolute: LaterFrameBuffered has searched up to here
  std::size_t m_scanFrom = 0;    // absolute: every position before it that could begin a
                                 // separator within [m_begin, m_end) has been tested
  std::size_t m_frameStart = 0;  // absolute, InFrame and FrameReady
  std::size_t m_frameEnd = 0;    // absolute, FrameReady
  State m_state = State::SeekingStart;
  std::size_t m_overflows = 0;
};
