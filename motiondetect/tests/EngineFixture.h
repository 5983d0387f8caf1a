#pragma once
// A detection engine with its peers in one process: profile 7 in the store, the fake programs in
// the install folder, a main program and capture window (CapturePeer), the device's frame
// channel written by the test, a private tick service and a test clock that stands still unless
// a test moves it. Frames come from FrameScript: a textured picture in which a test inverts the
// green of whole cells, so that a frame differs from the one before in exactly that many cells.

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "CapturePeer.h"
#include "DetectorFixture.h"
#include "framechannel/FrameChannel.h"
#include "motiondetect/MotionDetector.h"
#include "platform/kernel/Tick.h"

namespace motdet_test {

class FrameScript {
 public:
  explicit FrameScript(int width = 320, int height = 240, unsigned seed = 1) : m_frame(width, height, 3) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(20, 200);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 3 * width; ++x) m_frame.Row(y)[x] = static_cast<std::uint8_t>(level(rng));
    m_cells = CMotionGrid(width, height).LayoutCopy().cells;
  }
  // The next frame with `cells` cells changed (every fifth cell, from cell 0), or unchanged.
  const platform::Image& Motion(int cells) {
    for (int i = 0; i < cells; ++i) {
      const platform::Rect& cell = m_cells[static_cast<std::size_t>(i * 5 % static_cast<int>(m_cells.size()))];
      for (int y = cell.y; y < cell.y + cell.height; ++y)
        for (int x = cell.x; x < cell.x + cell.width; ++x) m_frame.Row(y)[3 * x + 1] = 255 - m_frame.Row(y)[3 * x + 1];
    }
    return m_frame;
  }
  const platform::Image& Quiet() const { return m_frame; }

 private:
  platform::Image m_frame;
  std::vector<platform::Rect> m_cells;
};

inline std::vector<std::uint8_t> DoubleBytes(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return bytes;
}

struct ProfileValues {
  int device = 21;
  int delay = 0;
  int frameRate = 0;
  std::array<int, 3> responses = {11, 12, 13};
};

inline void WriteProfile(int id, const ProfileValues& values) {
  const std::string key = ProfileKey(id);
  PutString(key, "Description", "Driveway");
  PutDword(key, "Source", EncodeProfileSource(values.device, 1));
  PutBinary(key, "Sensitivity", DoubleBytes(SensitivityFromSlider(500)));  // at least 3 changed cells
  PutDword(key, "Delay", static_cast<DWORD>(values.delay));
  PutDword(key, "Frame Rate", static_cast<DWORD>(values.frameRate));
  for (int level = 1; level <= 3; ++level) {
    const int response = values.responses[static_cast<std::size_t>(level - 1)];
    PutDword(key, ("Response_" + std::to_string(level)).c_str(), static_cast<DWORD>(response));
    // The response profiles exist, as the setup dialog leaves them.
    if (response >= 0) {
      PutString(std::string(kProduct) + "\\Response\\" + std::to_string(response), "_Description", "Play a sound");
    }
  }
}

class EngineTest : public ::testing::Test {
 protected:
  static constexpr int kId = 7;
  static constexpr int kDevice = 21;

  explicit EngineTest(int device = kDevice) : m_device(device), m_peer(device) {}

  void SetUp() override {
    m_fakes = InstallFakePrograms();
    ProfileValues values;
    values.device = m_device;
    WriteProfile(kId, values);
    if (m_device > 10) {
      ASSERT_TRUE(m_writer.Open(m_device, 0));
    }
  }

  void TearDown() override {
    m_engine.reset();
    SetDetectorMessageSink(nullptr);
  }

  CMotionDetector& Engine() {
    if (!m_engine) {
      m_engine = std::make_unique<CMotionDetector>(320, 240, 20, 20, 0.75, 10.0, 0.008, kId, &m_ticks);
      m_engine->SetStatusWindow(m_peer.MainWindow());
      m_engine->SetPreviewWindow(m_peer.MainWindow());
      CFrameAcquisition::Timings timings;
      timings.registerTimeoutMs = 1500;
      timings.deviceMutexWaitMs = 200;
      m_engine->Acquisition().SetTimings(timings);
    }
    return *m_engine;
  }

  // One frame step whose frame request finds `frame` written into the channel (none: the
  // capture side says the frame is ready without writing one).
  void Tick(const platform::Image* frame, DWORD reply = CapturePeer::kReady) {
    CapturePeer::Step step;
    step.reply = reply;
    if (frame) {
      platform::Image copy = *frame;
      step.before = [this, copy] { m_writer.Write(copy.Data(), copy.Width(), copy.Height(), copy.Alignment()); };
    }
    m_peer.Push(std::move(step));
    Engine().OnFrameTick();
  }
  void Fill() {
    for (int i = 0; i < 4; ++i) Tick(&m_frames.Motion(0));
  }

  // The response program's command lines so far, once there are `count`.
  std::vector<std::vector<std::string>> Responses(std::size_t count) {
    EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return ReadArgvLines(m_fakes.quorRespLog).size() >= count; }, 10000));
    return ReadArgvLines(m_fakes.quorRespLog);
  }

  // A registration of the message (of that period, unless 0).
  bool HasTick(platform::UINT message, DWORD period = 0) const {
    for (const TickSlot& slot : m_ticks.Slots())
      if (slot.active && slot.message == message && (period == 0 || slot.period == period)) return true;
    return false;
  }

  const int m_device;
  FakePrograms m_fakes;
  platform::TestClock m_clock{100000};
  CTickService m_ticks;
  CapturePeer m_peer;
  CFrameChannel m_writer{FrameChannelRole::Writer};
  FrameScript m_frames;
  std::unique_ptr<CMotionDetector> m_engine;
};

}  // namespace motdet_test
