// The range slider, the preview pane and the captioned progress bar, driven by real mouse events.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include "ControlsFixture.h"
#include "console/controls/CaptionProgress.h"
#include "console/controls/PreviewPane.h"
#include "console/controls/RangeSlider.h"
#include "platform/ui/Resources.h"

namespace {

using controls_test::Grab;

class DialogControls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { controls_test::EnsureApplication(); }
  void SetUp() override {
    dialog_.resize(400, 300);
    dialog_.show();
  }
  QWidget dialog_;
};

// A slider of the Schedule Event dialog's size, enabled the way its owner enables it.
struct Slider {
  explicit Slider(QWidget* parent, int border = 1) {
    slider.Create(QRect(10, 10, 300, 40), parent, 1080);
    slider.SetBorderSize(border, border);
    slider.onChanged = [this] { ++changes; };
    slider.setEnabled(false);
    slider.setEnabled(true);
  }
  // The centre of a thumb's hit box.
  QPoint ThumbCentre(int value) const { return QPoint(slider.ThumbX(value) - 1 + 5, slider.ThumbY() + 6); }
  CRangeSlider slider;
  int changes = 0;
};

TEST_F(DialogControls, SliderStartsDisabledUntilItsOwnerEnablesIt) {
  CRangeSlider slider;
  ASSERT_TRUE(slider.Create(QRect(10, 10, 300, 40), &dialog_, 1080));
  EXPECT_FALSE(slider.IsSliderEnabled());
  int left = 0, right = 0;
  slider.GetRange(&left, &right);
  EXPECT_EQ(left, 180);
  EXPECT_EQ(right, 1260);
  int changes = 0;
  slider.onChanged = [&] { ++changes; };
  const QPoint thumb(slider.ThumbX(180) + 5, slider.ThumbY() + 6);
  QTest::mousePress(&slider, Qt::LeftButton, {}, thumb);
  QTest::mouseMove(&slider, thumb + QPoint(40, 0));
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, thumb + QPoint(40, 0));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(slider.Left(), 180);
  // Disabled: the inner track shows the face colour, no selection.
  const QImage shot = Grab(&slider);
  EXPECT_EQ(shot.pixelColor(slider.InnerRect().center()), slider.palette().color(QPalette::Button));

  slider.setEnabled(false);
  slider.setEnabled(true);
  EXPECT_TRUE(slider.IsSliderEnabled());
  EXPECT_FALSE(CRangeSlider().Create(QRect(0, 0, 10, 10), nullptr, 1));
}

TEST_F(DialogControls, SliderGeometryAndValuesClamp) {
  Slider s(&dialog_);
  EXPECT_EQ(s.slider.TrackRect(), QRect(5, 0, 290, 26));
  EXPECT_EQ(s.slider.InnerRect(), QRect(7, 2, 286, 22));
  EXPECT_EQ(s.slider.ThumbX(0), 1);
  EXPECT_EQ(s.slider.ThumbX(1439), 7 + 286 - 6);
  EXPECT_EQ(s.slider.ThumbY(), 24 + 2);
  s.slider.SetRange(-5, 2000);
  EXPECT_EQ(s.slider.Left(), 0);
  EXPECT_EQ(s.slider.Right(), 1439);
  s.slider.SetLeft(700);
  s.slider.SetRight(-1);
  EXPECT_EQ(s.slider.Left(), 700);
  EXPECT_EQ(s.slider.Right(), 0);
  EXPECT_EQ(s.changes, 0);  // only the user's changes are reported
}

TEST_F(DialogControls, DraggingAThumbStopsAtTheTrackEnds) {
  for (int border : {1, 2, 3}) {
    Slider s(&dialog_, border);
    s.slider.SetRange(180, 1260);
    const int innerLeft = s.slider.InnerRect().left();
    const int innerWidth = s.slider.InnerRect().width();

    // The left thumb dragged far past the left end gives 0, past the right end 1439.
    QPoint at = s.ThumbCentre(180);
    QTest::mousePress(&s.slider, Qt::LeftButton, {}, at);
    QTest::mouseMove(&s.slider, QPoint(-200, at.y()));
    EXPECT_EQ(s.slider.Left(), 0) << border;
    QTest::mouseMove(&s.slider, QPoint(900, at.y()));
    EXPECT_EQ(s.slider.Left(), 1439) << border;
    QTest::mouseRelease(&s.slider, Qt::LeftButton, {}, QPoint(900, at.y()));
    EXPECT_EQ(s.slider.Left(), 1439) << border;
    EXPECT_EQ(s.slider.Right(), 1260) << border;
    EXPECT_EQ(s.changes, 3) << border;

    // The right thumb follows the pointer by the box position (integer division), whatever
    // the borders.
    at = s.ThumbCentre(1260);
    const int grab = at.x() - (innerLeft + innerWidth * 1260 / 1439 - 7);
    QTest::mousePress(&s.slider, Qt::LeftButton, {}, at);
    const int p = innerLeft - 7 + 100;
    QTest::mouseMove(&s.slider, QPoint(p + grab, at.y()));
    QTest::mouseRelease(&s.slider, Qt::LeftButton, {}, QPoint(p + grab, at.y()));
    EXPECT_EQ(s.slider.Right(), 1439 * 100 / innerWidth) << border;
    EXPECT_EQ(s.changes, 5) << border;
  }
}

TEST_F(DialogControls, OnlyAPressBelowTheTrackOnAThumbGrabsIt) {
  Slider s(&dialog_);
  s.slider.SetRange(180, 1260);
  const QPoint thumb = s.ThumbCentre(180);
  struct Case {
    QPoint press;
    bool grabs;
  };
  const Case cases[] = {
      {QPoint(thumb.x(), s.slider.TrackRect().bottom()), false},  // on the track's last row
      {QPoint(thumb.x(), 5), false},                             // on the track
      {QPoint(thumb.x() + 30, thumb.y()), false},                // below, beside the thumbs
      {thumb, true},
  };
  for (const Case& c : cases) {
    const int before = s.changes;
    QTest::mousePress(&s.slider, Qt::LeftButton, {}, c.press);
    QTest::mouseMove(&s.slider, c.press + QPoint(50, 0));
    QTest::mouseRelease(&s.slider, Qt::LeftButton, {}, c.press + QPoint(50, 0));
    EXPECT_EQ(s.changes > before, c.grabs) << c.press.x() << "," << c.press.y();
    s.slider.SetRange(180, 1260);
  }
  // Two thumbs on one spot: the left one is taken first.
  s.slider.SetRange(600, 600);
  const QPoint both = s.ThumbCentre(600);
  QTest::mousePress(&s.slider, Qt::LeftButton, {}, both);
  QTest::mouseRelease(&s.slider, Qt::LeftButton, {}, both + QPoint(-40, 0));
  EXPECT_LT(s.slider.Left(), 600);
  EXPECT_EQ(s.slider.Right(), 600);
}

TEST_F(DialogControls, TheSelectionWrapsAroundMidnight) {
  Slider s(&dialog_);
  const QColor selected(0x00, 0xC0, 0xC0), white(Qt::white);
  const int y = s.slider.InnerRect().top() + 1;  // above the tick lines' ends
  const QRect inner = s.slider.InnerRect();
  struct Case {
    int left, right;
    int x;
    bool isSelected;
  };
  const auto centre = [&](int v) { return s.slider.ThumbX(v) + 6; };
  const Case cases[] = {
      {180, 1260, inner.left() + 1, false}, {180, 1260, inner.center().x() + 5, true}, {180, 1260, inner.right() - 1, false},
      {1260, 180, inner.left() + 1, true},  {1260, 180, inner.center().x() + 5, false}, {1260, 180, inner.right() - 1, true},
      {1260, 180, centre(180) - 1, true},   {1260, 180, centre(180), false},
      {1260, 180, centre(1260) - 1, false}, {1260, 180, centre(1260), true},
  };
  for (const Case& c : cases) {
    s.slider.SetRange(c.left, c.right);
    const QImage shot = Grab(&s.slider);
    EXPECT_EQ(shot.pixelColor(c.x, y), c.isSelected ? selected : white) << c.left << "-" << c.right << " at " << c.x;
  }
  // The thumbs are drawn from their artwork with the face colour mapped in.
  s.slider.SetRange(180, 1260);
  const QImage shot = Grab(&s.slider);
  EXPECT_EQ(shot.pixelColor(s.slider.ThumbX(180), s.slider.ThumbY()), s.slider.palette().color(QPalette::Button));
}

TEST_F(DialogControls, PaneZonesReportTheirMessages) {
  CPreviewPane pane;
  ASSERT_TRUE(pane.Create(QRect(0, 0, 320, 240), &dialog_, 1000));
  std::vector<unsigned int> messages;
  pane.onZoneClicked = [&](unsigned int m) { messages.push_back(m); };
  EXPECT_EQ(pane.SetupZone().topLeft(), QPoint(0, 0));
  EXPECT_EQ(pane.SmallZone(), QRect(0, 0, 14, 11));
  EXPECT_EQ(pane.TextZone().size(), pane.SetupZone().size());
  EXPECT_EQ(pane.TextZone().right(), 320 - 2 - 1);
  const int band = std::max(pane.TextZone().height(), pane.OverlayZone().height());
  EXPECT_EQ(pane.OverlayZone().left(), 4);
  EXPECT_EQ(pane.OverlayZone().top(), 240 - band - 4 + (band - pane.OverlayZone().height()) / 2);

  // The small zone lies under the "Setup" zone: the top-left corner always reports WM_APP+102.
  QTest::mouseClick(&pane, Qt::LeftButton, {}, QPoint(1, 1));
  QTest::mouseClick(&pane, Qt::LeftButton, {}, pane.OverlayZone().center());
  QTest::mouseClick(&pane, Qt::LeftButton, {}, QPoint(160, 120));  // no zone
  EXPECT_EQ(messages, (std::vector<unsigned int>{0x8000 + 102, 0x8000 + 102}));

  // A press that leaves its zone before the release reports nothing.
  QTest::mousePress(&pane, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseMove(&pane, QPoint(160, 120));
  QTest::mouseRelease(&pane, Qt::LeftButton, {}, QPoint(160, 120));
  EXPECT_EQ(messages.size(), 2u);

  QTest::mouseMove(&pane, pane.OverlayZone().center());
  EXPECT_EQ(pane.HotZone(), CPreviewPane::kZoneOverlay);
  QTest::mouseMove(&pane, QPoint(1, 1));
  EXPECT_EQ(pane.HotZone(), CPreviewPane::kZoneSetup);
  EXPECT_EQ(CPreviewPane::ZoneMessage(CPreviewPane::kZoneSmall), 0x8000u + 101);
  EXPECT_EQ(CPreviewPane::ZoneMessage(3), 0x8000u + 103);
  EXPECT_EQ(CPreviewPane::ZoneMessage(0), 0u);
}

TEST_F(DialogControls, PaneDrawsFramesOfItsSizeAndTheOverlayOverAny) {
  CPreviewPane pane;
  ASSERT_TRUE(pane.Create(QRect(0, 0, 160, 120), &dialog_, 1000));
  EXPECT_TRUE(pane.Composed().isNull());  // no frame yet

  QImage frame(160, 120, QImage::Format_RGB32);
  frame.fill(QColor(10, 200, 30));
  // From another thread, as the owner's reader does.
  std::thread reader([&] { pane.SetFrame(frame); });
  reader.join();
  QApplication::processEvents();
  EXPECT_EQ(pane.Composed(), frame);

  QImage other(100, 80, QImage::Format_RGB32);
  other.fill(Qt::red);
  pane.SetFrame(other);
  EXPECT_TRUE(pane.Composed().isNull());  // a frame of another size is not drawn without overlay

  pane.SetFrame(frame);
  pane.SetOverlay(true);
  const QImage composed = pane.Composed();
  const QImage image = platform::LoadBitmapImage(176).convertToFormat(QImage::Format_RGB32);
  const QImage mask = platform::LoadBitmapImage(177).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.size(), pane.OverlayZone().size());
  const QPoint at = pane.OverlayZone().topLeft();
  int shown = 0;
  for (int y = 0; y < mask.height(); ++y) {
    for (int x = 0; x < mask.width(); ++x) {
      const QRgb expected = (frame.pixel(at.x() + x, at.y() + y) & mask.pixel(x, y)) | image.pixel(x, y);
      ASSERT_EQ(composed.pixel(at.x() + x, at.y() + y), expected) << x << "," << y;
      if (qRed(mask.pixel(x, y)) == 0) ++shown;
    }
  }
  EXPECT_GT(shown, 0);
  EXPECT_EQ(composed.pixel(100, 10), frame.pixel(100, 10));
  EXPECT_EQ(Grab(&pane), composed);
}

TEST_F(DialogControls, PaneFramesReplacedByAReaderWhilePainting) {
  CPreviewPane pane;
  ASSERT_TRUE(pane.Create(QRect(0, 0, 64, 48), &dialog_, 1000));
  pane.SetOverlay(true);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    QImage frame(64, 48, QImage::Format_RGB32);
    for (int i = 0; i < 300; ++i) {
      frame.fill(QColor(i % 256, 0, 0));
      pane.SetFrame(frame);
    }
    done = true;
  });
  int painted = 0;
  while (!done) {
    const QImage shot = pane.Composed();
    if (!shot.isNull()) {
      EXPECT_EQ(shot.size(), QSize(64, 48));
      ++painted;
    }
    QApplication::processEvents();
  }
  reader.join();
  QApplication::processEvents();
  EXPECT_EQ(pane.Composed().pixelColor(60, 2), QColor(299 % 256, 0, 0));
}

TEST_F(DialogControls, ProgressCaptionInTwoColours) {
  CCaptionProgress progress(&dialog_);
  progress.setGeometry(0, 0, 200, 20);
  progress.SetCaption("00:12");
  progress.show();
  const QColor face = progress.FaceColour(), bar = progress.BarColour();
  ASSERT_NE(face, bar);
  struct Case {
    int low, high, position;
    int filled;
    bool captionInBar, captionInFace;
  };
  const Case cases[] = {
      {0, 100, 0, 0, false, true},      // at low: face colour, caption in the bar colour
      {0, 100, 100, 200, true, false},  // at high: bar colour, caption in the face colour
      {0, 100, 25, 50, false, true},
      {10, 20, 15, 100, true, true},    // the caption split between both
      {0, 0, 0, 0, false, true},        // an empty range paints the face colour only
  };
  for (const Case& c : cases) {
    progress.setRange(c.low, c.high);
    progress.setValue(c.position);
    EXPECT_EQ(progress.FilledWidth(), c.filled) << c.position;
    const QImage shot = Grab(&progress);
    // The bar's colours at the left and right ends (outside the centred caption).
    EXPECT_EQ(shot.pixelColor(2, 10), c.filled > 2 ? bar : face) << c.position;
    EXPECT_EQ(shot.pixelColor(197, 10), c.filled > 197 ? bar : face) << c.position;
    // The caption shows in the other colour of each part: count the caption's pixels.
    int captionInBar = 0, captionInFace = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 200; ++x) {
        const QColor px = shot.pixelColor(x, y);
        if (x < c.filled && px != bar) ++captionInBar;
        if (x >= c.filled && px != face) ++captionInFace;
      }
    }
    EXPECT_EQ(captionInBar > 0, c.captionInBar) << c.position;
    EXPECT_EQ(captionInFace > 0, c.captionInFace) << c.position;
  }
}

}  // namespace
