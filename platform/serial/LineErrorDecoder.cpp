/*
 * Turns PARMRK-marked bytes into plain data with a three-state machine whose state outlives the
 * call, so a mark may begin in one buffer and end in the next.
 */
#include "platform/serial/LineErrorDecoder.h"

namespace platform {

LineErrorDecoder::Result LineErrorDecoder::Feed(const std::uint8_t* in, std::size_t size,
                                                std::uint8_t* out, bool replaceErrors,
                                                std::uint8_t errorChar) {
  Result result;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = in[i];
    switch (m_state) {
      case State::Data:
        if (byte == 0xFF) {
          m_state = State::Escape;
        } else {
          out[result.produced++] = byte;
        }
        break;
      case State::Escape:
        if (byte == 0xFF) {
          out[result.produced++] = 0xFF;
          m_state = State::Data;
        } else if (byte == 0x00) {
          m_state = State::ErrorByte;
        } else {
          // Not a mark the line discipline writes: drop the stray escape, keep the byte.
          out[result.produced++] = byte;
          m_state = State::Data;
        }
        break;
      case State::ErrorByte:
        // A break (0xFF 0x00 0x00) ends here too: it counts as one error and yields one byte,
        // errorChar or, without replacement, 0x00. A data byte 0x00 outside a mark never gets
        // here.
        out[result.produced++] = replaceErrors ? errorChar : byte;
        ++result.errors;
        m_state = State::Data;
        break;
    }
  }
  return result;
}

}  // namespace platform
