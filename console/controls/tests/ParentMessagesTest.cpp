// What the controls tell the window they belong to arrives as posted messages of that window.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QTest>

#include "ControlsFixture.h"
#include "console/controls/ButtonStrip.h"
#include "console/controls/PanelButton.h"
#include "console/controls/PreviewPane.h"
#include "console/controls/RangeSlider.h"
#include "platform/ui/Wnd.h"

namespace {

// Records what reaches the parent window: command ids in arrival order, and plain counts for the
// slider and setup messages, so a duplicate shows up as well as a missing one.
class OwnerWnd : public platform::Wnd {
 public:
  OwnerWnd() {
    Map(this)
        .Message(platform::WM_COMMAND, &OwnerWnd::OnCommand)
        .Message(kRangeSliderChanged, &OwnerWnd::OnSlider)
        .Message(kPreviewSetupZoneMessage, &OwnerWnd::OnSetup);
  }
  platform::LRESULT OnCommand(platform::WPARAM w, platform::LPARAM) {
    // Only the low 16 bits of the WPARAM hold the control id; the high word may carry a
    // notification code.
    commands.push_back(static_cast<int>(w & 0xFFFF));
    return 0;
  }
  platform::LRESULT OnSlider(platform::WPARAM, platform::LPARAM) {
    ++sliderChanges;
    return 0;
  }
  platform::LRESULT OnSetup(platform::WPARAM, platform::LPARAM) {
    ++setupClicks;
    return 0;
  }
  std::vector<int> commands;
  int sliderChanges = 0;
  int setupClicks = 0;
};

TEST(ParentMessages, TheOwnerWindowHearsClicksDragsAndZones) {
  // Qt needs its application object before the first QWidget is constructed.
  controls_test::EnsureApplication();
  OwnerWnd owner;
  auto* widget = new QWidget;
  widget->resize(400, 300);
  ASSERT_TRUE(owner.CreateEx("TamrelTestOwner", "Owner", widget));
  widget->show();

  CButtonStrip strip;
  ASSERT_TRUE(strip.Create(2, QRect(0, 250, 200, 33), widget, 700));
  strip.ShowButton(1);
  QTest::mouseClick(strip.Element(1)->m_button, Qt::LeftButton, {}, QPoint(4, 4));

  auto* slider = new CRangeSlider;
  ASSERT_TRUE(slider->Create(QRect(10, 10, 300, 40), widget, 1080));
  slider->setEnabled(false);
  slider->setEnabled(true);
  // The press must land on the thumb, so the point is derived from the slider's own geometry; the
  // release 30 pixels to the right makes it a drag.
  const QPoint thumb(slider->ThumbX(180) + 4, slider->ThumbY() + 6);
  QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb + QPoint(30, 0));

  auto* panel = new CPanelButton;
  ASSERT_TRUE(panel->Create(-1, "&Scheduler", QRect(200, 200, 120, 24), widget, 656, nullptr));
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(10, 10));

  auto* pane = new CPreviewPane;
  ASSERT_TRUE(pane->Create(QRect(10, 60, 160, 120), widget, 1000));
  QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(2, 2));

  // Posted messages are delivered only while events are processed, so the counts are awaited
  // before the exact comparisons.
  ASSERT_TRUE(controls_test::RunUntil([&] { return owner.commands.size() >= 2 && owner.sliderChanges > 0 && owner.setupClicks > 0; }));
  // Order matters: the strip was clicked first and reports 700 + 1 for element 1, then the panel
  // button its own id.
  EXPECT_EQ(owner.commands, (std::vector<int>{701, 656}));
  EXPECT_EQ(owner.sliderChanges, 1);
  EXPECT_EQ(owner.setupClicks, 1);
  owner.DestroyWindow();
}

}  // namespace
