#include "frameprograms/FrameRelay.h"

#include <gtest/gtest.h>

#include "frameprograms/FrameClient.h"

namespace {

TEST(FrameRelayTest, RequestsSurviveTheLineAndBadLinesAreRefused) {
  const RelayRequest requests[] = {
      {RelayMode::kStream, 12, 0, 0x0100007F, 0, 0},
      {RelayMode::kStill, -1, 3, 0xFFFFFFFF, 0, 0},
      {RelayMode::kGif, 31, 1, 0x0500A8C0, 80, 60},
  };
  for (const RelayRequest& r : requests) {
    RelayRequest back;
    ASSERT_TRUE(ParseRelayRequest(FormatRelayRequest(r), back)) << FormatRelayRequest(r);
    EXPECT_EQ(back.mode, r.mode);
    EXPECT_EQ(back.device, r.device);
    EXPECT_EQ(back.video, r.video);
    EXPECT_EQ(back.tag, r.tag);
    EXPECT_EQ(back.width, r.width);
    EXPECT_EQ(back.height, r.height);
  }
  for (const char* line : {"", "stream 12 0 1", "stream 12 0\n", "watch 12 0 1\n", "stream 256 0 1\n", "stream -2 0 1\n",
                           "still 12 0 4294967296\n", "gif 12 0 1\n", "gif 12 0 1 0 60\n", "gif 12 0 1 80 5000\n",
                           "stream 12 0 1 extra\n", "stream x 0 1\n"}) {
    RelayRequest back;
    EXPECT_FALSE(ParseRelayRequest(line, back)) << line;
  }
}

TEST(FrameRelayTest, ViewerTagsAreIPv4AddressesInNetworkOrder) {
  EXPECT_EQ(ViewerTagOfAddress("127.0.0.1"), 0x0100007Fu);
  EXPECT_EQ(ViewerTagOfAddress("192.168.0.5"), 0x0500A8C0u);
  EXPECT_EQ(ViewerTagOfAddress("::ffff:10.1.2.3"), 0x0302010Au);
  EXPECT_EQ(ViewerTagOfAddress("::1"), 0x0100007Fu);
  EXPECT_EQ(ViewerTagOfAddress("0.0.1.2"), 0u);  // not a viewer's tag: its low word is 0
  EXPECT_EQ(ViewerTagOfAddress("fe80::1"), 0u);
  EXPECT_EQ(ViewerTagOfAddress(""), 0u);
  EXPECT_EQ(ViewerTagOfAddress("1.2.3.4; rm"), 0u);
}

TEST(FrameRelayTest, WithoutARelayAFrameProgramConnectsToNothing) {
  CRelayConnection relay;
  EXPECT_FALSE(relay.Open("", RelayRequest{}));
  EXPECT_FALSE(relay.Open("tamrel-frames-no-such-relay", RelayRequest{}));
  char kind = 0;
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(relay.Next(kind, bytes));
}

}  // namespace
