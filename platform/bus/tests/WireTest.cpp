/*
 * Checks the packet format by encoding packets to bytes and decoding them again, once intact and
 * then with single bytes damaged or the length cut.
 */
#include "platform/bus/Wire.h"

#include <cstring>

#include <gtest/gtest.h>

namespace platform::bus {
namespace {

TEST(Wire, PacketsRoundTripWith64BitParameters) {
  Packet p;
  p.kind = PacketKind::Send;
  p.message = 0xC123;
  p.hwnd = 0x0001A002;
  p.senderThread = 4242;
  // Both parameters have their top bit set, so a path that kept only 32 bits would change them.
  p.wParam = 0xFFFFFFFFFFFFFFFFull;
  p.lParam = 0x8000000000000001ull;
  p.sequence = 77;
  p.time = 0xDEADBEEF;
  p.status = ReplyStatus::InvalidWindow;
  p.result = 0x123456789ABCDEF0ull;
  std::uint8_t bytes[kPacketSize];
  EncodePacket(p, bytes);
  EXPECT_EQ(bytes[0], 2);
  // The message 0xC123 starts at offset 4 with its low byte.
  EXPECT_EQ(bytes[4], 0x23);  // little-endian
  Packet q;
  ASSERT_TRUE(DecodePacket(bytes, sizeof bytes, &q));
  EXPECT_EQ(q.kind, p.kind);
  EXPECT_EQ(q.message, p.message);
  EXPECT_EQ(q.hwnd, p.hwnd);
  EXPECT_EQ(q.senderThread, p.senderThread);
  EXPECT_EQ(q.wParam, p.wParam);
  EXPECT_EQ(q.lParam, p.lParam);
  EXPECT_EQ(q.sequence, p.sequence);
  EXPECT_EQ(q.time, p.time);
  EXPECT_EQ(q.status, p.status);
  EXPECT_EQ(q.result, p.result);
}

TEST(Wire, MalformedPacketsAreRejected) {
  Packet p;
  std::uint8_t good[kPacketSize];
  EncodePacket(p, good);
  Packet out;
  EXPECT_FALSE(DecodePacket(good, kPacketSize - 1, &out));
  struct Case { std::size_t offset; std::uint8_t value; };
  // Each value is patched into a fresh copy of the good packet, so one byte alone causes the
  // refusal. Offset 0 holds the kind, where 0, 5 and 0xFF are refused.
  for (Case c : {Case{0, 0}, Case{0, 5}, Case{0, 0xFF}, Case{1, 1}, Case{2, 0}, Case{44, 9}}) {
    std::uint8_t bytes[kPacketSize];
    std::memcpy(bytes, good, sizeof bytes);
    bytes[c.offset] = c.value;
    EXPECT_FALSE(DecodePacket(bytes, sizeof bytes, &out)) << "offset " << c.offset;
  }
}

}  // namespace
}  // namespace platform::bus
