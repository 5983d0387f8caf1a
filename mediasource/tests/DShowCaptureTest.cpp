// The capture graph over the test devices: device names, building, running, grabbing through
// the sample callback, stalls and vanishing devices, suspending and resuming around a
// settings dialog, and the dialog listing.

#include "mediasource/DShowCapture.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/video/TestFramePattern.h"
#include "platform/video/TestVideoDeviceSet.h"

using platform::BYTE;
using platform::DWORD;
using platform::E_FAIL;
using platform::S_OK;
using platform::TestVideoDeviceSet;

namespace {

using Clock = std::chrono::steady_clock;

platform::TestFrameStamp Stamp(const CDShowCapture& capture, const BYTE* data) {
  const platform::ConstImageView view{data, capture.GetWidth(), capture.GetHeight(), 3,
                                      static_cast<int>(capture.GetBytesPerLine())};
  const auto stamp = platform::DecodeTestFrame(view);
  EXPECT_TRUE(stamp.has_value());
  return stamp.value_or(platform::TestFrameStamp{});
}

// Builds, runs and allocates a mode-1 buffer on the first device of the name.
void Start(CDShowCapture& capture, const char* name, platform::LONG w = 320, platform::LONG h = 240) {
  ASSERT_EQ(capture.BuildGraph(capture.FindCaptureFilter(name), w, h, 333333, "Capture"), S_OK);
  ASSERT_EQ(capture.Run(), S_OK);
  ASSERT_EQ(capture.AllocBuffer(1), S_OK);
}

TEST(DShowCapture, NumbersEqualNamesAndWalksTheList) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("USB Camera;TV Card;USB Camera;USB Camera"));
  CDShowCapture capture(&set);
  // Called without a name it gives the first device; each later call passes the previous name and
  // gets the one after it.
  EnumEntry e = capture.EnumDevices();
  std::vector<std::string> walked;
  while (e.status == EnumStatus::Entry) {
    walked.push_back(e.name);
    e = capture.EnumDevices(e.name);
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"USB Camera(1)", "TV Card", "USB Camera(2)", "USB Camera(3)"}));
  EXPECT_EQ(e.status, EnumStatus::End);
  // The list holds only the numbered forms of this name, so the bare one is no position to
  // continue from.
  EXPECT_EQ(capture.EnumDevices("USB Camera").status, EnumStatus::NotFound);

  TestVideoDeviceSet none({});
  CDShowCapture empty(&none);
  EXPECT_EQ(empty.EnumDevices().status, EnumStatus::End);
  // With no devices, starting a walk is a normal end, but continuing from a name is still an
  // error.
  EXPECT_EQ(empty.EnumDevices("USB Camera").status, EnumStatus::NotFound);
}

TEST(DShowCapture, NameNumberingAndSplitting) {
  struct Case {
    std::vector<std::string> in, out;
  };
  const Case cases[] = {
      {{"A", "B"}, {"A", "B"}},
      {{"A", "A"}, {"A(1)", "A(2)"}},
      {{"A", "B", "A", "B", "A"}, {"A(1)", "B(1)", "A(2)", "B(2)", "A(3)"}},
      {{"50% Cam", "50% Cam"}, {"50% Cam(1)", "50% Cam(2)"}},  // a name is never a format
  };
  // Taken by value because NumberDuplicateNames changes the vector in place.
  for (Case c : cases) {
    CDShowCapture::NumberDuplicateNames(c.in);
    EXPECT_EQ(c.in, c.out);
  }
  struct Split {
    const char* text;
    bool ok;
    const char* name;
    int index;
  };
  // A split needs a name, then a positive number in brackets as the very last characters. "Cam(3)
  // " fails on its trailing space and "(3)" on its missing name. Unlike SplitNumberedName, which
  // then returns the whole text as occurrence 1, this function reports failure.
  for (const Split& s : {Split{"Cam(2)", true, "Cam", 2}, Split{"My Cam (x)(12)", true, "My Cam (x)", 12},
                         Split{"Cam", false, "", 0}, Split{"Cam()", false, "", 0}, Split{"Cam(0)", false, "", 0},
                         Split{"Cam(2x)", false, "", 0}, Split{"(3)", false, "", 0}, Split{"Cam(3) ", false, "", 0}}) {
    std::string name;
    int index = 0;
    EXPECT_EQ(CDShowCapture::SplitIndex(s.text, name, index), s.ok) << s.text;
    if (s.ok) {
      EXPECT_EQ(name, s.name);
      EXPECT_EQ(index, s.index);
    }
  }
}

TEST(DShowCapture, FindsTheNumberedDevice) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("USB Camera;TV Card;USB Camera"));
  CDShowCapture capture(&set);
  auto second = capture.FindCaptureFilter("USB Camera(2)");
  ASSERT_NE(second, nullptr);
  // The path counts positions in the whole set, so the second "USB Camera" is test:2, with the TV
  // card in between.
  EXPECT_EQ(second->Info().path, "test:2");
  // A bare name means the first device that has it, the same as "(1)".
  auto bare = capture.FindCaptureFilter("USB Camera");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Info().path, "test:0");
  EXPECT_EQ(capture.FindCaptureFilter("USB Camera(1)")->Info().path, "test:0");
  EXPECT_EQ(capture.FindCaptureFilter("USB Camera(3)"), nullptr);
  EXPECT_EQ(capture.FindCaptureFilter("Web Camera"), nullptr);
  // Occurrences count from 1, so 0 matches nothing.
  EXPECT_EQ(capture.FindCaptureFilterByName("USB Camera", 0), nullptr);
}

TEST(DShowCapture, BuildsWithTheFormatAskedOrTheDevicesOwn) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Cam;Big?sizes=640x480;Empty?noformats"));
  CDShowCapture capture(&set);
  EXPECT_EQ(capture.BuildGraph(nullptr, 320, 240, 333333, "Capture"), E_FAIL);
  ASSERT_EQ(capture.BuildGraph(capture.FindCaptureFilter("Cam"), 320, 240, 333333, "Capture"), S_OK);
  EXPECT_EQ(capture.GetWidth(), 320);
  EXPECT_EQ(capture.GetHeight(), 240);
  // Three bytes per pixel and no padding: 320 * 3 = 960.
  EXPECT_EQ(capture.GetBytesPerLine(), 960u);
  EXPECT_EQ(capture.GetAvgTimePerFrame(), 333333);
  const auto info = VideoInfoOf(capture.GetConnectedMediaType());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->bmiHeader.biWidth, 320);
  EXPECT_EQ(info->bmiHeader.biHeight, -240);  // top down
  EXPECT_EQ(info->bmiHeader.biSizeImage, 960u * 240);
  EXPECT_EQ(capture.GetConnectedMediaType().subtype, kMediaSubtypeRgb24);
  // Built once only.
  EXPECT_EQ(capture.BuildGraph(capture.FindCaptureFilter("Big"), 320, 240, 333333, "Capture"), E_FAIL);
  EXPECT_EQ(capture.GetWidth(), 320);
  ASSERT_EQ(capture.ReleaseGraph(), S_OK);
  // There is nothing left to release, and that is reported as a failure.
  EXPECT_EQ(capture.ReleaseGraph(), E_FAIL);

  // A device that refuses 320 x 240 keeps its own format and still builds.
  ASSERT_EQ(capture.BuildGraph(capture.FindCaptureFilter("Big"), 320, 240, 666666, "Capture"), S_OK);
  EXPECT_EQ(capture.GetWidth(), 640);
  EXPECT_EQ(capture.GetHeight(), 480);
  // 666666 was asked for, about 15 frames per second. When the size is refused the rate is not
  // tried by itself: the device's whole format is used.
  EXPECT_EQ(capture.GetAvgTimePerFrame(), 333333);  // and its own rate
  ASSERT_EQ(capture.ReleaseGraph(), S_OK);

  // A device without formats cannot be built.
  EXPECT_EQ(capture.BuildGraph(capture.FindCaptureFilter("Empty"), 320, 240, 333333, "Capture"), E_FAIL);
  EXPECT_FALSE(capture.IsBuilt());
}

TEST(DShowCapture, WrongStatesFailAtOnce) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Cam?sizes=160x120"));
  CDShowCapture capture(&set);
  const BYTE* data = nullptr;
  DWORD length = 0;
  EXPECT_EQ(capture.Run(), E_FAIL);
  EXPECT_EQ(capture.Stop(), E_FAIL);
  // The buffer's size depends on the connected format, so there is none to allocate before
  // BuildGraph.
  EXPECT_EQ(capture.AllocBuffer(1), E_FAIL);  // nothing connected yet
  EXPECT_EQ(capture.FreeBuffer(), E_FAIL);
  EXPECT_EQ(capture.SkipFrames(1), E_FAIL);
  ASSERT_EQ(capture.BuildGraph(capture.FindCaptureFilter("Cam"), 160, 120, 333333, "Capture"), S_OK);
  EXPECT_EQ(capture.AllocBuffer(3), E_FAIL);
  // Mode 3 is refused, and -1 still says that there is no buffer.
  EXPECT_EQ(capture.BufferMode(), -1);
  // A buffer may be allocated before Run; only the connection is needed.
  ASSERT_EQ(capture.AllocBuffer(2), S_OK);
  // Before Run a grab fails without waiting for a frame.
  const auto start = Clock::now();
  EXPECT_EQ(capture.GetFrame(&data, &length), E_FAIL);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  ASSERT_EQ(capture.Run(), S_OK);
  EXPECT_EQ(capture.Run(), E_FAIL);
  // The buffer can be freed while the graph runs. The stream goes on, but grabs into the buffer
  // fail until a new one is allocated.
  EXPECT_EQ(capture.FreeBuffer(), S_OK);
  EXPECT_EQ(capture.GetFrame(&data, &length), E_FAIL);  // running, but no buffer
  EXPECT_EQ(capture.Stop(), S_OK);
  EXPECT_EQ(capture.Stop(), E_FAIL);
}

// Frames reach the grab buffer whole, newer on every grab, with rows the device's bytes per
// line apart, also when that is no multiple of 4.
TEST(DShowCapture, GrabsFreshFramesThroughTheCallback) {
  for (const char* spec : {"Cam", "Cam?format=RGB3&pad=10"}) {
    SCOPED_TRACE(spec);
    TestVideoDeviceSet set(TestVideoDeviceSet::Parse(spec));
    CDShowCapture capture(&set);
    Start(capture, "Cam");
    const DWORD bytesPerLine = capture.GetBytesPerLine();
    // The padded device adds 10 bytes to the 960 of each row; 970 is not a multiple of 4, so code
    // that rounds rows up would misplace every row after the first.
    EXPECT_EQ(bytesPerLine, std::string(spec).find("pad") != std::string::npos ? 970u : 960u);
    std::uint32_t last = 0;
    for (int i = 0; i < 4; ++i) {
      const BYTE* data = nullptr;
      DWORD length = 0;
      ASSERT_EQ(capture.GetFrame(&data, &length), S_OK);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(length, bytesPerLine * 240);
      const platform::TestFrameStamp stamp = Stamp(capture, data);
      // The first grab has no earlier counter to compare with.
      if (i > 0) {
        EXPECT_GT(stamp.counter, last);
      }
      last = stamp.counter;
    }
    // Each grab takes a sample of its own, so four grabs need at least four; the stream may have
    // delivered more.
    EXPECT_GE(capture.Callback().SampleCount(), 4);
    EXPECT_GT(capture.Callback().LastSampleTime(), 0.0);
    // Samples pass while nobody grabs; the next grab is newer still.
    ASSERT_EQ(capture.SkipFrames(3), S_OK);
    const BYTE* data = nullptr;
    DWORD length = 0;
    ASSERT_EQ(capture.GetFrame(&data, &length), S_OK);
    // Three skipped samples and then a new one make the counter at least 4 higher. It may be more,
    // since frames go on arriving between the calls.
    EXPECT_GE(Stamp(capture, data).counter, last + 4);
    EXPECT_EQ(capture.SkipFrames(0), S_OK);
    EXPECT_EQ(capture.Stop(), S_OK);
  }
}

// Stands in for a movie writer: counts the calls, copies up to 16 bytes so that it keeps no
// pointer into the frame, and returns whatever answer the test has set.
class RecordingWriter final : public CSampleWriter {
 public:
  platform::LONG WriteFrame(const BYTE* data, DWORD length) override {
    ++writes;
    lastLength = length;
    firstBytes.assign(data, data + std::min<DWORD>(length, 16));
    return answer;
  }
  int writes = 0;
  DWORD lastLength = 0;
  std::vector<BYTE> firstBytes;
  platform::LONG answer = 0;
};

TEST(DShowCapture, HandsSamplesToAFrameWriterWithOrWithoutABuffer) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Cam?sizes=160x120"));
  CDShowCapture capture(&set);
  ASSERT_EQ(capture.BuildGraph(capture.FindCaptureFilter("Cam"), 160, 120, 333333, "Capture"), S_OK);
  ASSERT_EQ(capture.Run(), S_OK);
  RecordingWriter writer;
  writer.answer = 0x40001003;  // the writer's own refusal comes back as it is
  // Two outcomes are kept apart: GetFrame returns whether a sample was handed over, while this
  // receives what the writer answered. The grab can succeed although the writer refuses.
  platform::LONG result = 0;
  ASSERT_EQ(capture.GetFrame(writer, &result), S_OK);  // no buffer: from the streaming thread
  EXPECT_EQ(writer.writes, 1);
  // One complete frame: 160 * 3 bytes in each of 120 rows.
  EXPECT_EQ(writer.lastLength, 160u * 3 * 120);
  EXPECT_EQ(result, 0x40001003);
  ASSERT_EQ(capture.AllocBuffer(2), S_OK);
  writer.answer = 0;
  ASSERT_EQ(capture.GetFrame(writer, &result), S_OK);  // through the buffer
  EXPECT_EQ(writer.writes, 2);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(capture.Stop(), S_OK);
  EXPECT_EQ(capture.GetFrame(writer, &result), E_FAIL);
  // After Stop the writer is not called at all, so the count stays at 2.
  EXPECT_EQ(writer.writes, 2);
}

TEST(DShowCapture, AStalledDeviceEndsTheGrabWithATimeout) {
  // The device delivers two frames and then falls silent without reporting an error, so only the
  // wait's time limit can end a grab.
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Dead?sizes=160x120&stall=2"));
  CDShowCapture capture(&set);
  Start(capture, "Dead", 160, 120);
  const BYTE* data = nullptr;
  DWORD length = 0;
  int grabbed = 0;
  platform::HRESULT hr = S_OK;
  const auto start = Clock::now();
  while (grabbed < 3 && (hr = capture.GetFrame(&data, &length)) == S_OK) ++grabbed;
  EXPECT_EQ(hr, VFW_E_TIMEOUT);
  // It can be fewer than 2, as a frame may pass between Run and the first grab.
  EXPECT_LE(grabbed, 2);
  // A generous limit for slow machines: it only has to show that no grab waits for ever.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(capture.FrameWaitMs() * 5 + 10'000));
  // The failed grab clears the pointer, so the caller is not left with the previous frame.
  EXPECT_EQ(data, nullptr);
  // SkipFrames reports the same silence as a plain failure, not as a timeout.
  EXPECT_EQ(capture.SkipFrames(1), E_FAIL);
  // Stopping is not held up by the silent device.
  EXPECT_EQ(capture.Stop(), S_OK);
  EXPECT_EQ(capture.ReleaseGraph(), S_OK);
}

TEST(DShowCapture, AVanishingDeviceIsAnErrorNotAHang) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Gone?sizes=160x120&vanish=3"));
  CDShowCapture capture(&set);
  Start(capture, "Gone", 160, 120);
  const BYTE* data = nullptr;
  DWORD length = 0;
  platform::HRESULT hr = S_OK;
  // The device goes after three frames; the limit of 10 grabs keeps the loop finite if the error
  // never comes.
  for (int i = 0; i < 10 && hr == S_OK; ++i) hr = capture.GetFrame(&data, &length);
  EXPECT_EQ(hr, VIDEO_E_DEVICE_GONE);
  // Every later grab answers at once with the same.
  const auto start = Clock::now();
  EXPECT_EQ(capture.GetFrame(&data, &length), VIDEO_E_DEVICE_GONE);
  EXPECT_EQ(capture.SkipFrames(2), VIDEO_E_DEVICE_GONE);
  // Less than a single frame wait for both calls together, so neither of them can have waited for
  // a sample.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(capture.FrameWaitMs()));
  EXPECT_EQ(capture.Stop(), S_OK);
  EXPECT_EQ(capture.ReleaseGraph(), S_OK);
  // It is gone from the list and cannot be built again.
  EXPECT_EQ(capture.EnumDevices().status, EnumStatus::End);
  EXPECT_EQ(capture.FindCaptureFilter("Gone"), nullptr);
}

// A dialog stand-in that picks a format, as a user would in "Video Format...".
class FormatPicker final : public CSettingsDialogUi {
 public:
  // Notes each type it is asked to show, so a test can tell that no dialog was opened. Only the
  // format dialog changes the device, to 640 x 480 at 1/15 second.
  bool Show(int type, platform::VideoDevice& device, QWidget*) override {
    shown.push_back(type);
    if (type == kDialogFormat) device.SetFormat({640, 480, {1, 15}}, nullptr);
    return true;
  }
  std::vector<int> shown;
};

// The class keeps a bare pointer to ui in a static slot. TearDown runs before the fixture is
// destroyed, so the slot is cleared while ui still exists.
class WithDialogUi : public ::testing::Test {
 protected:
  void SetUp() override { CDShowCapture::SetSettingsDialogUi(&ui); }
  void TearDown() override { CDShowCapture::SetSettingsDialogUi(nullptr); }
  FormatPicker ui;
};

// The capture device's Configure: the graph is really released for the dialog and rebuilt
// with the format the dialog chose.
TEST_F(WithDialogUi, SuspendReleasesTheStreamAndResumeRebuildsItWithTheNewFormat) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Cam"));
  CDShowCapture capture(&set);
  Start(capture, "Cam");
  const BYTE* data = nullptr;
  DWORD length = 0;
  ASSERT_EQ(capture.GetFrame(&data, &length), S_OK);

  // While the graph streams, the dialog cannot set its format and shows nothing.
  SettingsDialogResult result;
  // The answer is 1 even though no dialog appears. Whether a format came back is told by
  // formatRead alone.
  EXPECT_EQ(capture.ShowSettingsDialog("Cam", kDialogFormat, nullptr, 320, 240, 333333, &result), 1);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(result.formatRead, 0u);

  // Suspend.
  ASSERT_EQ(capture.Stop(), S_OK);
  // The reverse of Start: the stream stops first, then the buffer goes, then the graph. Only the
  // release closes the device, which the open handle count below confirms.
  ASSERT_EQ(capture.FreeBuffer(), S_OK);
  ASSERT_EQ(capture.ReleaseGraph(), S_OK);
  platform::TestDeviceState::Snapshot state = set.State(0).Take();
  EXPECT_EQ(state.openHandles, 0);
  EXPECT_FALSE(state.streaming);

  EXPECT_EQ(capture.ShowSettingsDialog("Cam", kDialogFormat, nullptr, 320, 240, 333333, &result), 1);
  EXPECT_EQ(ui.shown, std::vector<int>{kDialogFormat});
  EXPECT_EQ(result.formatRead, 1u);
  EXPECT_EQ(result.width, 640u);
  EXPECT_EQ(result.height, 480u);
  // 1/15 second is 666,666.67 units of 100 ns, rounded to the nearest.
  EXPECT_EQ(result.AvgTimePerFrame, 666667u);

  // Resume with what the dialog left.
  ASSERT_EQ(capture.BuildGraph(capture.FindCaptureFilter("Cam"), static_cast<platform::LONG>(result.width),
                               static_cast<platform::LONG>(result.height),
                               static_cast<std::int64_t>(result.AvgTimePerFrame), "Capture"),
            S_OK);
  ASSERT_EQ(capture.Run(), S_OK);
  ASSERT_EQ(capture.AllocBuffer(2), S_OK);
  ASSERT_EQ(capture.GetFrame(&data, &length), S_OK);
  EXPECT_EQ(capture.GetWidth(), 640);
  EXPECT_EQ(length, 640u * 3 * 480);
  // The returned stamp is not needed; the call is here for its own check that the frame decodes at
  // the new size.
  Stamp(capture, data);
  // One start comes from Start and one from the resume, so the stream really was closed for the
  // dialog and not just paused.
  EXPECT_EQ(set.State(0).Take().streamStarts, 2);
}

TEST_F(WithDialogUi, ListsAndOpensOnlyTheDialogsWithSomethingBehindThem) {
  TestVideoDeviceSet set(
      TestVideoDeviceSet::Parse("Cam;TV Card?inputs=Composite,S-Video&tuner;Bare?nocontrols&noformats"));
  CDShowCapture capture(&set);
  EXPECT_EQ(capture.ListSettingsDialogs("Cam"), (std::vector<std::string>{"Video Source...", "Video Format..."}));
  // One bit for each dialog listed: two dialogs here, and two more bits for the crossbar and the
  // tuner of the TV card.
  EXPECT_EQ(capture.GetSettingsDialogMask("Cam"), 16u | 32u);
  EXPECT_EQ(capture.ListSettingsDialogs("TV Card"),
            (std::vector<std::string>{"Video Source...", "Video Format...", "Video Crossbar...", "TV Tuner..."}));
  EXPECT_EQ(capture.GetSettingsDialogMask("TV Card"), 16u | 32u | 128u | 512u);
  EXPECT_TRUE(capture.ListSettingsDialogs("Bare").empty());
  // A device that does not exist has no dialogs; this is not reported as an error.
  EXPECT_EQ(capture.GetSettingsDialogMask("Missing"), 0u);

  struct Case {
    const char* selected;
    std::vector<int> shown;
  };
  // The selected text must match a listed entry exactly. Four dots instead of three, another case
  // or an empty text open nothing, and neither does "TV Audio...", which is not among the dialogs
  // of this device.
  for (const Case& c : {Case{"Video Source...", {kDialogSource}}, Case{"TV Tuner...", {kDialogTuner}},
                        Case{"Video Format....", {}}, Case{"TV Audio...", {}}, Case{"", {}},
                        Case{"video source...", {}}}) {
    ui.shown.clear();
    SettingsDialogResult result{7, 7, 7, 7};
    EXPECT_EQ(capture.ShowSettingsDialogByName("TV Card", c.selected, nullptr, 320, 240, 333333, &result), 1);
    EXPECT_EQ(ui.shown, c.shown) << c.selected;
  }
  // A dialog the device has nothing behind is not opened even when asked by type.
  ui.shown.clear();
  // The result pointer may be null when the caller has no use for the format.
  capture.ShowSettingsDialog("Cam", kDialogTuner, nullptr, 320, 240, 333333, nullptr);
  capture.ShowSettingsDialog("Missing", kDialogSource, nullptr, 320, 240, 333333, nullptr);
  EXPECT_TRUE(ui.shown.empty());
}

TEST(DShowCapture, WalksTheThirteenDialogNames) {
  // The names are a fixed list, so no device set is needed to walk them.
  CDShowCapture capture(nullptr);
  // Step 1 starts the walk again at the first name and step 2 goes on to the next.
  EnumEntry e = capture.EnumDialogNames(1);
  EXPECT_EQ(e.name, "Video Format....");
  std::vector<std::string> names{e.name};
  // Twelve more after the first make thirteen; the name at index 12 is the last.
  for (int i = 0; i < 12; ++i) names.push_back(capture.EnumDialogNames(2).name);
  EXPECT_EQ(names[3], "Video Source...");
  EXPECT_EQ(names[12], "Video Input...");
  EXPECT_EQ(capture.EnumDialogNames(2).status, EnumStatus::End);
  // The end is reported once. After that there is no walk to continue, until step 1 begins a new
  // one.
  EXPECT_EQ(capture.EnumDialogNames(2).status, EnumStatus::NotFound);
  EXPECT_EQ(capture.EnumDialogNames(1).status, EnumStatus::Entry);
  EXPECT_EQ(capture.EnumDialogNames(3).status, EnumStatus::NotFound);
  // The unknown step 3 also ended the walk that had just been started, so going on is refused.
  EXPECT_EQ(capture.EnumDialogNames(2).status, EnumStatus::NotFound);
}

TEST(DShowCapture, CheckHResultTellsSuccess) {
  HResultCheck check;
  // S_FALSE is a success code although it is not S_OK, and the caller still gets the exact value
  // in hr.
  EXPECT_TRUE(CheckHResult(platform::S_FALSE, &check));
  EXPECT_EQ(check.hr, platform::S_FALSE);
  EXPECT_FALSE(CheckHResult(VFW_E_TIMEOUT, &check));
  EXPECT_FALSE(check.success);
  // The details are optional; the returned bool is enough by itself.
  EXPECT_TRUE(CheckHResult(S_OK));
}

}  // namespace
