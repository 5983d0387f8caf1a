// A network camera as users have them: its stream cut at a boundary of its own, declared in the
// response's Content-Type, with no "Separator" in the store. tamrel starts the capture program,
// and the camera's pictures reach a frame client of it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "capture/device/CaptureClient.h"
#include "capture/device/CaptureMessages.h"
#include "capture/framechannel/FrameChannel.h"
#include "platform/bus/Bus.h"
#include "platform/imaging/tests/JpegTestSupport.h"

namespace {

using platform::DWORD;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

DWORD Send(platform::HWND hwnd, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
  platform::DWORD_PTR reply = 0;
  if (!platform::SendMessageTimeout(hwnd, message, w, l, platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, 5000,
                                    &reply))
    return 0;
  return static_cast<DWORD>(reply);
}

TEST(NetCamJourney, ACameraWhoseStreamDeclaresItsOwnBoundaryGivesItsPicture) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  // Parts opened by "--ipcamera" lines with part headers, as most cameras and streaming tools
  // write them; the response says so: "multipart/x-mixed-replace; boundary=ipcamera".
  ASSERT_TRUE(suite.AddCameraSource(
      1, "Porch", "/parts?boundary=ipcamera&type=multipart%2Fx-mixed-replace%3B%20boundary%3Dipcamera"))
      << suite.Error();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();

  platform::HWND capture = 0;
  ASSERT_TRUE(WaitUntil([&] { return (capture = suite.CaptureWindow(Journey::kCameraDevice)) != 0; }, Journey::kWaitMs))
      << suite.Log();
  const DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(IsCaptureClientReply(id));
  // The camera's picture, as the capture program decodes it.
  const auto jpeg = platform::testing::EncodeJpeg(platform::testing::PatternRgb(320, 240), 320, 240, TJPF_RGB, TJSAMP_420);
  const auto picture = platform::testing::ReferenceDecode(jpeg, 320, 240, TJPF_RGB, TJFLAG_FASTUPSAMPLE);
  CFrameChannel reader(FrameChannelRole::Reader);
  std::vector<std::uint8_t> pixels(picture.size());
  bool seen = false;
  EXPECT_TRUE(WaitUntil([&] {
    if (Send(capture, WM_CAPTURE_GET_FRAME, id, 0) != id) return false;
    if (!reader.IsOpen() && !reader.Open(Journey::kCameraDevice, 0)) return false;
    DWORD stamp = 0;
    int w = 0, h = 0, rowBytes = 0;
    seen = reader.Read(pixels.data(), pixels.size(), stamp, w, h, rowBytes) && w == 320 && h == 240 &&
           pixels == picture;
    return seen;
  }, Journey::kWaitMs)) << suite.Log();
  reader.Close();
  Send(capture, WM_CAPTURE_REMOVE_CLIENT, id, 0);
  // No report of a stream without pictures in the capture program's log.
  EXPECT_EQ(suite.Log().find("no picture for"), std::string::npos) << suite.Log();
  EXPECT_FALSE(suite.Screenshot("camera").empty());

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
