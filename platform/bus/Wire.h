#pragma once
// The packets that travel between processes on an endpoint connection (one SOCK_SEQPACKET
// record each). All fields little-endian:
//
//   offset size field
//        0    1 kind (PacketKind)
//        1    1 reserved, 0
//        2    2 magic 0x5442
//        4    4 message
//        8    4 target window (0: a thread message)
//       12    4 sender thread id
//       16    8 wParam
//       24    8 lParam
//       32    8 sequence number of a send and its reply
//       40    4 tick at which the message was posted
//       44    4 reply status (ReplyStatus)
//       48    8 reply value
//
// Parameters travel as 64 bits; the receiver gets them back as WPARAM and LPARAM unchanged.

#include <cstddef>
#include <cstdint>

#include "platform/base/Win32.h"

namespace platform::bus {

enum class PacketKind : std::uint8_t {
  Post = 1,    // queued as a posted message, no reply
  Send = 2,    // handled as a sent message, answered by a Reply with the same sequence number
  Notify = 3,  // handled as a sent message, no reply
  Reply = 4,   // the result of a Send
};

enum class ReplyStatus : std::uint32_t {
  Ok = 0,
  InvalidWindow = 1,  // the target is not a window of the receiving thread (destroyed)
};

struct Packet {
  PacketKind kind = PacketKind::Post;
  UINT message = 0;
  HWND hwnd = 0;
  DWORD senderThread = 0;
  std::uint64_t wParam = 0;
  std::uint64_t lParam = 0;
  std::uint64_t sequence = 0;
  DWORD time = 0;
  ReplyStatus status = ReplyStatus::Ok;
  std::uint64_t result = 0;
};

inline constexpr std::size_t kPacketSize = 56;
inline constexpr std::uint16_t kPacketMagic = 0x5442;

void EncodePacket(const Packet& packet, std::uint8_t (&out)[kPacketSize]);

// False, leaving *packet unspecified, unless the bytes are one whole packet of a known kind.
bool DecodePacket(const std::uint8_t* data, std::size_t size, Packet* packet);

}  // namespace platform::bus
