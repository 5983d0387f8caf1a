// The sample callback on its own: the streaming side is played by the test thread.

#include "mediasource/GrabberCallback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "TestSupport.h"
#include "mediasource/DShowCapture.h"
#include "platform/video/TestVideoDeviceSet.h"

using platform::BYTE;
using platform::DWORD;
using platform::E_FAIL;
using platform::HRESULT;
using platform::S_OK;

namespace {

class CountingWriter final : public CSampleWriter {
 public:
  platform::LONG WriteFrame(const BYTE*, DWORD length) override {
    ++writes;
    lastLength = length;
    return 5;
  }
  int writes = 0;
  DWORD lastLength = 0;
};

// Feeds samples until the waiter has its answer.
HRESULT Serve(CGrabberCallback& callback, std::future<HRESULT>& waiter, const BYTE* data, platform::LONG length) {
  EXPECT_TRUE(tamrel::testing::WaitUntil(
      [&] {
        callback.BufferCB(0.5, data, length);
        return waiter.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
      },
      20'000));
  return waiter.get();
}

TEST(GrabberCallback, ReleaseFlagOnlyWakesTheWaiter) {
  CGrabberCallback callback;
  int result = -1;
  auto waiter = std::async(std::launch::async, [&] { return callback.WaitForSample(1, nullptr, &result, 20'000); });
  EXPECT_EQ(Serve(callback, waiter, nullptr, 0), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_GE(callback.SampleCount(), 1);
  EXPECT_EQ(callback.LastSampleTime(), 0.5);
  // Neither flag nor target: nothing would wake it, so it fails at once.
  EXPECT_EQ(callback.WaitForSample(0, nullptr, &result, 20'000), E_FAIL);
}

TEST(GrabberCallback, AWriterStaysArmedUntilASampleWithDataComes) {
  CGrabberCallback callback;
  CountingWriter writer;
  platform::LONG result = 0;
  auto waiter = std::async(std::launch::async, [&] { return callback.WaitForSample(writer, &result, 20'000); });
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return callback.WantsData(); }, 20'000));
  callback.BufferCB(0.1, nullptr, 0);  // a frame taken without conversion
  EXPECT_TRUE(callback.WantsData());
  EXPECT_EQ(writer.writes, 0);
  const BYTE sample[12] = {};
  EXPECT_EQ(Serve(callback, waiter, sample, sizeof sample), S_OK);
  EXPECT_EQ(writer.writes, 1);
  EXPECT_EQ(writer.lastLength, 12u);
  EXPECT_EQ(result, 5);
  EXPECT_FALSE(callback.WantsData());
}

TEST(GrabberCallback, ATimedOutWaitIsDisarmed) {
  CGrabberCallback callback;
  CountingWriter writer;
  platform::LONG result = 0;
  EXPECT_EQ(callback.WaitForSample(writer, &result, 20), VFW_E_TIMEOUT);
  EXPECT_FALSE(callback.WantsData());
  const BYTE sample[4] = {};
  callback.BufferCB(1.0, sample, sizeof sample);
  EXPECT_EQ(writer.writes, 0);  // the late sample does not reach the waiter that left
}

TEST(GrabberCallback, SkipFramesCountsSamples) {
  CGrabberCallback callback;
  EXPECT_EQ(callback.SkipFrames(0, 0), S_OK);
  auto waiter = std::async(std::launch::async, [&] { return callback.SkipFrames(3, 20'000); });
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return waiter.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; }, 1000));
  EXPECT_EQ(Serve(callback, waiter, nullptr, 0), S_OK);
  EXPECT_GE(callback.SampleCount(), 3);
  // Too few samples within the bound: the count is cleared and the skip fails.
  EXPECT_EQ(callback.SkipFrames(5, 20), E_FAIL);
}

// After an input switch only frames taken since the skip began count: one taken before it,
// still on its way to the callback or queued by the driver, shows the previous camera.
TEST(GrabberCallback, SkipFramesPassesOverSamplesTakenBeforeTheSkip) {
  CGrabberCallback callback;
  const auto feed = [&](double sampleTime, const std::atomic<bool>& done) {
    return std::async(std::launch::async, [&callback, sampleTime, &done] {
      while (!done) {
        callback.BufferCB(sampleTime, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  };
  std::atomic<bool> done{false};
  {
    auto stale = feed(0.5, done);
    EXPECT_EQ(callback.SkipFrames(1, 200, 1.0), E_FAIL);
    done = true;
  }
  done = false;
  auto fresh = feed(1.0, done);  // taken at the very moment the skip began: it counts
  EXPECT_EQ(callback.SkipFrames(3, 20'000, 1.0), S_OK);
  done = true;
}

TEST(GrabberCallback, AnEndedStreamFailsWaitsUntilTheNextStarts) {
  CGrabberCallback callback;
  int result = 0;
  auto waiter = std::async(std::launch::async, [&] { return callback.WaitForSample(1, nullptr, &result, 60'000); });
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return waiter.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; }, 1000));
  callback.StreamEnded(VIDEO_E_DEVICE_GONE);
  EXPECT_EQ(waiter.get(), VIDEO_E_DEVICE_GONE);
  EXPECT_EQ(callback.WaitForSample(1, nullptr, &result, 60'000), VIDEO_E_DEVICE_GONE);
  EXPECT_EQ(callback.SkipFrames(2, 60'000), VIDEO_E_DEVICE_GONE);
  callback.StreamStarted();
  EXPECT_EQ(callback.WaitForSample(1, nullptr, &result, 10), VFW_E_TIMEOUT);
}

// A sample larger than the grab buffer is cut to it, and the copy reports so.
TEST(GrabberCallback, ALongerSampleIsCutToTheGrabBuffer) {
  platform::TestVideoDeviceSet set(platform::TestVideoDeviceSet::Parse("Cam?sizes=160x120"));
  CDShowCapture capture(&set);
  std::vector<BYTE> sample(160 * 3 * 120 + 100, 0xAB);
  EXPECT_EQ(capture.CopySample(sample.data(), 10), 1);  // no buffer yet
  ASSERT_EQ(capture.BuildGraph(capture.FindCaptureFilter("Cam"), 160, 120, 333333, "Capture"), S_OK);
  ASSERT_EQ(capture.AllocBuffer(1), S_OK);
  EXPECT_EQ(capture.CopySample(sample.data(), 100), 0);

  CGrabberCallback& callback = capture.Callback();
  int result = -1;
  auto waiter = std::async(std::launch::async, [&] { return callback.WaitForSample(0, &capture, &result, 20'000); });
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return callback.WantsData(); }, 20'000));
  EXPECT_EQ(Serve(callback, waiter, sample.data(), static_cast<platform::LONG>(sample.size())), S_OK);
  EXPECT_EQ(result, 1);
}

}  // namespace
