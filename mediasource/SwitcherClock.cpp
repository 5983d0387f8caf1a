/*
 * Supplies the process-wide clock from the steady clock, which changes of the system time do not
 * move.
 */
#include "mediasource/SwitcherClock.h"

#include <chrono>
#include <thread>

namespace {

class RealSwitcherClock final : public SwitcherClock {
 public:
  platform::DWORD NowMs() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Keeps the low 32 bits; unsigned subtraction survives the wrap: 5 - 4294967290 gives 11.
    return static_cast<platform::DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  void SleepMs(platform::DWORD ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

SwitcherClock& SwitcherClock::Real() {
  static RealSwitcherClock clock;
  return clock;
}
