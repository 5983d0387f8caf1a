// The capture device of a card behind a switcher: the owner and its dependents, the switch
// before each grab with the precapture and the settle time, failed switches, the parameters.
//
// The switcher is the emulator on a pty; the card is the test device, whose frames carry the
// number of the camera the switcher selected: the emulator tells each new selection (before it
// echoes the command) and the test writes it into the file the test device reads as it makes a
// frame. So a frame shows which camera really reached the card when it was taken.
#include <filesystem>

#include <gtest/gtest.h>

#include "DShowTestSupport.h"
#include "mediasource/SettingsDialogUi.h"
#include "platform/kernel/Tick.h"
#include "platform/video/TestVideoDeviceSet.h"

namespace {

using namespace dshowtest;
using platform::DWORD;
using platform::TestVideoDeviceSet;
using tamrel::fakes::SwitcherEmulator;
using tamrel::testing::WaitUntil;

constexpr int kMedia = 3;

// One selection the switcher made: its digit, when, and how many frames the card had made.
struct Switch {
  int digit;
  DWORD tick;
  std::uint32_t framesBefore;
};

struct Switched {
  Switched(int inputs, DWORD settleMs, DWORD precapture)
      : selectedFile((tamrel::testing::MakeTempDir("switch") / "selected").string()),
        set(TestVideoDeviceSet::Parse("Cam A?sizes=160x120&fps=60&inputfile=" + selectedFile)),
        prototype(kDevice, "Cam A", &host.clients, &set, TreeOn(emulator)) {
    MakeSwitchedSource(kMedia, "21. DirectShow Device:Cam A", DShowRecord(settleMs, precapture, 160, 120), inputs);
    emulator.SetSelectionListener([this](const SwitcherEmulator::Selection& selection) {
      const std::string temporary = selectedFile + ".new";
      tamrel::testing::WriteFile(temporary, std::to_string(selection.digit));
      std::filesystem::rename(temporary, selectedFile);
      std::lock_guard<std::mutex> lock(m_lock);
      m_switches.push_back({selection.digit, platform::GetTickCount(), set.State(0).Take().framesDelivered});
    });
  }
  ~Switched() {
    // The emulator outlives the members its listener uses: it must call it no more.
    emulator.SetSelectionListener(nullptr);
    host.StopAll();
  }

  bool SetUp(bool startThreads = true) {
    const bool made = prototype.SetUp(kMedia, host.Callback(startThreads), &host);
    // The connect's last purge comes after SetUp's first switch.
    WaitUntil([&] { return emulator.Log().find('1') != std::string::npos; }, kWaitMs);
    emulator.TakeLog();
    return made;
  }
  std::vector<Switch> Switches() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_switches;
  }

  SwitcherEmulator emulator{SwitcherEmulator::Behaviour{.model = 1}};
  std::string selectedFile;
  TestVideoDeviceSet set;
  DeviceHost host;
  CDShowDevice prototype;

 private:
  std::mutex m_lock;
  std::vector<Switch> m_switches;
};

// Frames are read per source: the device, its reader and its client.
struct Source {
  Source(CDShowDevice& d) : device(d) {
    EXPECT_TRUE(reader.Open(kDevice, d.SourceNumber()));
    client = d.AddClient(kClientTagMotionDetector);
  }
  std::optional<ChannelFrame> Frame() { return RequestUntilFrame(device, client, reader); }
  // A frame asked for now: the frames of earlier requests are passed over first. (They are
  // all written: the owner serves its requests in order, and a later one was served since.)
  std::optional<ChannelFrame> FreshFrame() {
    while (reader.Next()) {
    }
    return Frame();
  }
  CDShowDevice& device;
  ChannelReader reader;
  DWORD client = 0;
};

// What one set-up serves: the first input without a switch, then each requested input after
// its switch, the precapture frames and the settle time; the same input twice switches once.
void ServeInputsInTurn(DWORD settleMs, DWORD precapture) {
  Switched s(3, settleMs, precapture);
  ASSERT_TRUE(s.SetUp());
  ASSERT_EQ(s.host.Count(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CDShowDevice& device = *s.host.At(i);
    EXPECT_EQ(device.GetMode(), i == 0 ? CDShowDevice::Mode::Owner : CDShowDevice::Mode::Dependent);
    EXPECT_EQ(device.SourceNumber(), i);
    EXPECT_EQ(device.InputNumber(), i + 1);
    EXPECT_EQ(device.CaptureOwner(), s.host.At(0));
    EXPECT_EQ(device.Title(), "Camera " + std::to_string(i + 1));
    EXPECT_EQ(device.FriendlyName(), "Cam A");
  }
  // The set-up selected the first input.
  ASSERT_EQ(s.Switches().size(), 1u);
  EXPECT_EQ(s.emulator.Selected().digit, 1);

  std::vector<std::unique_ptr<Source>> sources;
  for (int i = 0; i < 3; ++i) sources.push_back(std::make_unique<Source>(*s.host.At(i)));

  std::optional<ChannelFrame> frame = sources[0]->Frame();
  ASSERT_TRUE(frame && frame->test);
  EXPECT_EQ(frame->test->input, 1u);
  EXPECT_EQ(frame->width, 160);
  EXPECT_EQ(s.emulator.TakeLog(), "");

  for (int input : {3, 2, 1, 3}) {
    SCOPED_TRACE(input);
    Source& source = *sources[static_cast<std::size_t>(input - 1)];
    frame = source.FreshFrame();
    ASSERT_TRUE(frame && frame->test);
    EXPECT_EQ(frame->test->input, static_cast<std::uint32_t>(input)) << "a frame of another camera";
    EXPECT_EQ(s.emulator.TakeLog(), std::to_string(input));
    const Switch last = s.Switches().back();
    ASSERT_EQ(last.digit, input);
    EXPECT_GE(platform::TickDiff(frame->stamp, last.tick), settleMs);
    EXPECT_GE(frame->test->counter, last.framesBefore + precapture);

    frame = source.Frame();
    ASSERT_TRUE(frame && frame->test);
    EXPECT_EQ(frame->test->input, static_cast<std::uint32_t>(input));
    EXPECT_EQ(s.emulator.TakeLog(), "");
  }
  EXPECT_TRUE(s.emulator.Violations().empty()) << s.emulator.Violations().front();
}

// The card makes a frame every 16.7 ms: a settle time of 200 ms lets a dozen pass on its own,
// so the precapture is seen with no settle time.
TEST(DShowSwitched, EachInputIsGrabbedAfterItsSwitchAndTheSettleTime) { ServeInputsInTurn(200, 0); }
TEST(DShowSwitched, EachInputIsGrabbedAfterItsSwitchAndThePrecapture) { ServeInputsInTurn(0, 6); }

TEST(DShowSwitched, AnUnconfirmedSwitchLeavesTheSourcePending) {
  Switched s(2, 20, 0);
  ASSERT_TRUE(s.SetUp());
  Source first(*s.host.At(0));
  Source second(*s.host.At(1));
  ASSERT_TRUE(first.Frame());

  SwitcherEmulator::Behaviour silent{.model = 1};
  silent.echoLimit = 0;
  s.emulator.SetBehaviour(silent);
  // The switch goes out and is never confirmed: no frame for the second input, and the first
  // input's frames do not reach its channel.
  EXPECT_EQ(s.host.At(1)->RequestFrame(second.client), kCaptureNoFrame);
  ASSERT_TRUE(WaitUntil([&] { return s.emulator.Log().find('2') != std::string::npos; }, kWaitMs));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(s.host.At(1)->RequestFrame(second.client), kCaptureNoFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(second.reader.Next());

  s.emulator.SetBehaviour(SwitcherEmulator::Behaviour{.model = 1});
  const std::optional<ChannelFrame> frame = second.Frame();
  ASSERT_TRUE(frame && frame->test);
  EXPECT_EQ(frame->test->input, 2u);
}

class ForwardedDialogs final : public CSettingsDialogUi {
 public:
  ForwardedDialogs() { CDShowCapture::SetSettingsDialogUi(this); }
  ~ForwardedDialogs() override { CDShowCapture::SetSettingsDialogUi(nullptr); }
  bool Show(int t, platform::VideoDevice&, QWidget*) override {
    type = t;
    return false;
  }
  int type = 0;
};

// The card's dialog releases the graph and every dependent; afterwards, once the run is
// stopped, every input is served again from the rebuilt graph.
TEST(DShowSwitched, AfterASettingsDialogEveryInputIsServedFromTheRebuiltGraph) {
  Switched s(2, 20, 0);
  ASSERT_TRUE(s.SetUp());
  CDShowDevice& owner = *s.host.At(0);
  CDShowDevice& dependent = *s.host.At(1);
  Source first(owner);
  Source second(dependent);
  ASSERT_TRUE(second.Frame());
  ASSERT_TRUE(first.Frame());

  class CheckingDialogs final : public CSettingsDialogUi {
   public:
    explicit CheckingDialogs(std::function<void()> check) : m_check(std::move(check)) {
      CDShowCapture::SetSettingsDialogUi(this);
    }
    ~CheckingDialogs() override { CDShowCapture::SetSettingsDialogUi(nullptr); }
    bool Show(int, platform::VideoDevice&, QWidget*) override {
      ++shown;
      m_check();
      return false;
    }
    int shown = 0;

   private:
    std::function<void()> m_check;
  };
  CheckingDialogs dialogs([&] {
    const platform::TestDeviceState::Snapshot now = s.set.State(0).Take();
    EXPECT_FALSE(now.streaming);
    EXPECT_EQ(now.openHandles, 1);  // the dialog's own
    EXPECT_FALSE(owner.IsOpened());
    EXPECT_FALSE(dependent.IsOpened());
    EXPECT_FALSE(dependent.IsRunning());
  });
  EXPECT_EQ(owner.SetParam(10, static_cast<DWORD>(kDialogSource) << 16), 1);
  EXPECT_EQ(dialogs.shown, 1);
  EXPECT_TRUE(owner.IsOpened());
  EXPECT_TRUE(dependent.IsOpened());

  EXPECT_EQ(owner.SetParam(9, 0), 0);  // as the control window does after the dialog
  for (Source* source : {&second, &first}) {
    const std::optional<ChannelFrame> frame = source->FreshFrame();
    ASSERT_TRUE(frame && frame->test);
    EXPECT_EQ(frame->test->input, static_cast<std::uint32_t>(source->device.InputNumber()));
  }
  EXPECT_TRUE(s.set.State(0).Take().streaming);
}

TEST(DShowSwitched, DeviceParametersBelongToTheOpenedOwner) {
  Switched s(3, 120, 1);
  ASSERT_TRUE(s.SetUp(false));  // no threads: the test opens the owner itself
  CDShowDevice& owner = *s.host.At(0);
  CDShowDevice& dependent = *s.host.At(2);

  // A dependent, a prototype and an owner that is not opened change nothing.
  for (CDShowDevice* device : {&dependent, &s.prototype, &owner}) {
    EXPECT_EQ(device->SetParam3(10), 1);
    EXPECT_EQ(device->SetParam4(10), 1);
    EXPECT_EQ(device->GetParam3(), 0u);
    EXPECT_EQ(device->GetParam4(), 0u);
  }
  EXPECT_EQ(owner.SourceTree()->Switching().SettleTime(), 120u);

  ASSERT_EQ(owner.OpenDevice(), 0);
  EXPECT_EQ(owner.GetParam3(), 120u);
  EXPECT_EQ(owner.GetParam4(), 1u);
  EXPECT_EQ(owner.SetParam3(300), 0);
  EXPECT_EQ(owner.GetParam(3), 300);
  EXPECT_EQ(owner.SourceTree()->Switching().SettleTime(), 300u);
  // Stored as given; a grab waits at most kMaxSettleMs.
  EXPECT_EQ(owner.SetParam3(3'600'000), 0);
  EXPECT_EQ(owner.SourceTree()->Switching().SettleTime(), CDShowDevice::kMaxSettleMs);
  EXPECT_EQ(owner.SetParam4(4), 0);
  EXPECT_EQ(owner.GetParam(4), 4);

  // A dependent's dialog is the owner's.
  ForwardedDialogs dialogs;
  EXPECT_EQ(dependent.SetParam(1, static_cast<DWORD>(kDialogSource) << 16), 0);
  EXPECT_EQ(dialogs.type, kDialogSource);
  EXPECT_TRUE(owner.IsOpened());  // rebuilt after the dialog

  // Written back when the source closes.
  ASSERT_EQ(owner.CloseDevice(), 0);
  s.host.StopAll();
  const PrivateStructFields stored = PrivateStructFields::Decode(StoredPrivateStruct(kMedia));
  EXPECT_EQ(stored.settleMs, 3'600'000u);
  EXPECT_EQ(stored.precapture, 4u);
}

}  // namespace
