// The pieces of the V4L2 layer that need no device: frame times, node selection and order,
// driver text fields.

#include <gtest/gtest.h>

#include <cstring>

#include <linux/videodev2.h>

#include "platform/video/V4l2Enumerator.h"
#include "platform/video/VideoDevice.h"

namespace platform {
namespace {

TEST(FrameInterval, ConvertsFrameTimesBothWays) {
  struct Case {
    std::int64_t avg;
    FrameInterval interval;
    // Differs from `avg` where the input is not a usable frame time.
    std::int64_t back;
  };
  // Times count units of 100 ns, 10,000,000 to the second, and fractions are reduced:
  // 666666/10000000 halves to 333333/5000000, and 400000 becomes 1/25. Zero and negative times
  // give the empty interval, which converts back to 0.
  const Case cases[] = {
      {333333, {333333, 10000000}, 333333},
      {666666, {333333, 5000000}, 666666},
      {10000000, {1, 1}, 10000000},
      {400000, {1, 25}, 400000},
      {0, {}, 0},
      {-5, {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntervalFromAvgTimePerFrame(c.avg), c.interval) << c.avg;
    EXPECT_EQ(AvgTimePerFrameFromInterval(c.interval), c.back) << c.avg;
  }
  // Results are rounded to the nearest unit: 333,333.33 goes down, and 1001/30000 of a second,
  // 333,666.67, goes up to 333667.
  EXPECT_EQ(AvgTimePerFrameFromInterval({1, 30}), 333333);
  EXPECT_EQ(AvgTimePerFrameFromInterval({1001, 30000}), 333667);
  // Absurd frame times stay within the fraction's 32 bits.
  EXPECT_TRUE(IntervalFromAvgTimePerFrame(INT64_MAX).Valid());
}

TEST(FrameInterval, FrameWaitIsBoundedAndFollowsTheRate) {
  // An empty interval gets the lower bound, so a caller without a known rate still has a usable
  // wait.
  EXPECT_EQ(FrameWaitMs({}), 2000u);
  EXPECT_EQ(FrameWaitMs({1, 30}), 2000u);
  EXPECT_EQ(FrameWaitMs({1, 1}), 6000u);
  EXPECT_EQ(FrameWaitMs({10, 1}), 15000u);
  // This many seconds does not fit 32 bits once turned into milliseconds; a wrapped product could
  // fall below the upper bound.
  EXPECT_EQ(FrameWaitMs({0xFFFFFFFF, 1}), 15000u);
}

TEST(V4l2Enumerator, KeepsCaptureNodesInBusThenNodeOrder) {
  constexpr std::uint32_t kCapture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  // The capabilities of the whole device, shared by its nodes. V4L2_CAP_DEVICE_CAPS sends the
  // reader to the second mask, which tells a capture node from its metadata sibling.
  constexpr std::uint32_t kAll = kCapture | V4L2_CAP_META_CAPTURE | V4L2_CAP_DEVICE_CAPS;
  std::vector<V4l2NodeCaps> nodes = {
      {"/dev/video3", 3, "USB Camera", "usb-0000:00:14.0-2", "uvcvideo", kAll, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING},
      {"/dev/video2", 2, "USB Camera", "usb-0000:00:14.0-2", "uvcvideo", kAll, kCapture},
      {"/dev/video0", 0, "USB Camera", "usb-0000:00:14.0-1", "uvcvideo", kAll, kCapture},
      {"/dev/video1", 1, "USB Camera", "usb-0000:00:14.0-1", "uvcvideo", kAll, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING},
      {"/dev/video5", 5, "Old Card", "PCI:0000:03:00.0", "bttv", kCapture, 0},
      {"/dev/video4", 4, "Encoder", "platform:enc", "enc", V4L2_CAP_VIDEO_M2M | V4L2_CAP_DEVICE_CAPS, V4L2_CAP_VIDEO_M2M},
      {"/dev/video6", 6, "Read Only", "platform:ro", "ro", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE, 0},
  };
  const auto list = SelectCaptureNodes(nodes);
  // Nodes 1 and 3 carry metadata, node 4 converts memory to memory and node 6 cannot stream. Node
  // 5 has no V4L2_CAP_DEVICE_CAPS, so its first mask counts. Its bus text sorts first because a
  // capital P precedes a small u.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, "/dev/video5");
  EXPECT_EQ(list[1].path, "/dev/video0");
  EXPECT_EQ(list[2].path, "/dev/video2");
  EXPECT_EQ(list[2].card, "USB Camera");

  EXPECT_TRUE(IsVideoCaptureNode(kCapture, 0));
  EXPECT_FALSE(IsVideoCaptureNode(kCapture | V4L2_CAP_DEVICE_CAPS, V4L2_CAP_META_CAPTURE));
}

TEST(V4l2Enumerator, ReadsUnterminatedDriverTexts) {
  std::uint8_t card[32];
  std::memset(card, 'A', sizeof card);
  EXPECT_EQ(FixedText(card, sizeof card), std::string(32, 'A'));
  // Overwrites the first 17 bytes: the name, three blanks, a zero byte and "junk". The text must
  // end at the zero and lose its trailing blanks, whatever follows in the field.
  std::memcpy(card, "HD Webcam   \0junk", 17);
  EXPECT_EQ(FixedText(card, sizeof card), "HD Webcam");
}

TEST(V4l2Enumerator, AFolderWithoutNodesListsNothing) {
  EXPECT_TRUE(V4l2Enumerator("/nonexistent-folder").Enumerate().empty());
  VideoResult r = VideoResult::Ok;
  // A node that is gone by the time it is opened gives a null device and a reason, not a failure
  // of some general kind.
  EXPECT_EQ(V4l2Enumerator().Open({"/nonexistent-folder/video0", "", "", ""}, &r), nullptr);
  EXPECT_EQ(r, VideoResult::Vanished);
}

}  // namespace
}  // namespace platform
