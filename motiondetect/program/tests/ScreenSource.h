#pragma once
// What the tests that watch the private X server's screen share: the screen media source as the
// main program's wizard saves it, and a thread that makes motion on the screen.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ProfileStore.h"
#include "ScreenPainter.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/tests/ScreenSourceRecord.h"
#include "mediasource/MediaSourceTree.h"
#include "mediasource/PrivateStruct.h"

namespace motdet_test {

inline constexpr int kMediaSource = 1;
inline constexpr int kScreenDevice = 12;
inline constexpr int kScreenWidth = 640, kScreenHeight = 480;

// The whole screen, unscaled, as media source 1.
inline void MakeScreenSource() { mediasourcetest::SaveScreenMediaSource(kProduct, "0 0 640 480 640 480 1"); }

// Changes the screen's motion area every few milliseconds while motion is wanted, from a thread
// (and an X connection) of its own. The capture side and the detector keep their own pace, so
// each frame the detector reads shows the area one way or the other: about every other
// comparison finds it changed, which is motion for every status evaluation sooner or later.
class MotionPainter {
 public:
  MotionPainter() {
    m_thread = std::thread([this] {
      std::unique_ptr<ScreenPainter> painter;  // connects at the first motion, once the X server runs
      while (!m_quit) {
        if (m_moving) {
          if (!painter) painter = std::make_unique<ScreenPainter>();
          if (painter->Ok()) painter->Toggle();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
      }
    });
  }
  ~MotionPainter() {
    m_quit = true;
    m_thread.join();
  }
  void SetMoving(bool moving) { m_moving = moving; }

 private:
  std::atomic<bool> m_moving{false};
  std::atomic<bool> m_quit{false};
  std::thread m_thread;
};

}  // namespace motdet_test
