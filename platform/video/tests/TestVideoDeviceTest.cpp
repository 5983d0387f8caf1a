// The test device behind the device interface: enumeration, formats, controls, inputs, tuner,
// streaming through libv4lconvert, and its scripted faults.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <linux/videodev2.h>

#include "TestSupport.h"
#include "platform/imaging/Resize.h"
#include "platform/video/TestFramePattern.h"
#include "platform/video/TestVideoDeviceSet.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Opens the n-th device that Enumerate lists now, the first by default. Vanished devices are not
// listed, so the same n can mean another device later in a test.
std::unique_ptr<VideoDevice> OpenFirst(TestVideoDeviceSet& set, std::size_t n = 0) {
  const std::vector<VideoDeviceInfo> list = set.Enumerate();
  // Starts as a failure, so the check below also proves that Open wrote the result.
  VideoResult r = VideoResult::Failed;
  auto device = set.Open(list.at(n), &r);
  EXPECT_EQ(r, VideoResult::Ok);
  return device;
}

// Reads the stamp out of the picture itself, using the frame's own bytes per line so that padded
// rows decode too. A frame without a stamp records a failure and yields a default stamp, which
// lets the calling test go on.
TestFrameStamp StampOf(const FrameInfo& info, const std::vector<std::uint8_t>& rgb) {
  const ConstImageView view{rgb.data(), static_cast<int>(info.width), static_cast<int>(info.height), 3,
                            static_cast<int>(info.bytesPerLine)};
  const auto stamp = DecodeTestFrame(view);
  EXPECT_TRUE(stamp.has_value());
  return stamp.value_or(TestFrameStamp{});
}

TEST(TestVideoDeviceSet, ParsesTheDeviceListAndIgnoresBadOptions) {
  // Semicolons separate devices, a question mark starts the options and ampersands separate them.
  // The fourth entry mixes bad values with a good vanish=7, to show that a bad option does not
  // discard its neighbours; the fifth has options but no name.
  const auto specs = TestVideoDeviceSet::Parse(
      " USB Camera ;USB Camera?sizes=320x240,160x120&fps=15;TV Card?inputs=Composite,S-Video&tuner;"
      "Odd?sizes=321x240&fps=0&format=MJPG&pad=999&stall=x&vanish=7;?nocontrols&noformats&stall=3&format=RGB3&pad=4");
  ASSERT_EQ(specs.size(), 5u);
  // The blanks around the name in the list are trimmed.
  EXPECT_EQ(specs[0].name, "USB Camera");
  EXPECT_EQ(specs[0].sizes.front(), std::make_pair(640u, 480u));
  EXPECT_EQ(specs[1].sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{320, 240}, {160, 120}}));
  EXPECT_EQ(specs[1].framesPerSecond, std::vector<std::uint32_t>{15});
  EXPECT_EQ(specs[2].inputs, (std::vector<std::string>{"Composite", "S-Video"}));
  EXPECT_TRUE(specs[2].tuner);
  // Out-of-range values leave the defaults.
  EXPECT_EQ(specs[3].sizes.front(), std::make_pair(640u, 480u));
  EXPECT_EQ(specs[3].framesPerSecond.front(), 30u);
  EXPECT_EQ(specs[3].nativeFormat, FourCc('Y', 'U', 'Y', 'V'));
  EXPECT_EQ(specs[3].rowPadding, 0u);
  EXPECT_EQ(specs[3].stallAfter, -1);
  EXPECT_EQ(specs[3].vanishAfter, 7);
  // An entry with options but an empty name is still a device and gets this default name.
  EXPECT_EQ(specs[4].name, "Test Camera");
  EXPECT_FALSE(specs[4].controls);
  EXPECT_FALSE(specs[4].formats);
  EXPECT_EQ(specs[4].stallAfter, 3);
  EXPECT_EQ(specs[4].nativeFormat, kPixelFormatRgb24);
  EXPECT_EQ(specs[4].rowPadding, 4u);

  // Text without a name or options gives no device at all, unlike the nameless entry above.
  EXPECT_TRUE(TestVideoDeviceSet::Parse("").empty());
  EXPECT_TRUE(TestVideoDeviceSet::Parse("  ").empty());
  std::string many;
  for (int i = 0; i < 40; ++i) many += "Cam;";
  // The list is capped: forty entries give sixteen devices.
  EXPECT_EQ(TestVideoDeviceSet::Parse(many).size(), 16u);
  // Long names are cut to 31 characters, which is what the 32-byte card field of V4L2 holds beside
  // its terminator.
  EXPECT_EQ(TestVideoDeviceSet::Parse(std::string(80, 'N')).front().name.size(), 31u);
}

TEST(TestVideoDeviceSet, EnumeratesInOrderAndOpensOnlyWhatIsThere) {
  // Two devices share a name, so only their position and path tell them apart.
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("USB Camera;TV Card;USB Camera"));
  const auto list = set.Enumerate();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].card, "USB Camera");
  EXPECT_EQ(list[1].card, "TV Card");
  EXPECT_EQ(list[2].card, "USB Camera");
  EXPECT_EQ(list[2].path, "test:2");
  EXPECT_EQ(list[2].busInfo, "test:2");

  VideoResult r = VideoResult::Ok;
  // An index past the end, a missing number, trailing characters, a real device node and an empty
  // path: none names a device of this set, so the reason is Failed and not Vanished.
  for (const char* bad : {"test:3", "test:", "test:1x", "/dev/video0", ""}) {
    EXPECT_EQ(set.Open({bad, "", "", ""}, &r), nullptr) << bad;
    EXPECT_EQ(r, VideoResult::Failed) << bad;
  }
  // Acts as unplugging the second device. The third moves up to position 1 in the list but keeps
  // the path test:2, because the path holds the place in the configured list, not in the current
  // one.
  set.State(1).Vanish();
  const auto after = set.Enumerate();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].path, "test:2");
  // The entry listed before the unplugging is still recognised, so the caller learns that the
  // device is gone rather than unknown.
  EXPECT_EQ(set.Open(list[1], &r), nullptr);
  EXPECT_EQ(r, VideoResult::Vanished);
}

TEST(TestVideoDevice, FormatsSizesAndIntervalsSelection) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Cam?sizes=640x480,320x240&fps=30,15"));
  auto device = OpenFirst(set);
  const auto formats = device->Formats();
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].fourcc, V4L2_PIX_FMT_YUYV);
  ASSERT_EQ(device->FrameSizes(V4L2_PIX_FMT_YUYV).size(), 2u);
  EXPECT_TRUE(device->FrameSizes(V4L2_PIX_FMT_MJPEG).empty());
  const auto intervals = device->FrameIntervals(V4L2_PIX_FMT_YUYV, 320, 240);
  ASSERT_EQ(intervals.size(), 2u);
  // A rate of 15 frames per second is reported as an interval of 1/15 second.
  EXPECT_EQ(intervals[1].minimum, (FrameInterval{1, 15}));
  EXPECT_TRUE(device->FrameIntervals(V4L2_PIX_FMT_YUYV, 100, 100).empty());

  StreamFormat now;
  ASSERT_EQ(device->GetFormat(now), VideoResult::Ok);
  EXPECT_EQ(now.width, 640u);
  // The line length is that of the converted RGB24 picture, 640 * 3 = 1920 bytes, although the
  // native YUYV takes two bytes a pixel.
  EXPECT_EQ(now.bytesPerLine, 640u * 3);

  StreamFormat applied;
  // The time is in units of 100 ns: 666666 is 66.6666 ms, a fifteenth of a second cut to a whole
  // number. The applied interval must still come out as exactly 1/15.
  ASSERT_EQ(device->SetFormat({320, 240, IntervalFromAvgTimePerFrame(666666)}, &applied), VideoResult::Ok);
  EXPECT_EQ(applied.width, 320u);
  EXPECT_EQ(applied.height, 240u);
  EXPECT_EQ(applied.interval, (FrameInterval{1, 15}));
  EXPECT_EQ(applied.nativeFormat, V4L2_PIX_FMT_YUYV);
  EXPECT_EQ(applied.bytesPerLine, 960u);

  // A size the device lacks is refused and changes nothing; another handle sees the format.
  EXPECT_EQ(device->SetFormat({800, 600, {}}, nullptr), VideoResult::Refused);
  auto second = set.Open(set.Enumerate()[0]);
  ASSERT_EQ(second->GetFormat(now), VideoResult::Ok);
  EXPECT_EQ(now.width, 320u);
  EXPECT_EQ(now.interval, (FrameInterval{1, 15}));

  // While one handle streams, nobody changes the format, and a second stream is refused.
  ASSERT_EQ(device->StartStreaming(), VideoResult::Ok);
  // Starting twice on one handle is a misuse and gives Invalid; starting from another handle finds
  // the device Busy.
  EXPECT_EQ(device->StartStreaming(), VideoResult::Invalid);
  EXPECT_EQ(second->StartStreaming(), VideoResult::Busy);
  EXPECT_EQ(second->SetFormat({640, 480, {}}, nullptr), VideoResult::Busy);
  // The streaming handle itself has to stop before it may change the format.
  EXPECT_EQ(device->SetFormat({640, 480, {}}, nullptr), VideoResult::Busy);
  device->StopStreaming();
  EXPECT_EQ(second->SetFormat({640, 480, {}}, nullptr), VideoResult::Ok);

  // A device without formats can still be listed and opened; the calls that need a format answer
  // NotSupported.
  TestVideoDeviceSet none(TestVideoDeviceSet::Parse("Empty?noformats"));
  auto empty = OpenFirst(none);
  EXPECT_TRUE(empty->Formats().empty());
  EXPECT_EQ(empty->GetFormat(now), VideoResult::NotSupported);
  EXPECT_EQ(empty->StartStreaming(), VideoResult::NotSupported);
}

TEST(TestVideoDevice, ControlsRoundTripBetweenHandles) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Cam"));
  auto device = OpenFirst(set);
  auto other = OpenFirst(set);
  const auto controls = device->Controls();
  ASSERT_GE(controls.size(), 5u);
  // Returns a copy of the control. A missing one records a failure and gives an empty control, so
  // the checks that follow still run.
  const auto find = [&](std::uint32_t id) {
    for (const auto& c : controls)
      if (c.id == id) return c;
    ADD_FAILURE() << "no control " << id;
    return VideoControl{};
  };
  EXPECT_EQ(find(V4L2_CID_BRIGHTNESS).name, "Brightness");
  const VideoControl menu = find(V4L2_CID_POWER_LINE_FREQUENCY);
  EXPECT_EQ(menu.type, ControlType::Menu);
  ASSERT_EQ(menu.menu.size(), 3u);
  EXPECT_EQ(menu.menu[2].name, "60 Hz");
  // Inactive because automatic white balance is on at the start; the end of the test switches it
  // off and looks again.
  EXPECT_TRUE(find(V4L2_CID_WHITE_BALANCE_TEMPERATURE).inactive);

  std::int32_t value = 0;
  struct Case {
    std::uint32_t id;
    std::int32_t set;
    VideoResult result;
    std::int32_t readBack;
  };
  // The cases run in order on one device, so the second still reads back the 200 of the first. A
  // value out of range, 256, is refused and not clamped, while 30 lies in range but between the
  // steps 24 and 32 and goes to the nearer one.
  const Case cases[] = {
      {V4L2_CID_BRIGHTNESS, 200, VideoResult::Ok, 200},
      {V4L2_CID_BRIGHTNESS, 256, VideoResult::Refused, 200},
      {V4L2_CID_SHARPNESS, 30, VideoResult::Ok, 32},  // rounded to the step of 8
      {V4L2_CID_POWER_LINE_FREQUENCY, 2, VideoResult::Ok, 2},
      {V4L2_CID_AUTO_WHITE_BALANCE, 0, VideoResult::Ok, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device->SetControl(c.id, c.set), c.result) << c.id;
    // Written through one handle and read through the other: the values belong to the device, not
    // to the handle.
    ASSERT_EQ(other->GetControl(c.id, value), VideoResult::Ok);
    EXPECT_EQ(value, c.readBack) << c.id;
  }
  // A control the device lacks gives NotSupported, which differs from the Refused of a bad value.
  EXPECT_EQ(device->SetControl(V4L2_CID_HUE, 1), VideoResult::NotSupported);
  EXPECT_EQ(device->GetControl(V4L2_CID_HUE, value), VideoResult::NotSupported);
  // Automatic white balance off makes the temperature active.
  for (const auto& c : other->Controls()) {
    // This list is fetched anew, as `controls` was filled before the change and still holds the
    // old state.
    if (c.id == V4L2_CID_WHITE_BALANCE_TEMPERATURE) {
      EXPECT_FALSE(c.inactive);
    }
  }

  TestVideoDeviceSet bare(TestVideoDeviceSet::Parse("Cam?nocontrols"));
  EXPECT_TRUE(OpenFirst(bare)->Controls().empty());
}

TEST(TestVideoDevice, InputsTunerAndStandards) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("TV Card?inputs=Composite,S-Video&tuner"));
  auto device = OpenFirst(set);
  const auto inputs = device->Inputs();
  // The tuner option adds an input after the two named ones, so Television has index 2 and 3 is
  // the first index out of range.
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[2].name, "Television");
  EXPECT_EQ(inputs[2].type, InputType::Tuner);
  EXPECT_EQ(device->SelectInput(3), VideoResult::Refused);
  ASSERT_EQ(device->SelectInput(2), VideoResult::Ok);
  std::uint32_t index = 0;
  ASSERT_EQ(device->GetInput(index), VideoResult::Ok);
  EXPECT_EQ(index, 2u);

  const auto tuner = device->Tuner(0);
  ASSERT_TRUE(tuner.has_value());
  // The top of the V4L2 signal scale, which runs from 0 to 65535.
  EXPECT_EQ(tuner->signal, 65535u);
  EXPECT_FALSE(device->Tuner(1).has_value());
  EXPECT_EQ(device->SetFrequency(0, 10'000'000), VideoResult::Refused);
  ASSERT_EQ(device->SetFrequency(0, 479'260'000), VideoResult::Ok);
  std::uint64_t hz = 0;
  ASSERT_EQ(device->GetFrequency(0, hz), VideoResult::Ok);
  // 479.26 MHz is 7668.16 steps of 62.5 kHz; the tuner takes 7668 steps, and the frequency read
  // back is the one tuned, not the one asked for.
  EXPECT_EQ(hz, 479'250'000u);  // the tuner's 62.5 kHz raster

  ASSERT_EQ(device->Standards().size(), 3u);
  ASSERT_EQ(device->SetStandard(V4L2_STD_NTSC_M), VideoResult::Ok);
  std::uint64_t standard = 0;
  ASSERT_EQ(device->GetStandard(standard), VideoResult::Ok);
  EXPECT_EQ(standard, V4L2_STD_NTSC_M);

  TestVideoDeviceSet webcam(TestVideoDeviceSet::Parse("Cam"));
  auto cam = OpenFirst(webcam);
  // Without the inputs option a device still has one input, but no tuner and no standards.
  EXPECT_EQ(cam->Inputs().size(), 1u);
  EXPECT_FALSE(cam->Tuner(0).has_value());
  EXPECT_EQ(cam->GetFrequency(0, hz), VideoResult::NotSupported);
  EXPECT_TRUE(cam->Standards().empty());
}

// Frames arrive converted to RGB24 with the counter rising, for either native format and for
// padded native rows (the RGB rows then keep the device's bytes per line).
TEST(TestVideoDevice, StreamsConvertedFramesWithARisingCounter) {
  struct Case {
    const char* spec;
    // Width times three plus the padding: 320 * 3 + 10 = 970 for the padded device.
    std::uint32_t bytesPerLine;
  };
  // The first device delivers its default YUYV and needs a conversion; the other two are RGB24
  // already, one with padded rows and one without.
  for (const Case& c : {Case{"Cam?sizes=320x240", 960}, Case{"Cam?sizes=320x240&format=RGB3&pad=10", 970},
                        Case{"Cam?sizes=160x120&fps=60&format=RGB3", 480}}) {
    SCOPED_TRACE(c.spec);
    TestVideoDeviceSet set(TestVideoDeviceSet::Parse(c.spec));
    auto device = OpenFirst(set);
    ASSERT_EQ(device->StartStreaming(), VideoResult::Ok);
    std::vector<std::uint8_t> rgb;
    FrameInfo info;
    std::uint32_t last = 0;
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(device->NextFrame(5000, info, &rgb), VideoResult::Ok);
      EXPECT_EQ(info.bytesPerLine, c.bytesPerLine);
      // The size counts the padding as well: 970 * 240 = 232800 bytes for the padded case.
      EXPECT_EQ(info.bytes, static_cast<std::size_t>(info.bytesPerLine) * info.height);
      EXPECT_EQ(rgb.size(), info.bytes);
      const TestFrameStamp stamp = StampOf(info, rgb);
      // The counter drawn into the picture must equal the sequence number reported beside it,
      // which shows that pixels and frame info belong together.
      EXPECT_EQ(stamp.counter, info.sequence);
      if (i > 0) {
        EXPECT_GT(stamp.counter, last);
      }
      last = stamp.counter;
    }
    // A frame taken without a buffer still counts.
    ASSERT_EQ(device->NextFrame(5000, info, nullptr), VideoResult::Ok);
    EXPECT_EQ(info.bytes, 0u);
    ASSERT_EQ(device->NextFrame(5000, info, &rgb), VideoResult::Ok);
    // The frame taken without a buffer used up one number: if the last decoded counter was 3, that
    // frame was 4 and this one is 5.
    EXPECT_EQ(StampOf(info, rgb).counter, last + 2);
    device->StopStreaming();
    // Once the stream is stopped, asking for a frame is a misuse and not a timeout.
    EXPECT_EQ(device->NextFrame(10, info, &rgb), VideoResult::Invalid);
  }
}

TEST(TestVideoDevice, FramesComeFromTheSelectedInput) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Card?sizes=320x240&inputs=Composite,S-Video"));
  auto device = OpenFirst(set);
  ASSERT_EQ(device->StartStreaming(), VideoResult::Ok);
  std::vector<std::uint8_t> rgb;
  FrameInfo info;
  ASSERT_EQ(device->NextFrame(5000, info, &rgb), VideoResult::Ok);
  EXPECT_EQ(StampOf(info, rgb).input, 0u);
  ASSERT_EQ(device->SelectInput(1), VideoResult::Ok);
  // The very next frame must show the new input, so no frame of the old one may be handed out
  // after SelectInput has returned.
  ASSERT_EQ(device->NextFrame(5000, info, &rgb), VideoResult::Ok);
  EXPECT_EQ(StampOf(info, rgb).input, 1u);
  // Another handle cannot switch the input under a running stream.
  auto other = OpenFirst(set);
  EXPECT_EQ(other->SelectInput(0), VideoResult::Busy);
}

TEST(TestVideoDevice, AStalledDeviceTimesOutAndInterruptEndsTheWait) {
  // Two frames arrive, then the device stays silent without being gone.
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Dead?sizes=160x120&stall=2"));
  auto device = OpenFirst(set);
  ASSERT_EQ(device->StartStreaming(), VideoResult::Ok);
  FrameInfo info;
  EXPECT_EQ(device->NextFrame(5000, info, nullptr), VideoResult::Ok);
  EXPECT_EQ(device->NextFrame(5000, info, nullptr), VideoResult::Ok);
  EXPECT_EQ(device->NextFrame(200, info, nullptr), VideoResult::Timeout);

  // A wait far longer than the test is ended by Interrupt from another thread.
  std::thread stopper([&] {
    // The pause gives the main thread time to enter its wait. If Interrupt comes first the result
    // is the same, since the interrupt stays in force until a new stream starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    device->Interrupt();
  });
  const auto start = Clock::now();
  EXPECT_EQ(device->NextFrame(60'000, info, nullptr), VideoResult::Stopped);
  stopper.join();
  // Half the wait's own limit: generous for a slow machine, yet enough to prove that the wait did
  // not run out by itself.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  // The interrupt is not used up by the wait it ended, so a later call is stopped as well.
  EXPECT_EQ(device->NextFrame(60'000, info, nullptr), VideoResult::Stopped);
  // A new stream clears the interrupt and delivers again.
  device->StopStreaming();
  ASSERT_EQ(device->StartStreaming(), VideoResult::Ok);
  // The stall count starts afresh with the stream; if it carried on, this frame would time out.
  EXPECT_EQ(device->NextFrame(5000, info, nullptr), VideoResult::Ok);
}

TEST(TestVideoDevice, AVanishingDeviceIsReportedNotWaitedFor) {
  // The first device goes away after three frames; the second never delivers one, so a wait on it
  // lasts until something else ends it.
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Gone?sizes=160x120&vanish=3;Unplugged?sizes=160x120&stall=0"));
  auto device = OpenFirst(set, 0);
  ASSERT_EQ(device->StartStreaming(), VideoResult::Ok);
  FrameInfo info;
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(device->NextFrame(5000, info, &rgb), VideoResult::Ok);
  EXPECT_EQ(device->NextFrame(60'000, info, &rgb), VideoResult::Vanished);
  // The loss is permanent: later frame, format and control calls on the open handle report it too.
  EXPECT_EQ(device->NextFrame(60'000, info, &rgb), VideoResult::Vanished);
  StreamFormat format;
  EXPECT_EQ(device->GetFormat(format), VideoResult::Vanished);
  EXPECT_EQ(device->SetControl(V4L2_CID_BRIGHTNESS, 1), VideoResult::Vanished);
  EXPECT_EQ(set.Enumerate().size(), 1u);

  // Unplugged while a wait is in progress: the wait ends at once.
  auto silent = OpenFirst(set, 0);
  ASSERT_EQ(silent->StartStreaming(), VideoResult::Ok);
  std::thread unplug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // State counts places in the configured list, so 1 is the second device, although Enumerate
    // now lists it at position 0.
    set.State(1).Vanish();
  });
  const auto start = Clock::now();
  EXPECT_EQ(silent->NextFrame(60'000, info, &rgb), VideoResult::Vanished);
  unplug.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

TEST(TestFramePattern, StampSurvivesConversionAndScaling) {
  // All bits clear, all 24 counter bits and 8 input bits set, and an ordinary mix.
  for (const TestFrameStamp stamp : {TestFrameStamp{0, 0}, TestFrameStamp{0xFFFFFF, 255}, TestFrameStamp{12345, 3}}) {
    std::vector<std::uint8_t> buffer(640 * 480 * 3);
    const ImageView view{buffer.data(), 640, 480, 3, 640 * 3};
    ASSERT_TRUE(DrawTestFrame(view, stamp));
    EXPECT_EQ(DecodeTestFrame(view), stamp);
    std::vector<std::uint8_t> half(320 * 240 * 3);
    const ImageView small{half.data(), 320, 240, 3, 320 * 3};
    // Halving with cubic interpolation blurs edges, and the stamp has to stay readable through it.
    ASSERT_TRUE(Resize(view, small, Interpolation::Cubic));
    EXPECT_EQ(DecodeTestFrame(small), stamp);
  }
  // Too narrow for a stamp, or a picture that is no test frame.
  std::vector<std::uint8_t> tiny(32 * 16 * 3);
  // Drawing succeeds on a picture this small, but no stamp can be read back from it.
  EXPECT_TRUE(DrawTestFrame({tiny.data(), 32, 16, 3, 96}, {1, 0}));
  EXPECT_FALSE(DecodeTestFrame(ConstImageView{tiny.data(), 32, 16, 3, 96}).has_value());
  std::vector<std::uint8_t> grey(640 * 480 * 3, 128);
  EXPECT_FALSE(DecodeTestFrame(ConstImageView{grey.data(), 640, 480, 3, 640 * 3}).has_value());
}

// Runs in a process of its own, started by name from the test below, and reports through its exit
// code: 0 when the names and their order match.
TAMREL_CHILD(ListSystemDevices) {
  std::string names;
  for (const VideoDeviceInfo& info : SystemVideoDevices().Enumerate()) names += info.card + "|";
  return names == "Front Door|Front Door|Garage|" ? 0 : 1;
}

TEST(SystemVideoDevices, TheEnvironmentSelectsTheTestDevices) {
  // A child is needed because the provider is chosen once per process, at first use; here the
  // variable is in place before that. The tuner option of the last device must not show up in its
  // name.
  auto child = tamrel::testing::SpawnChild(
      "ListSystemDevices", {}, {std::string(kTestVideoDevicesVariable) + "=Front Door;Front Door;Garage?tuner"});
  EXPECT_EQ(child.Wait(30'000), 0);
}

}  // namespace
}  // namespace platform
