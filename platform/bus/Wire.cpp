/*
 * Converts a Packet to its fixed 56-byte record and back. Both directions go through Put and Get,
 * which work byte by byte, so neither host byte order nor struct padding reaches the wire. The
 * offsets in the encoder and decoder must change together, or accepted packets would no longer
 * encode back to the same bytes.
 */
#include "platform/bus/Wire.h"

namespace platform::bus {
namespace {

template <typename T>
void Put(std::uint8_t* at, T value) {
  // The lowest byte goes first: 0x5442 is stored as 0x42, 0x54.
  for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}

template <typename T>
T Get(const std::uint8_t* at) {
  std::uint64_t value = 0;
  // Widened before the shift, because a byte promoted to int cannot be shifted by 32 or more.
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return static_cast<T>(value);
}

}  // namespace

void EncodePacket(const Packet& p, std::uint8_t (&out)[kPacketSize]) {
  out[0] = static_cast<std::uint8_t>(p.kind);
  out[1] = 0;
  Put<std::uint16_t>(out + 2, kPacketMagic);
  Put<std::uint32_t>(out + 4, p.message);
  Put<std::uint32_t>(out + 8, p.hwnd);
  Put<std::uint32_t>(out + 12, p.senderThread);
  Put<std::uint64_t>(out + 16, p.wParam);
  Put<std::uint64_t>(out + 24, p.lParam);
  Put<std::uint64_t>(out + 32, p.sequence);
  Put<std::uint32_t>(out + 40, p.time);
  Put<std::uint32_t>(out + 44, static_cast<std::uint32_t>(p.status));
  Put<std::uint64_t>(out + 48, p.result);
}

bool DecodePacket(const std::uint8_t* data, std::size_t size, Packet* p) {
  // The size is tested first, so no later read passes the end of the data. A nonzero reserved byte
  // is refused, as the encoder could not reproduce it.
  if (size != kPacketSize || Get<std::uint16_t>(data + 2) != kPacketMagic || data[1] != 0) return false;
  const std::uint8_t kind = data[0];
  if (kind < static_cast<std::uint8_t>(PacketKind::Post) || kind > static_cast<std::uint8_t>(PacketKind::Reply)) {
    return false;
  }
  // Checked for every kind, not just replies, so the cast below yields a named ReplyStatus.
  const std::uint32_t status = Get<std::uint32_t>(data + 44);
  if (status > static_cast<std::uint32_t>(ReplyStatus::InvalidWindow)) return false;
  p->kind = static_cast<PacketKind>(kind);
  p->message = Get<std::uint32_t>(data + 4);
  p->hwnd = Get<std::uint32_t>(data + 8);
  p->senderThread = Get<std::uint32_t>(data + 12);
  p->wParam = Get<std::uint64_t>(data + 16);
  p->lParam = Get<std::uint64_t>(data + 24);
  p->sequence = Get<std::uint64_t>(data + 32);
  p->time = Get<std::uint32_t>(data + 40);
  p->status = static_cast<ReplyStatus>(status);
  p->result = Get<std::uint64_t>(data + 48);
  return true;
}

}  // namespace platform::bus
