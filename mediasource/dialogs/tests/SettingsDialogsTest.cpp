// The generated settings dialogs under the offscreen platform, on test devices.

#include "mediasource/dialogs/SettingsDialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <linux/videodev2.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSize>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include "mediasource/dialogs/TvTunerDialog.h"
#include "mediasource/dialogs/VideoCrossbarDialog.h"
#include "mediasource/dialogs/VideoFormatDialog.h"
#include "mediasource/dialogs/VideoSourceDialog.h"
#include "platform/video/TestVideoDeviceSet.h"

using platform::TestVideoDeviceSet;

namespace {

// Drives the settings dialogs without a user, on devices made by TestVideoDeviceSet from a short
// text. Each test opens a device, finds the editors by object name, changes them and calls Apply,
// then compares the set's State, so a value that only the dialog shows is not enough to pass. The
// last test goes through the installed dialog functions instead, where the dialog is modal and its
// clicks have to be queued beforehand. All tests share one QApplication, which must exist before
// the first widget is made.
class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt chooses its platform plugin while QApplication is constructed, so the variable has to be
    // set first.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv for as long as it lives, so these are static
    // like the application itself.
    static int argc = 1;
    static char name[] = "mediasource_dialogs_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }
  // Enumerates the set again on every call, so n is the position in the list as it is now; at()
  // throws when n is past its end. The caller owns the returned handle.
  std::unique_ptr<platform::VideoDevice> Open(TestVideoDeviceSet& set, std::size_t n = 0) {
    return set.Open(set.Enumerate().at(n));
  }
};

// Finds a child by widget type and object name together, so an editor of the wrong type also gives
// null. The failure is recorded but the test goes on; callers must assert the pointer before using
// it.
template <typename W>
W* Find(QWidget* dialog, const QString& name) {
  W* w = dialog->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}

// Builds the same decimal name the dialog gives its editors; the control ids come from
// videodev2.h.
QString Id(std::uint32_t id) { return QString("control-%1").arg(id); }

TEST_F(Dialogs, VideoSourceEditsTheControls) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Cam"));
  auto device = Open(set);
  CVideoSourceDialog dialog(*device, nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Cam Properties");
  auto* brightness = Find<QSpinBox>(&dialog, Id(V4L2_CID_BRIGHTNESS));
  auto* sharpness = Find<QSpinBox>(&dialog, Id(V4L2_CID_SHARPNESS));
  auto* automatic = Find<QCheckBox>(&dialog, Id(V4L2_CID_AUTO_WHITE_BALANCE));
  auto* temperature = Find<QSpinBox>(&dialog, Id(V4L2_CID_WHITE_BALANCE_TEMPERATURE));
  auto* power = Find<QComboBox>(&dialog, Id(V4L2_CID_POWER_LINE_FREQUENCY));
  ASSERT_TRUE(brightness && sharpness && automatic && temperature && power);
  EXPECT_EQ(brightness->value(), 128);
  EXPECT_EQ(power->currentText(), "50 Hz");
  EXPECT_TRUE(automatic->isChecked());
  EXPECT_FALSE(temperature->isEnabled());  // automatic white balance owns it

  brightness->setValue(77);
  // 30 does not fit the step of this control: the device stores 32, and the editor must show 32
  // after Apply, which needs a read back from the device.
  sharpness->setValue(30);
  automatic->setChecked(false);
  power->setCurrentIndex(power->findText("60 Hz"));
  ASSERT_TRUE(dialog.Apply());
  EXPECT_EQ(set.State(0).ControlValue(V4L2_CID_BRIGHTNESS), 77);
  EXPECT_EQ(set.State(0).ControlValue(V4L2_CID_SHARPNESS), 32);
  EXPECT_EQ(sharpness->value(), 32);  // the device's step shows
  EXPECT_EQ(set.State(0).ControlValue(V4L2_CID_AUTO_WHITE_BALANCE), 0);
  // The menu is stored by its V4L2 value, not its text: 1 is 50 Hz and 2 is 60 Hz.
  EXPECT_EQ(set.State(0).ControlValue(V4L2_CID_POWER_LINE_FREQUENCY), 2);
  EXPECT_TRUE(temperature->isEnabled());
  EXPECT_TRUE(dialog.StatusText().isEmpty());
}

TEST_F(Dialogs, VideoFormatOffersTheDevicesSizesAndRates) {
  // The sizes are deliberately out of order, so that the sorting by the dialog can be seen.
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Cam?sizes=320x240,640x480,160x120&fps=30,15"));
  auto device = Open(set);
  CVideoFormatDialog dialog(*device, nullptr);
  auto* sizes = Find<QComboBox>(&dialog, "size");
  auto* rates = Find<QComboBox>(&dialog, "rate");
  ASSERT_TRUE(sizes && rates);
  ASSERT_EQ(sizes->count(), 3);
  // The largest size comes first, yet the selected entry is the device's current 320 x 240, the
  // first size in the text.
  EXPECT_EQ(sizes->itemText(0), "640 x 480");
  EXPECT_EQ(sizes->currentText(), "320 x 240");
  ASSERT_EQ(rates->count(), 2);
  EXPECT_EQ(rates->itemText(0), "30 frames per second");

  // Entry 0 is 640 x 480 and entry 1 is 15 frames per second, which the device must hold as the
  // interval 1/15.
  sizes->setCurrentIndex(0);
  rates->setCurrentIndex(1);
  ASSERT_TRUE(dialog.Apply());
  const auto now = set.State(0).Take();
  EXPECT_EQ(now.width, 640u);
  EXPECT_EQ(now.interval, (platform::FrameInterval{1, 15}));

  // Another program streams: the dialog says so and stays open.
  auto streamer = Open(set);
  // A second handle on the same device streams, which makes the format change below fail.
  ASSERT_EQ(streamer->StartStreaming(), platform::VideoResult::Ok);
  // Entry 2 is 160 x 120; since Apply fails, the device still has the width 640 set earlier.
  sizes->setCurrentIndex(2);
  EXPECT_FALSE(dialog.Apply());
  EXPECT_FALSE(dialog.StatusText().isEmpty());
  EXPECT_EQ(set.State(0).Take().width, 640u);
}

TEST_F(Dialogs, OfferedSizesAndRatesOfRanges) {
  // The first range runs from 160 to 800 in steps of 16 by 120 to 600 in steps of 8. Its largest
  // and smallest sizes are offered along with familiar ones that fall on the steps, such as 352 =
  // 160 + 12 * 16 by 288 = 120 + 21 * 8. The second range is the single size 640 x 480, already
  // covered by the first, and must not appear twice.
  const auto sizes = CVideoFormatDialog::OfferedSizes({{160, 800, 16, 120, 600, 8}, {640, 640, 1, 480, 480, 1}});
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
      {800, 600}, {640, 480}, {352, 288}, {320, 240}, {176, 144}, {160, 120}};
  EXPECT_EQ(sizes, expected);
  EXPECT_TRUE(CVideoFormatDialog::OfferedSizes({}).empty());
  // The range from 1/30 to 1/10 second is filled with the usual rates between its ends. 2/60
  // equals 1/30, so it adds no entry although its numbers differ.
  const auto rates = CVideoFormatDialog::OfferedIntervals({{{1, 30}, {1, 10}, {}}, {{2, 60}, {2, 60}, {}}});
  const std::vector<platform::FrameInterval> expectedRates{{1, 30}, {1, 25}, {1, 20}, {1, 15}, {1, 10}};
  EXPECT_EQ(rates, expectedRates);
}

TEST_F(Dialogs, CrossbarAndTunerSetTheInputAndTheChannel) {
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("TV Card?inputs=Composite,S-Video&tuner"));
  auto device = Open(set);
  {
    CVideoCrossbarDialog crossbar(*device, nullptr);
    auto* inputs = Find<QComboBox>(&crossbar, "input");
    ASSERT_NE(inputs, nullptr);
    // The tuner adds "Television" after the two named inputs, so it is input 2 counted from 0.
    ASSERT_EQ(inputs->count(), 3);
    EXPECT_EQ(inputs->currentText(), "Composite");
    inputs->setCurrentIndex(inputs->findText("Television"));
    ASSERT_TRUE(crossbar.Apply());
    EXPECT_EQ(set.State(0).Take().input, 2u);
  }
  CTvTunerDialog tuner(*device, nullptr);
  auto* frequency = Find<QDoubleSpinBox>(&tuner, "frequency");
  auto* standard = Find<QComboBox>(&tuner, "standard");
  ASSERT_TRUE(frequency && standard);
  EXPECT_DOUBLE_EQ(frequency->value(), 175.25);
  EXPECT_EQ(standard->currentText(), "PAL");
  // The editor works in MHz and the device in Hz: 479.25 becomes 479,250,000.
  frequency->setValue(479.25);
  standard->setCurrentIndex(standard->findText("NTSC"));
  ASSERT_TRUE(tuner.Apply());
  EXPECT_EQ(set.State(0).Take().frequencyHz, 479'250'000u);
  EXPECT_EQ(set.State(0).Take().standard, static_cast<std::uint64_t>(V4L2_STD_NTSC));
}

// The wizard's path: the list of a device's dialogs, the format dialog opened by name at
// (30, 30) of the page, and the format it leaves.
TEST_F(Dialogs, OpensTheSelectedDialogAndReportsTheFormat) {
  // Registers the real dialogs with CDShowCapture for the whole process; the last line of the test
  // takes them out again.
  InstallSettingsDialogs();
  TestVideoDeviceSet set(TestVideoDeviceSet::Parse("Cam;Cam"));
  CDShowCapture capture(&set);
  QWidget page;
  page.move(200, 100);
  page.resize(400, 300);
  page.show();
  QComboBox combo(&page);
  // "Cam(2)" is the second of two equal names, which is State(1) in the set.
  ListSettingsDialogs(capture, "Cam(2)", &combo);
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.currentText(), "Video Source...");
  combo.setCurrentIndex(combo.findText("Video Format..."));

  QPoint shownAt;
  // ShowSettingsDialogByName does not return until the modal dialog closes. The timer is therefore
  // queued first, and its function runs inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    shownAt = dialog->pos();
    auto* sizes = dialog->findChild<QComboBox*>("size");
    ASSERT_NE(sizes, nullptr);
    sizes->setCurrentIndex(sizes->findText("640 x 480"));
    dialog->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok)->click();
  });
  SettingsDialogResult result;
  EXPECT_EQ(ShowSettingsDialogByName(capture, "Cam(2)", &combo, &page, 320, 240, 333333, &result), 1);
  EXPECT_EQ(result.formatRead, 1u);
  EXPECT_EQ(result.width, 640u);
  EXPECT_EQ(result.height, 480u);
  // The frame time is in units of 100 ns: 333333 is 30 frames per second.
  EXPECT_EQ(result.AvgTimePerFrame, 333333u);
  EXPECT_EQ(shownAt, page.mapToGlobal(QPoint(30, 30)));
  EXPECT_EQ(set.State(1).Take().width, 640u);
  EXPECT_EQ(set.State(0).Take().width, 640u);  // the first keeps its initial format
  EXPECT_EQ(set.State(0).Take().openHandles, 0);

  // Cancelled: the format the dialog started from stays, and is what it reports.
  combo.setCurrentIndex(combo.findText("Video Format..."));
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Cancel)->click();
  });
  // Starts from the 320 x 240 passed here, not from the 640 x 480 left by the first run, so the
  // width 320 shows that Cancel discards nothing but the user's choice.
  ShowSettingsDialogByName(capture, "Cam(2)", &combo, &page, 320, 240, 333333, &result);
  EXPECT_EQ(result.formatRead, 1u);
  EXPECT_EQ(result.width, 320u);
  CDShowCapture::SetSettingsDialogUi(nullptr);
}

}  // namespace
