// Network cameras as users have them, through tamrel and the capture program it starts: a stream
// cut at a boundary of its own, declared in the response's Content-Type, with no "Separator" in
// the store, gives its pictures to a frame client; a picture whose header claims a huge size
// does not keep the capture program's memory once normal pictures return.
#include <fstream>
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
using tamrel::testing::StatusKb;
using tamrel::testing::WaitUntil;

DWORD Send(platform::HWND hwnd, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
  platform::DWORD_PTR reply = 0;
  if (!platform::SendMessageTimeout(hwnd, message, w, l, platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, 5000,
                                    &reply))
    return 0;
  return static_cast<DWORD>(reply);
}

// Asks the capture window for frames until the channel holds `picture` (320 x 240).
bool ClientSees(platform::HWND capture, DWORD id, const std::vector<std::uint8_t>& picture) {
  CFrameChannel reader(FrameChannelRole::Reader);
  std::vector<std::uint8_t> pixels(picture.size());
  return WaitUntil([&] {
    if (Send(capture, WM_CAPTURE_GET_FRAME, id, 0) != id) return false;
    if (!reader.IsOpen() && !reader.Open(Journey::kCameraDevice, 0)) return false;
    DWORD stamp = 0;
    int w = 0, h = 0, rowBytes = 0;
    return reader.Read(pixels.data(), pixels.size(), stamp, w, h, rowBytes) && w == 320 && h == 240 &&
           pixels == picture;
  }, Journey::kWaitMs);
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
  EXPECT_TRUE(ClientSees(capture, id, picture)) << suite.Log();
  Send(capture, WM_CAPTURE_REMOVE_CLIENT, id, 0);
  // No report of a stream without pictures in the capture program's log.
  EXPECT_EQ(suite.Log().find("no picture for"), std::string::npos) << suite.Log();
  EXPECT_FALSE(suite.Screenshot("camera").empty());

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST(NetCamJourney, AnOutsizedPictureGivesItsMemoryBackOnceNormalPicturesReturn) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  // A second of a kilobyte whose header claims 8000 x 8000 pixels (within the per-side limit;
  // its decode buffer alone is 8000 x 3 x 8000 bytes), then normal pictures.
  std::vector<std::uint8_t> outsized = platform::testing::EncodeJpeg(platform::testing::PatternRgb(16, 16), 16, 16,
                                                                     TJPF_RGB, TJSAMP_420);
  for (std::size_t i = 0; i + 9 < outsized.size(); ++i) {
    if (outsized[i] == 0xFF && outsized[i + 1] == 0xC0) {
      outsized[i + 5] = outsized[i + 7] = 8000 >> 8;
      outsized[i + 6] = outsized[i + 8] = 8000 & 0xFF;
      break;
    }
  }
  constexpr long kOutsizedKb = 8000L * 3 * 8000 / 1024;
  const auto jpeg = platform::testing::EncodeJpeg(platform::testing::PatternRgb(320, 240), 320, 240, TJPF_RGB, TJSAMP_420);
  const auto dir = tamrel::testing::MakeTempDir("pictures");
  tamrel::testing::WriteFile(dir / "outsized.jpg", std::string(outsized.begin(), outsized.end()));
  tamrel::testing::WriteFile(dir / "normal.jpg", std::string(jpeg.begin(), jpeg.end()));
  ASSERT_TRUE(suite.AddCameraSource(1, "Porch", "/video?first=50",
                                    {"--frames", (dir / "outsized.jpg").string(), (dir / "normal.jpg").string()}))
      << suite.Error();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();

  platform::HWND capture = 0;
  ASSERT_TRUE(WaitUntil([&] { return (capture = suite.CaptureWindow(Journey::kCameraDevice)) != 0; }, Journey::kWaitMs))
      << suite.Log();
  const auto programs = suite.ProcessesNamed("tmvidcap");
  ASSERT_EQ(programs.size(), 1u);
  const pid_t vidcap = programs[0].pid;
  const DWORD id = Send(capture, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  ASSERT_TRUE(IsCaptureClientReply(id));
  // The outsized picture was taken: the capture program's peak holds its buffer.
  ASSERT_TRUE(WaitUntil([&] {
    Send(capture, WM_CAPTURE_GET_FRAME, id, 0);
    return StatusKb(vidcap, "VmHWM") > kOutsizedKb;
  }, Journey::kWaitMs)) << StatusKb(vidcap, "VmHWM") << " kB at most";
  ASSERT_TRUE(ClientSees(capture, id, platform::testing::ReferenceDecode(jpeg, 320, 240, TJPF_RGB, TJFLAG_FASTUPSAMPLE)));
  const long peak = StatusKb(vidcap, "VmHWM");
  const long resident = StatusKb(vidcap, "VmRSS");
  EXPECT_LT(resident, peak - kOutsizedKb * 3 / 4) << resident << " kB resident after a peak of " << peak << " kB";
  Send(capture, WM_CAPTURE_REMOVE_CLIENT, id, 0);

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace
