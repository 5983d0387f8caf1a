// The network camera device against a camera on 127.0.0.1 (tests/fakes/netcam): the stream's
// frames in the frame channel, authentication and refusals, separators split or preceded by a
// partial match, garbage, the boundary the response declares, pictures cut short, and a stream
// that dies and is opened again.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../NetCamTestSupport.h"
#include "framechannel/FrameChannel.h"
#include "tests/fakes/PythonPeer.h"
#include "TestSupport.h"
#include "capture/device/CaptureMessages.h"
#include "capture/device/tests/FakeCaptureDevice.h"
#include "capture/netcam/MjpegCamDevice.h"
#include "platform/imaging/tests/JpegTestSupport.h"
#include "platform/kernel/Tick.h"

namespace {

using namespace netcamtest;
using platform::DWORD;
using tamrel::testing::WaitUntil;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 3;
constexpr int kWaitMs = 30000;

// Frame k: the test pattern with its red moved on by 70 k.
std::vector<std::uint8_t> FrameJpeg(int k) {
  std::vector<std::uint8_t> rgb = platform::testing::PatternRgb(kWidth, kHeight);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = static_cast<std::uint8_t>(rgb[i] + 70 * k);
  return platform::testing::EncodeJpeg(rgb, kWidth, kHeight, TJPF_RGB, TJSAMP_420);
}

class NetCamPeer : public ::testing::Test {
 protected:
  void SetUp() override { UseProductKey(); }
  void TearDown() override {
    if (device) device->QuitThread(60000);
  }

  // Starts the camera with the frames and the separator (C escapes), plus extra arguments.
  void StartCamera(const std::string& separator = "--myboundary\\nContent-type: image/jpeg\\n\\n",
                   std::vector<std::string> extra = {}) {
    const auto dir = tamrel::testing::MakeTempDir("frames");
    std::vector<std::string> args{"--log-file", (dir / "log").string(), "--separator", separator};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--frames");
    for (int k = 0; k < kFrames; ++k) {
      const auto file = dir / ("frame" + std::to_string(k) + ".jpg");
      const std::vector<std::uint8_t> jpeg = FrameJpeg(k);
      tamrel::testing::WriteFile(file, std::string(jpeg.begin(), jpeg.end()));
      references.push_back(platform::testing::ReferenceDecode(jpeg, kWidth, kHeight, TJPF_RGB, TJFLAG_FASTUPSAMPLE));
      args.push_back(file.string());
    }
    logFile = dir / "log";
    ASSERT_TRUE(peer.Start("netcam/netcam_fake.py", args)) << peer.Error();
  }

  // The camera's key pointing at `path` on the peer, and its device (thread not started).
  void MakeDevice(const std::string& path, const std::string& separator = "") {
    MakeCamera(key, "127.0.0.1", static_cast<DWORD>(peer.Port()), path);
    platform::HKEY open = CreateKey(key);
    if (separator.empty()) {
      platform::RegDeleteValue(open, "Separator");  // the camera's default
    } else {
      SetText(key, "Separator", separator);
    }
    device = std::make_unique<CMjpegCamDevice>(kNetCamDevice, 0, key, &clients);
    ASSERT_TRUE(device->ReadSettings(open));
    platform::RegCloseKey(open);
    device->SetCaptureOwner(device.get());
    device->SetStreamTimeoutMs(1000);
    device->OpenDevice();
  }

  int Gets() const {
    std::ifstream in(logFile);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  // Which frame the channel holds now (-1 when none matches).
  int ChannelFrame() {
    CFrameChannel reader(FrameChannelRole::Reader);
    if (!reader.Open(kNetCamDevice, 0)) return -1;
    std::vector<std::uint8_t> pixels(kWidth * 3 * kHeight);
    DWORD stamp = 0;
    int w = 0, h = 0, rowBytes = 0;
    if (!reader.Read(pixels.data(), pixels.size(), stamp, w, h, rowBytes) || w != kWidth || h != kHeight) return -1;
    for (int k = 0; k < kFrames; ++k) {
      if (pixels == references[static_cast<std::size_t>(k)]) return k;
    }
    return -1;
  }

  // Grabs on this thread until `frames` frames were written or `grabs` grabs were made.
  int GrabFrames(int frames, int grabs) {
    int written = 0;
    for (int i = 0; i < grabs && written < frames; ++i) written += device->GrabFrame(device.get()) == 0;
    return written;
  }

  tamrel::testing::PythonPeer peer;
  std::filesystem::path logFile;
  std::vector<std::vector<std::uint8_t>> references;
  const std::string key = MediaKey() + "\\Source0";
  CaptureClientList clients;
  capturetest::FakeControl control;
  std::unique_ptr<CMjpegCamDevice> device;
};

TEST_F(NetCamPeer, AClientGetsTheCamerasFramesThroughTheFrameChannel) {
  StartCamera();
  MakeDevice("/video");
  control.devices.push_back(device.get());
  device->SetControl(&control);
  ASSERT_TRUE(device->StartThread());
  const DWORD id = device->AddClient(kClientTagMainProgram);
  std::vector<bool> seen(kFrames, false);
  ASSERT_TRUE(WaitUntil([&] {
    if (IsCaptureClientReply(device->RequestFrame(id))) {
      const int k = ChannelFrame();
      if (k >= 0) seen[static_cast<std::size_t>(k)] = true;
    }
    return seen[0] && seen[1] && seen[2];
  }, kWaitMs));
  EXPECT_EQ(device->GetFrameSize(), (static_cast<DWORD>(kHeight) << 16) | kWidth);
  EXPECT_EQ(Gets(), 1);
}

TEST_F(NetCamPeer, OnlyASuccessfulResponseStartsACaptureAndFailuresBackOff) {
  StartCamera("--myboundary\\nContent-type: image/jpeg\\n\\n", {"--user", "viewer", "--password", "s3cret:pw"});
  platform::TestClock clock;
  MakeDevice("/video");
  EXPECT_EQ(device->BeginCapture(), 1);  // no credentials: 401
  EXPECT_EQ(Gets(), 1);
  EXPECT_EQ(device->BeginCapture(), 1);  // too soon: the camera is not asked
  EXPECT_EQ(Gets(), 1);
  clock.Advance(CNetCamDevice::kFirstRetryMs);
  SetText(key, "Username", "viewer");
  SetText(key, "Password", "s3cret:pw");
  SetText(key, "URI", "/no-such-page");
  EXPECT_EQ(device->BeginCapture(), 1);  // 404
  EXPECT_EQ(Gets(), 2);
  clock.Advance(CNetCamDevice::kFirstRetryMs);
  EXPECT_EQ(device->BeginCapture(), 1);  // the wait has doubled
  EXPECT_EQ(Gets(), 2);
  clock.Advance(CNetCamDevice::kFirstRetryMs);
  SetText(key, "URI", "/video");
  ASSERT_EQ(device->BeginCapture(), 0);
  EXPECT_EQ(GrabFrames(1, 20), 1);
  EXPECT_GE(ChannelFrame(), 0);
  device->EndCapture();
  EXPECT_EQ(device->Request(), nullptr);
}

TEST_F(NetCamPeer, TheWaitBetweenTriesStopsGrowingAtAFewSecondsAndTheRefusalIsLoggedOnce) {
  StartCamera();
  platform::TestClock clock;
  MakeDevice("/status/503");
  ::testing::internal::CaptureStderr();
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(device->BeginCapture(), 1);
    EXPECT_EQ(Gets(), i);
    clock.Advance(CNetCamDevice::kMaxRetryMs);
  }
  // A camera that is back is asked within the cap, and one that stays away no more often.
  EXPECT_GE(CNetCamDevice::kMaxRetryMs, 2000u);
  EXPECT_LE(CNetCamDevice::kMaxRetryMs, 5000u);
  EXPECT_EQ(device->BeginCapture(), 1);
  clock.Advance(CNetCamDevice::kMaxRetryMs - 1);
  EXPECT_EQ(device->BeginCapture(), 1);
  EXPECT_EQ(Gets(), 9);
  clock.Advance(1);
  EXPECT_EQ(device->BeginCapture(), 1);
  EXPECT_EQ(Gets(), 10);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("): the camera answers HTTP status 503\n"), std::string::npos) << log;
}

TEST_F(NetCamPeer, FramesAreFoundWhateverStandsAroundTheSeparators) {
  struct Case {
    const char* path;
    const char* separator;  // as stored
    const char* escaped;    // as the camera is told
  };
  const Case cases[] = {
      {"/split", "", "--myboundary\\nContent-type: image/jpeg\\n\\n"},
      {"/split?at=1", "--frame\r\nContent-Type: image/jpeg\r\n\r\n", "--frame\\r\\nContent-Type: image/jpeg\\r\\n\\r\\n"},
      {"/partial", "", "--myboundary\\nContent-type: image/jpeg\\n\\n"},
      {"/partial?prefix=2", "", "--myboundary\\nContent-type: image/jpeg\\n\\n"},
      {"/garbage", "--frame\r\nContent-Type: image/jpeg\r\n\r\n", "--frame\\r\\nContent-Type: image/jpeg\\r\\n\\r\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    references.clear();
    StartCamera(c.escaped);
    MakeDevice(c.path, c.separator);
    ASSERT_EQ(device->BeginCapture(), 0);
    // Every part gives its picture: none merged with the next, none lost.
    for (int i = 0; i < 2 * kFrames; ++i) {
      ASSERT_EQ(device->GrabFrame(device.get()), 0) << "part " << i;
      EXPECT_EQ(ChannelFrame(), i % kFrames);
    }
    device->EndCapture();
    device.reset();
  }
}

TEST_F(NetCamPeer, CamerasInTheCommonMultipartFormGiveEveryPicture) {
  // Separators as stored: the default, the boundary line alone, and the blank line stored as
  // binary (which only a stream with CRLF line ends holds).
  const std::string crlfBlank = "\r\n\r\n";
  const struct Separator {
    const char* name;
    std::string text;
    bool crlfOnly;
  } separators[] = {{"default", "", false}, {"boundary line", "--myboundary", false}, {"blank line", crlfBlank, true}};
  const char* forms[] = {
      "/parts?eol=crlf&length=1&lead=1", "/parts?eol=crlf&length=0&lead=0", "/parts?eol=lf&length=1&lead=0",
      "/parts?eol=lf&length=0&lead=1",   "/parts?eol=crlf&split=1",         "/parts?eol=lf&length=0&split=1",
  };
  StartCamera();
  for (const char* form : forms) {
    for (const Separator& separator : separators) {
      if (separator.crlfOnly && std::string(form).find("eol=lf") != std::string::npos) continue;
      SCOPED_TRACE(std::string(form) + " with the " + separator.name + " separator");
      MakeDevice(form);
      if (!separator.text.empty()) SetRaw(key, "Separator", platform::REG_BINARY, separator.text);
      platform::HKEY open = CreateKey(key);
      ASSERT_TRUE(device->ReadSettings(open));
      platform::RegCloseKey(open);
      ASSERT_EQ(device->BeginCapture(), 0);
      for (int i = 0; i < 2 * kFrames; ++i) {
        ASSERT_EQ(device->GrabFrame(device.get()), 0) << "part " << i;
        EXPECT_EQ(ChannelFrame(), i % kFrames) << "part " << i;
      }
      device->EndCapture();
      device.reset();
    }
  }
}

// A query value with every character but letters and digits percent-encoded.
std::string QueryValue(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

TEST_F(NetCamPeer, WithoutAStoredSeparatorTheStreamIsCutAtTheBoundaryItsResponseDeclares) {
  struct Case {
    const char* form;         // the parts the camera writes
    const char* contentType;  // the response's
    const char* stored;       // the "Separator" value; empty: none
    const char* used;         // the separator the stream is cut at
    bool pictures;
  };
  const Case cases[] = {
      {"boundary=frame", "multipart/x-mixed-replace; boundary=frame", "", "--frame", true},
      {"boundary=frame&lead=0&eol=lf", "multipart/x-mixed-replace;boundary=frame", "", "--frame", true},
      {"boundary=video%20boundary", "multipart/x-mixed-replace; boundary=\"video boundary\"", "", "--video boundary",
       true},
      {"boundary=BoundaryString&length=0", "Multipart/X-Mixed-Replace; Boundary=BoundaryString", "", "--BoundaryString",
       true},
      // Declaring none: the line the body's parts open with, with or without a line end before.
      {"boundary=myboundary", "multipart/x-mixed-replace", "", "--myboundary", true},
      {"boundary=frame", "multipart/x-mixed-replace", "", "--frame", true},
      {"boundary=ffmpeg&lead=0", "application/octet-stream", "", "--ffmpeg", true},
      {"boundary=cam%201&eol=lf", "image/jpeg", "", "--cam 1", true},
      // A stored separator holds whatever the response declares.
      {"boundary=frame", "multipart/x-mixed-replace; boundary=other", "--frame", "--frame", true},
      {"boundary=frame", "multipart/x-mixed-replace; boundary=frame", "--other", "--other", false},
  };
  StartCamera();
  for (const Case& c : cases) {
    const std::string path = std::string("/parts?") + c.form + "&type=" + QueryValue(c.contentType);
    SCOPED_TRACE(path + " with the separator \"" + c.stored + "\"");
    MakeDevice(path, c.stored);
    ASSERT_EQ(device->BeginCapture(), 0);
    if (c.pictures) {
      for (int i = 0; i < 2 * kFrames; ++i) {
        ASSERT_EQ(device->GrabFrame(device.get()), 0) << "part " << i;
        EXPECT_EQ(ChannelFrame(), i % kFrames) << "part " << i;
      }
      EXPECT_EQ(device->StreamSeparator(), c.used);
    } else {
      EXPECT_EQ(device->StreamSeparator(), c.used);
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(device->GrabFrame(device.get()), 1);
      ::testing::internal::GetCapturedStderr();
    }
    device->EndCapture();
    device.reset();
  }
}

TEST_F(NetCamPeer, AStreamThatDoesNotFollowTheBoundaryItDeclaresIsCutAtTheLineItsPartsOpenWithNext) {
  StartCamera();
  MakeDevice("/parts?boundary=frame&type=" + QueryValue("multipart/x-mixed-replace; boundary=other"));
  ASSERT_EQ(device->BeginCapture(), 0);
  EXPECT_EQ(device->StreamSeparator(), "--other");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(device->GrabFrame(device.get()), 1);  // a second without a picture
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(WaitUntil([&] { return device->GrabFrame(device.get()) == 0; }, kWaitMs));
  EXPECT_EQ(device->StreamSeparator(), "--frame");
  EXPECT_GE(ChannelFrame(), 0);
  device->EndCapture();
}

TEST_F(NetCamPeer, AStreamWithoutPicturesIsReportedOnceWithWhatItHolds) {
  StartCamera();
  MakeDevice("/video", "--other-boundary");
  ASSERT_EQ(device->BeginCapture(), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(device->GrabFrame(device.get()), 1);  // bytes, but never the separator
  EXPECT_EQ(device->Request(), nullptr);
  // The stream is opened again after the back-off and still gives nothing: not logged again.
  const int gets = Gets();
  ASSERT_TRUE(WaitUntil([&] {
    EXPECT_NE(device->GrabFrame(device.get()), 0);
    return Gets() > gets && device->Request() == nullptr;
  }, kWaitMs));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("tmvidcap: network camera 31.0 (http://127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("no picture for 1000 ms; "), std::string::npos) << log;
  EXPECT_NE(log.find(" bytes came without the separator \"--other-boundary\"; they begin "
                     "\"--myboundary\\nContent-type: image/jpeg\\n\\n\\xff\\xd8"),
            std::string::npos)
      << log;
  device->EndCapture();
}

TEST_F(NetCamPeer, APictureLargerThanItsPartGivesNoFrameAndTheNextOneComes) {
  StartCamera();
  MakeDevice("/oversize");
  ASSERT_EQ(device->BeginCapture(), 0);
  EXPECT_EQ(device->GrabFrame(device.get()), 0);
  EXPECT_EQ(ChannelFrame(), 0);
  EXPECT_EQ(device->GrabFrame(device.get()), 1);  // half of frame 1: the source stays pending
  EXPECT_EQ(ChannelFrame(), 0);
  EXPECT_EQ(device->GrabFrame(device.get()), 0);
  EXPECT_EQ(ChannelFrame(), 2);
  EXPECT_EQ(Gets(), 1);
}

TEST_F(NetCamPeer, AStreamThatClosesOrFallsSilentIsOpenedAgain) {
  for (const char* path : {"/close-mid", "/silent"}) {
    SCOPED_TRACE(path);
    references.clear();
    StartCamera();
    MakeDevice(path);
    ASSERT_EQ(device->BeginCapture(), 0);
    const int before = Gets();
    if (std::string(path) == "/close-mid") {
      EXPECT_EQ(GrabFrames(2, 2), 2);
    }
    EXPECT_EQ(device->GrabFrame(device.get()), 1);  // the end, or a second of silence
    EXPECT_EQ(device->Request(), nullptr);
    // While it is asked, the device opens the stream again once the back-off has passed.
    ASSERT_TRUE(WaitUntil([&] {
      device->GrabFrame(device.get());
      return Gets() > before;
    }, kWaitMs));
    device->EndCapture();
    device.reset();
  }
}

TEST_F(NetCamPeer, ACameraThatNeverAnswersFailsTheStartWithinItsBound) {
  StartCamera();
  MakeDevice("/hang");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(device->BeginCapture(), 1);
  // Well below the control window's wait for a capture thread to end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(CCaptureDevice::kQuitWaitMs));
}

}  // namespace
