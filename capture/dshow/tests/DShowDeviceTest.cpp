// The capture device of a card without switcher, on the test device: set-up, grabs into the
// channel at the device's row step, refused and stalled frames, the settings dialog.
#include <gtest/gtest.h>

#include "DShowTestSupport.h"
#include "mediasource/SettingsDialogUi.h"
#include "platform/video/TestVideoDeviceSet.h"

namespace {

using namespace dshowtest;
using platform::DWORD;
using platform::TestVideoDeviceSet;
using tamrel::testing::WaitUntil;

constexpr int kMedia = 1;

struct Plain {
  explicit Plain(const std::string& devices, const PrivateStructBytes* record = nullptr,
                 const std::string& captureDevice = "21. DirectShow Device:Cam A")
      : set(TestVideoDeviceSet::Parse(devices)), prototype(kDevice, "Cam A", &host.clients, &set) {
    MakePlainSource(kMedia, captureDevice, record);
  }
  bool SetUp(bool startThreads = true) { return prototype.SetUp(kMedia, host.Callback(startThreads), &host); }
  CDShowDevice& Owner() { return *host.At(0); }

  TestVideoDeviceSet set;
  DeviceHost host;
  CDShowDevice prototype;
};

TEST(DShowDevice, APlainSourceIsOneOwnerThatGrabsAtTheDevicesRowStep) {
  // The stored record asks for 160 x 120; the device pads its rows by 10 bytes.
  const PrivateStructBytes record = DShowRecord(50, 0, 160, 120);
  Plain p("Other;Cam A?sizes=320x240,160x120&fps=60&format=RGB3&pad=10", &record);
  ASSERT_TRUE(p.SetUp());
  ASSERT_EQ(p.host.Count(), 1u);
  CDShowDevice& owner = p.Owner();
  EXPECT_EQ(owner.GetMode(), CDShowDevice::Mode::Owner);
  EXPECT_EQ(owner.SourceNumber(), 0);
  EXPECT_EQ(owner.InputNumber(), 0);
  EXPECT_EQ(owner.Title(), "Desk camera");
  EXPECT_TRUE(owner.IsOwnCaptureOwner());
  ASSERT_TRUE(WaitUntil([&] { return owner.IsOpened(); }, kWaitMs));
  EXPECT_EQ(owner.GetFrameSize(), (120u << 16) | 160u);
  EXPECT_EQ(owner.RowLayout().bytesPerLine, 490u);
  EXPECT_EQ(p.set.State(1).Take().openHandles, 1);  // "Cam A", not the first device

  ChannelReader reader;
  ASSERT_TRUE(reader.Open(kDevice, 0));
  const DWORD client = owner.AddClient(kClientTagMainProgram);
  std::uint32_t last = 0;
  for (int i = 0; i < 3; ++i) {
    const std::optional<ChannelFrame> frame = RequestUntilFrame(owner, client, reader);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 160);
    EXPECT_EQ(frame->height, 120);
    EXPECT_EQ(frame->rowBytes, 490);  // the device's row step, padding kept
    ASSERT_TRUE(frame->test) << "the test pattern does not read back: rows misplaced";
    EXPECT_EQ(frame->test->input, 0u);
    if (i > 0) {
      EXPECT_GT(frame->test->counter, last);
    }
    last = frame->test->counter;
  }
  EXPECT_EQ(owner.RequestFrame(client), client);
}

TEST(DShowDevice, SetUpNormalisesAndSavesTheRecordAtOnce) {
  Plain p("Cam A?sizes=320x240");  // no PrivateStruct stored
  ASSERT_TRUE(p.SetUp(false));
  const std::vector<platform::BYTE> stored = StoredPrivateStruct(kMedia);
  ASSERT_EQ(stored.size(), kPrivateStructSize);
  const PrivateStructFields fields = PrivateStructFields::Decode(stored);
  EXPECT_EQ(fields.version, kPrivateStructVersion);
  EXPECT_EQ(fields.Kind(), kDShowPrivate);
  EXPECT_EQ(fields.settleMs, kDefaultSettleMs);
  EXPECT_EQ(fields.width, 320u);
  EXPECT_EQ(fields.height, 240u);
  EXPECT_EQ(fields.avgTimePerFrame, kDefaultAvgTimePerFrame);
}

TEST(DShowDevice, SetUpRefusesWhatItCannotRun) {
  const PrivateStructBytes record = DShowRecord(50, 0, 320, 240);
  {
    Plain p("Cam A");
    EXPECT_FALSE(p.prototype.SetUp(7, p.host.Callback(), &p.host));  // no such media source
  }
  {
    Plain p("Cam A", &record, "");  // no device text
    EXPECT_FALSE(p.SetUp());
  }
  {
    Plain p("Cam A", &record);
    EXPECT_FALSE(p.prototype.SetUp(kMedia, p.host.Callback(true, 0), &p.host));  // the owner refused
    EXPECT_EQ(p.host.Count(), 0u);
  }
  {
    Plain p("Cam A", &record);
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, (MediaKey(kMedia) + "\\Source0").c_str());
    EXPECT_FALSE(p.SetUp());  // no input
  }
  {
    // Only a prototype sets up; a prototype opens nothing.
    Plain p("Cam A", &record);
    EXPECT_EQ(p.prototype.OpenDevice(), 1);
    EXPECT_EQ(p.prototype.BeginCapture(), 1);
    EXPECT_EQ(p.prototype.GrabFrame(&p.prototype), 1);
    ASSERT_TRUE(p.SetUp(false));
    EXPECT_FALSE(p.Owner().SetUp(kMedia, p.host.Callback(), &p.host));
  }
}

TEST(DShowDevice, AnUnknownCardNeverOpensAndNeverReportsAFrame) {
  const PrivateStructBytes record = DShowRecord(50, 0, 320, 240);
  Plain p("Cam B", &record);
  ASSERT_TRUE(p.SetUp());
  CDShowDevice& owner = p.Owner();
  const DWORD client = owner.AddClient(kClientTagMainProgram);
  ASSERT_TRUE(WaitUntil([&] { return owner.ThreadState() == CaptureThreadState::Waiting; }, kWaitMs));
  EXPECT_FALSE(owner.IsOpened());
  EXPECT_EQ(owner.GetFrameSize(), 0u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(owner.RequestFrame(client), kCaptureNoFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A frame the channel refuses is a failed grab: the source stays pending and no client is told
// a frame is there.
TEST(DShowDevice, AFrameTheChannelRefusesIsAFailedGrab) {
  const PrivateStructBytes record = DShowRecord(50, 0, 320, 240);
  Plain p("Cam A?sizes=320x240&fps=60", &record);
  ASSERT_TRUE(p.SetUp());
  CDShowDevice& owner = p.Owner();
  ASSERT_TRUE(WaitUntil([&] { return owner.IsOpened() && owner.ThreadState() == CaptureThreadState::Waiting; }, kWaitMs));
  owner.SetFormat(160, 240, 1);  // the graph's frames are now longer than the format
  const DWORD client = owner.AddClient(kClientTagMainProgram);
  EXPECT_EQ(owner.RequestFrame(client), kCaptureNoFrame);
  const std::uint32_t before = p.set.State(0).Take().framesDelivered;
  ASSERT_TRUE(WaitUntil(
      [&] {
        EXPECT_EQ(owner.RequestFrame(client), kCaptureNoFrame);
        return p.set.State(0).Take().framesDelivered >= before + 20;
      },
      kWaitMs));
  EXPECT_FALSE(owner.HasFrame());

  owner.SetFormat(320, 240, 1);
  ChannelReader reader;
  ASSERT_TRUE(reader.Open(kDevice, 0));
  EXPECT_TRUE(RequestUntilFrame(owner, client, reader));
}

// A card that falls silent fails its grabs within the frame wait and holds up neither Stop nor
// the end of the thread.
TEST(DShowDevice, AStalledCardFailsItsGrabsWithoutHoldingUpTheThread) {
  const PrivateStructBytes record = DShowRecord(50, 0, 320, 240);
  // Enough frames before the silence that the first grab finds one on a busy machine.
  Plain p("Cam A?sizes=320x240&fps=30&stall=12", &record);
  ASSERT_TRUE(p.SetUp());
  CDShowDevice& owner = p.Owner();
  ChannelReader reader;
  ASSERT_TRUE(reader.Open(kDevice, 0));
  const DWORD client = owner.AddClient(kClientTagMainProgram);
  ASSERT_TRUE(RequestUntilFrame(owner, client, reader));
  // The stream is silent now: requests keep the run going, but no frame comes.
  ASSERT_TRUE(WaitUntil([&] { return p.set.State(0).Take().framesDelivered >= 12; }, kWaitMs));
  for (int i = 0; i < 5; ++i) {
    owner.RequestFrame(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  while (reader.Next()) {
  }  // the last frames delivered
  for (int i = 0; i < 30; ++i) {
    owner.RequestFrame(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(reader.Next());
  EXPECT_EQ(owner.ThreadState(), CaptureThreadState::Running);
  // Within the waits the control window allows.
  EXPECT_TRUE(owner.Stop());
  EXPECT_TRUE(owner.QuitThread(CCaptureDevice::kQuitWaitMs));
}

// The settings dialogs of the process, as a test gives them.
class FakeDialogs final : public CSettingsDialogUi {
 public:
  FakeDialogs() { CDShowCapture::SetSettingsDialogUi(this); }
  ~FakeDialogs() override { CDShowCapture::SetSettingsDialogUi(nullptr); }
  bool Show(int type, platform::VideoDevice& device, QWidget*) override {
    ++shown;
    return show ? show(type, device) : false;
  }
  std::function<bool(int, platform::VideoDevice&)> show;
  int shown = 0;
};

TEST(DShowDevice, ASettingsDialogHasTheCardToItselfAndTheFormatChosenIsKept) {
  const PrivateStructBytes record = DShowRecord(50, 0, 320, 240);
  Plain p("Cam A?sizes=320x240,160x120&fps=60", &record);
  ASSERT_TRUE(p.SetUp());
  CDShowDevice& owner = p.Owner();
  ChannelReader reader;
  ASSERT_TRUE(reader.Open(kDevice, 0));
  const DWORD client = owner.AddClient(kClientTagMainProgram);
  const std::optional<ChannelFrame> before = RequestUntilFrame(owner, client, reader);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->width, 320);
  ASSERT_TRUE(p.set.State(0).Take().streaming);

  FakeDialogs dialogs;
  dialogs.show = [&](int type, platform::VideoDevice& device) {
    EXPECT_EQ(type, kDialogFormat);
    // The graph was really released: the dialog's handle is the only one, nothing streams.
    const platform::TestDeviceState::Snapshot now = p.set.State(0).Take();
    EXPECT_FALSE(now.streaming);
    EXPECT_EQ(now.openHandles, 1);
    EXPECT_TRUE(owner.IsHeld());
    EXPECT_FALSE(owner.IsOpened());
    EXPECT_EQ(owner.SetParam3(80), 1);  // not opened now
    EXPECT_EQ(owner.SetParam(10, 0), 0);  // one dialog at a time
    // Requests meanwhile are answered from the last frame: its stamp moves, its pixels do not.
    // (The last frame is the one of the grab before the hold, which may have come after
    // `before`.)
    std::optional<ChannelFrame> last = before;
    while (std::optional<ChannelFrame> f = reader.Next()) last = f;
    const std::optional<ChannelFrame> held = RequestUntilFrame(owner, client, reader);
    EXPECT_TRUE(held);
    if (held) {
      EXPECT_NE(held->stamp, last->stamp);
      EXPECT_EQ(held->pixels, last->pixels);
    }
    platform::StreamFormat wanted;
    wanted.width = 160;
    wanted.height = 120;
    EXPECT_EQ(device.SetFormat(wanted, nullptr), platform::VideoResult::Ok);
    return true;
  };
  EXPECT_EQ(owner.SetParam(10, static_cast<DWORD>(kDialogFormat) << 16), 1);
  EXPECT_EQ(dialogs.shown, 1);
  EXPECT_FALSE(owner.IsHeld());
  EXPECT_TRUE(owner.IsOpened());
  EXPECT_EQ(owner.GetFrameSize(), (120u << 16) | 160u);
  const PrivateStructFields stored = PrivateStructFields::Decode(StoredPrivateStruct(kMedia));
  EXPECT_EQ(stored.width, 160u);
  EXPECT_EQ(stored.height, 120u);
  EXPECT_EQ(stored.avgTimePerFrame, 166667u);  // 60 frames a second, rounded

  // The control window stops the run; the next one runs on the rebuilt graph.
  EXPECT_EQ(owner.SetParam(9, 0), 0);
  // Frames of the stopped run still in the channel are not the next run's.
  while (reader.Next()) {
  }
  const std::optional<ChannelFrame> after = RequestUntilFrame(owner, client, reader);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->width, 160);
  EXPECT_EQ(after->height, 120);
  ASSERT_TRUE(after->test);
  EXPECT_GT(after->test->counter, before->test ? before->test->counter : 0u);
}

}  // namespace
