#pragma once
// Decoder of the byte stream a termios line delivers with PARMRK set: a byte received with a
// parity or framing error arrives as 0xFF 0x00 <byte>, a break as 0xFF 0x00 0x00, and a data
// byte 0xFF as 0xFF 0xFF. The decoder turns that back into data bytes, replacing each byte with
// a line error by an error character (or keeping the received byte), and tells whether it met
// an error. A mark split across reads is carried over to the next Feed.

#include <cstddef>
#include <cstdint>

namespace platform {

class LineErrorDecoder {
 public:
  struct Result {
    std::size_t produced = 0;  // data bytes written to out
    std::size_t errors = 0;    // bytes that came with a line error (or breaks)
  };

  // Decodes size raw bytes from in into out, which must hold at least size bytes (a raw byte
  // never yields more than one data byte). With replaceErrors, a byte with a line error becomes
  // errorChar; otherwise the received byte is kept.
  Result Feed(const std::uint8_t* in, std::size_t size, std::uint8_t* out, bool replaceErrors,
              std::uint8_t errorChar);

  // True while a mark has begun and its remaining bytes are still to come.
  bool InMark() const { return m_state != State::Data; }

  // Forgets a half-received mark (after a purge).
  void Reset() { m_state = State::Data; }

 private:
  enum class State { Data, Escape, ErrorByte };
  State m_state = State::Data;
};

}  // namespace platform
