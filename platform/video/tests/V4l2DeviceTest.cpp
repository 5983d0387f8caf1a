// Against the machine's own V4L2 capture nodes, when it has any.

#include <gtest/gtest.h>

#include "platform/video/V4l2Enumerator.h"

namespace platform {
namespace {

TEST(V4l2Device, ListsTheMachinesCaptureNodesAndGrabsAFrame) {
  V4l2Enumerator nodes;
  const std::vector<VideoDeviceInfo> list = nodes.Enumerate();
  if (list.empty()) GTEST_SKIP() << "this machine has no V4L2 capture node (/dev/video*)";
  for (const VideoDeviceInfo& info : list) EXPECT_FALSE(info.card.empty()) << info.path;

  VideoResult r = VideoResult::Failed;
  auto device = nodes.Open(list.front(), &r);
  if (r == VideoResult::Busy) GTEST_SKIP() << list.front().path << " is in use";
  ASSERT_NE(device, nullptr) << VideoResultName(r);
  ASSERT_FALSE(device->Formats().empty());
  EXPECT_FALSE(device->Inputs().empty());
  StreamFormat format;
  ASSERT_EQ(device->GetFormat(format), VideoResult::Ok);
  // 320 x 240 when the device has it; its own format otherwise.
  device->SetFormat({320, 240, {1, 30}}, nullptr);
  ASSERT_EQ(device->GetFormat(format), VideoResult::Ok);
  r = device->StartStreaming();
  if (r == VideoResult::Busy) GTEST_SKIP() << list.front().path << " streams for another program";
  ASSERT_EQ(r, VideoResult::Ok);
  std::vector<std::uint8_t> rgb;
  FrameInfo info;
  VideoResult frame = VideoResult::Failed;
  // The first frames of some cameras fail to decode; a few tries are normal.
  for (int i = 0; i < 5 && frame != VideoResult::Ok; ++i) frame = device->NextFrame(FrameWaitMs(format.interval) * 2, info, &rgb);
  ASSERT_EQ(frame, VideoResult::Ok) << VideoResultName(frame);
  EXPECT_EQ(info.width, format.width);
  EXPECT_GE(info.bytesPerLine, info.width * 3);
  EXPECT_EQ(rgb.size(), static_cast<std::size_t>(info.bytesPerLine) * info.height);
  device->StopStreaming();
}

}  // namespace
}  // namespace platform
