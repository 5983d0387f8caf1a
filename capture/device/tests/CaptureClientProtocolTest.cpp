// The client side of a capture device: registration, size and quality, and the frame writes.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "FakeCaptureDevice.h"
#include "capture/device/CaptureEvents.h"
#include "capture/device/CaptureMessages.h"
#include "platform/kernel/Tick.h"

namespace {

using capturetest::FakeCaptureDevice;
using capturetest::MakeSourceKey;
using platform::DWORD;

constexpr char kKey[] = "Software\\CaptureTest\\MediaSource1\\Source0";

TEST(CaptureClients, IdsAreUniqueAndDisabledSourcesRefuseViewersOnly) {
  platform::TestClock clock(0x12340000);  // a frozen clock: every registration in "one millisecond"
  MakeSourceKey(kKey);
  CaptureClientList clients;
  FakeCaptureDevice device(12, 0, kKey, &clients);
  const DWORD first = device.AddClient(kClientTagMainProgram);
  const DWORD second = device.AddClient(0x0500A8C0);
  EXPECT_EQ(first, 1u);  // the tick's low word 0 becomes 1
  EXPECT_EQ(second, 2u);
  clock.Set(0xFFFF);
  EXPECT_EQ(device.AddClient(0x0600A8C0), 0xFFFFu);
  EXPECT_EQ(device.AddClient(0x0700A8C0), 3u);  // 0xFFFF is taken; after it come 1, 2, 3

  device.SetEnabled(false);
  EXPECT_EQ(device.AddClient(0x0800A8C0), kCaptureStopped);
  EXPECT_NE(device.AddClient(kClientTagMainProgram), kCaptureStopped);
  EXPECT_NE(device.AddClient(kClientTagMotionDetector), kCaptureStopped);
  EXPECT_EQ(device.ClientCount(), 6u);
  ASSERT_EQ(clients.size(), 6u);
  EXPECT_EQ(clients[1]->tag, 0x0500A8C0u);
  EXPECT_EQ(clients[1]->sourceNumber, 0u);
  EXPECT_EQ(clients[1]->size, 35u);
  EXPECT_EQ(clients[1]->quality, 35u);

  DWORD tag = 0;
  std::unique_ptr<CaptureClient> record;
  EXPECT_EQ(device.RemoveClient(0x10002, &tag, &record), 0u);  // the low word names the client
  EXPECT_EQ(tag, 0x0500A8C0u);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, 2);
  EXPECT_EQ(device.RemoveClient(2, &tag, nullptr), kCaptureUnknownClient);
  EXPECT_EQ(clients[1]->id, 0xFFFF);  // the others keep their order
}

TEST(CaptureClients, SizeAndQualityKeepTheirLowWordAndFlagOneReply) {
  MakeSourceKey(kKey);
  CaptureClientList clients;
  FakeCaptureDevice device(12, 0, kKey, &clients);
  const DWORD id = device.AddClient(kClientTagMainProgram);
  struct Case {
    DWORD value;
    DWORD size;
    DWORD quality;
  };
  const Case cases[] = {{150, 150, 99}, {0x10050, 0x50, 80}, {99, 99, 99}, {100, 100, 99}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(device.SetClientSize(id, c.value), id);
    EXPECT_EQ(device.SetClientQuality(id, c.value), id);
    EXPECT_EQ(device.GetClientSize(id), c.size);
    EXPECT_EQ(device.GetClientQuality(id), c.quality);
  }
  const DWORD unknown = id + 7;
  EXPECT_EQ(device.SetClientSize(unknown, 5), 0u);
  EXPECT_EQ(device.GetClientSize(unknown), 0u);
  EXPECT_EQ(device.SetClientQuality(unknown, 5), 0u);
  EXPECT_EQ(device.GetClientQuality(unknown), 0u);
  EXPECT_EQ(clients[0]->sizeChanged, 1);
  EXPECT_EQ(clients[0]->qualityChanged, 1);
}

TEST(CaptureClients, AFrameRequestWithoutARunningOwnerIsStopped) {
  MakeSourceKey(kKey);
  CaptureClientList clients;
  FakeCaptureDevice device(12, 0, kKey, &clients);
  const DWORD id = device.AddClient(kClientTagMainProgram);
  EXPECT_EQ(device.RequestFrame(id + 1), kCaptureUnknownClient);
  EXPECT_EQ(device.RequestFrame(id), kCaptureStopped);  // no owner
  device.SetCaptureOwner(&device);
  EXPECT_EQ(device.RequestFrame(id), kCaptureStopped);  // no thread
}

TEST(CaptureDeviceConstruction, KeyEventsAndChannelDecideWhetherTheDeviceCanRun) {
  CaptureClientList clients;
  FakeCaptureDevice missing(12, 0, "Software\\CaptureTest\\Nowhere", &clients);
  EXPECT_FALSE(missing.StartThread());  // no source key: no events either
  EXPECT_FALSE(missing.ChannelOpened());

  MakeSourceKey(kKey, "Front door");
  FakeCaptureDevice device(12, 0, kKey, &clients);
  EXPECT_EQ(device.Title(), "Front door");
  EXPECT_TRUE(device.ChannelOpened());
  // The events are named after device and source; the idle event starts set.
  platform::Event idle;
  ASSERT_EQ(idle.Open(CaptureEventName(CaptureEvent::Idle, 12, 0)), platform::ERROR_SUCCESS);
  EXPECT_TRUE(idle.IsSet());
  platform::Event wanted;
  ASSERT_EQ(wanted.Open(CaptureEventName(CaptureEvent::FrameWanted, 12, 0)), platform::ERROR_SUCCESS);
  EXPECT_FALSE(wanted.IsSet());
  EXPECT_EQ(CaptureEventName(CaptureEvent::Quit, 21, 3), "{5E450393941C47b19D3DC476D6A93301_21Q3");

  // A second writer of the same source gets no channel and so cannot serve frames.
  FakeCaptureDevice twin(12, 0, kKey, &clients);
  EXPECT_FALSE(twin.ChannelOpened());
  twin.SetCaptureOwner(&twin);
  capturetest::ThreadGuard guard({&twin});
  ASSERT_TRUE(twin.StartThread());
  const DWORD id = twin.AddClient(kClientTagMainProgram);
  EXPECT_EQ(twin.RequestFrame(id), kCaptureStopped);
  EXPECT_TRUE(twin.QuitThread(CCaptureDevice::kQuitWaitMs));
}

TEST(CaptureFrames, WriteFrameChecksTheFormatAndPadsShortFrames) {
  MakeSourceKey(kKey);
  CaptureClientList clients;
  FakeCaptureDevice device(12, 0, kKey, &clients, 5, 2);
  const std::vector<std::uint8_t> frame(2 * 16, 0x7F);  // 5 x 3 = 15 bytes, rows of 16
  EXPECT_EQ(device.WriteFrame(frame.data(), frame.size()), kWriteFrameNoFormat);
  EXPECT_EQ(device.GetFrameSize(), 0u);
  device.SetFormat(5, 2, 4);
  EXPECT_EQ(device.GetFrameSize(), (2u << 16) | 5u);

  EXPECT_EQ(device.WriteFrame(frame.data(), frame.size() + 1), kWriteFrameTooLong);
  EXPECT_EQ(device.WriteFrame(frame.data(), frame.size()), kWriteFrameDone);
  EXPECT_EQ(device.WriteFrame(frame.data(), 20), kWriteFrameShort);

  // The short frame reached the readers completed with black, row 2 past byte 4.
  CFrameChannel reader(FrameChannelRole::Reader);
  ASSERT_TRUE(reader.Open(12, 0));
  std::vector<std::uint8_t> out(64);
  DWORD stamp = 0;
  int width = 0, height = 0, rowBytes = 0;
  ASSERT_TRUE(reader.Read(out.data(), out.size(), stamp, width, height, rowBytes));
  EXPECT_EQ(width, 5);
  EXPECT_EQ(rowBytes, 16);
  EXPECT_EQ(out[19], 0x7F);
  EXPECT_EQ(out[20], 0);
  EXPECT_EQ(out[31], 0);

  // The stamp moves without new pixels; a 4-byte pixel format widens the rows.
  const DWORD before = stamp;
  EXPECT_TRUE(device.TouchFrame());
  ASSERT_TRUE(reader.Read(out.data(), out.size(), stamp, width, height, rowBytes));
  EXPECT_NE(stamp, before);
  ASSERT_TRUE(device.SetChannelFormat(CFrameChannel::kPixelFormatSwapDrop, CFrameChannel::kFlagsKeepRows));
  const std::vector<std::uint8_t> wide(2 * 20, 1);
  EXPECT_EQ(device.WriteFrame(wide.data(), wide.size()), kWriteFrameDone);
  EXPECT_EQ(device.WriteFrame(frame.data(), frame.size()), kWriteFrameShort);

  // Sizes beyond the channel's limits are refused before any arithmetic on them.
  device.SetFormat(1 << 30, 1 << 30, 4);
  EXPECT_EQ(device.WriteFrame(frame.data(), frame.size()), kWriteFrameFailed);
}

TEST(CaptureFrames, AWriteWithoutChannelIsDropped) {
  MakeSourceKey(kKey);
  CaptureClientList clients;
  FakeCaptureDevice first(12, 0, kKey, &clients);
  FakeCaptureDevice second(12, 0, kKey, &clients);  // its channel did not open
  second.SetFormat(8, 4, 4);
  const std::vector<std::uint8_t> frame = second.Frame(1);
  EXPECT_EQ(second.WriteFrame(frame.data(), frame.size()), kWriteFrameNoChannel);
  EXPECT_FALSE(second.TouchFrame());
  EXPECT_FALSE(second.SetChannelFormat(2, 2));
}

}  // namespace
