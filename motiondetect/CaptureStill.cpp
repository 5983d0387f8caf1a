/*
 * Fetches one frame from a device's capture process through window messages: register as a client,
 * poll until a frame is ready, load it, unregister. The client id won by registering goes into the
 * frame request, the file name and the removal, so the steps can't be reordered. Both waits are
 * retry loops against a steady clock, and they block the calling thread.
 */
#include "motiondetect/CaptureStill.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/InstallPaths.h"
#include "framechannel/FrameChannel.h"
#include "motiondetect/DetectorMessages.h"
#include "motiondetect/FrameStill.h"
#include "motiondetect/QueryCaptureWindow.h"
#include "platform/bus/Bus.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr platform::LPARAM kMotionDetectorTag = 0x444D0000;

// False when there is no window or the message failed or timed out; the reply has a meaning only
// after true.
bool Send(platform::HWND window, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, unsigned timeoutMs,
          platform::DWORD_PTR* reply) {
  return window != 0 && platform::SendMessageTimeout(window, message, wParam, lParam, platform::SMTO_ABORTIFHUNG,
                                                     timeoutMs, reply) != 0;
}

}  // namespace

StillResult CaptureStill(int device, int input, const std::string& temporaryDir, const StillTimings& timings) {
  StillResult result;
  if (device < 0) return result;
  input = std::max(input, 0);
  platform::HWND window = 0;
  int clientId = -1;
  const auto registerEnd = Clock::now() + std::chrono::milliseconds(timings.registerTimeoutMs);
  for (;;) {
    // A capture process that is still starting has no window yet: asked again like a refusal.
    if (window == 0) window = QueryCaptureWindow(device, 1, timings.sendTimeoutMs);
    platform::DWORD_PTR reply = 0;
    // A reply counts as acceptance only if its high word is zero; the low word is then the client
    // id. 0x00000003 gives client 3, while 0xFFFFFFFF is retried.
    if (Send(window, WM_CAPTURE_ADD_CLIENT, 0, kMotionDetectorTag, timings.sendTimeoutMs, &reply) && (reply & 0xFFFF0000u) == 0) {
      clientId = static_cast<int>(reply & 0xFFFF);
      break;
    }
    // Tested after the attempt, so even a zero timeout allows one try. No client is registered
    // yet, hence the direct return.
    if (Clock::now() >= registerEnd) {
      result.status = StillStatus::NotConnected;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.registerRetryMs));
  }

  // Started only now, so a slow registration does not use up the time for the frame.
  const auto frameEnd = Clock::now() + std::chrono::milliseconds(timings.frameTimeoutMs);
  bool ready = false;
  for (;;) {
    platform::DWORD_PTR reply = 0;
    if (Send(window, WM_CAPTURE_GET_FRAME, static_cast<platform::WPARAM>(clientId), input & 0xFF, timings.sendTimeoutMs, &reply) &&
        (reply & 0xFFFF0000u) == 0) {
      ready = true;
      break;
    }
    if (Clock::now() >= frameEnd) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.frameRetryMs));
  }
  if (!ready) {
    result.status = StillStatus::NoFrame;
  } else if (device < 10) {
    char name[32];
    // The client id is not padded: device 3 with client 12 reads "0312.dib".
    std::snprintf(name, sizeof name, "%02d%d.dib", device, clientId);
    result.dib = LoadDibFile(InstallPaths::ToDisk(temporaryDir + "\\" + name, temporaryDir));
    result.status = result.dib.empty() ? StillStatus::ReadFailed : StillStatus::Ok;
  } else {
    CFrameChannel channel(FrameChannelRole::Reader);
    // A channel that does not open leaves the DIB empty, which is reported below as ReadFailed.
    if (channel.Open(device, input)) result.dib = ReadChannelStill(channel);
    channel.Close();
    result.status = result.dib.empty() ? StillStatus::ReadFailed : StillStatus::Ok;
  }
  // Once, on every way out after the registration.
  Send(window, WM_CAPTURE_REMOVE_CLIENT, static_cast<platform::WPARAM>(clientId), 0, timings.sendTimeoutMs, nullptr);
  return result;
}
