// The skin painter and the main window's layout routine, as images and rectangles.
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>

#include "ControlsFixture.h"
#include "DemoWindow.h"
#include "console/controls/MainLayout.h"
#include "console/controls/MainWindowResources.h"
#include "console/controls/SkinBackground.h"
#include "console/controls/SkinPainter.h"
#include "platform/ui/Resources.h"
#include "tests/support/TestSupport.h"

namespace {

QImage Skin() {
  controls_test::EnsureApplication();
  return platform::LoadBitmapImage(221).convertToFormat(QImage::Format_RGB32);
}

// A skin whose every pixel differs: column x, row y gives (x, y, 7).
QImage Numbered(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x, y, 7));
  return image;
}

TEST(SkinPainter, TheArtworkFitsThePainter) {
  const QImage skin = Skin();
  EXPECT_EQ(skin.size(), MainLayoutMetrics().skin);
  const QRgb panel = RgbFromColorRef(0xB1E5FC);
  EXPECT_EQ(skin.pixel(10, 22), panel);  // where the main window takes its panel colour
  // The column's backdrop continues plain below the skin: row H - 17 of the right part, and the
  // inside of the webcast group, where the painter fills the panel colour.
  for (int x = kBackgroundBandRight; x < skin.width() - 2; ++x) EXPECT_EQ(skin.pixel(x, skin.height() - 17), panel) << x;
  EXPECT_EQ(skin.pixel(kSkinCutX, kSkinCutY), panel);
  // Column 34 repeats under the trees and row 48 down the left edge: both plain below the caption.
  for (int y = 24; y < skin.height() - 6; ++y) EXPECT_EQ(skin.pixel(kBackgroundCutX, y), panel) << y;
  for (int x = 2; x < kBackgroundBandRight; ++x) EXPECT_EQ(skin.pixel(x, kBackgroundCutY), panel) << x;
}

TEST(SkinPainter, StretchSkinCutsAt72And49) {
  const QImage skin = Numbered(90, 100);
  EXPECT_EQ(StretchSkin(skin, 0, 0, Qt::black), skin);
  EXPECT_TRUE(StretchSkin(skin, -1, 0, Qt::black).isNull());
  EXPECT_TRUE(StretchSkin(Numbered(50, 40), 3, 3, Qt::black).isNull());

  const QColor fill(1, 2, 3);
  const QImage out = StretchSkin(skin, 20, 10, fill);
  ASSERT_EQ(out.size(), QSize(110, 110));
  struct Case {
    QPoint at;
    QRgb expected;
  };
  const Case cases[] = {
      {{71, 48}, qRgb(71, 48, 7)},        // top-left piece unmoved
      {{72 + 20, 0}, qRgb(72, 0, 7)},     // top-right piece moved right
      {{109, 48}, qRgb(89, 48, 7)},
      {{0, 49 + 10}, qRgb(0, 49, 7)},     // bottom-left moved down
      {{109, 109}, qRgb(89, 99, 7)},      // bottom-right moved both ways
      {{80, 5}, qRgb(72, 5, 7)},          // column 72 repeated in the top band
      {{80, 100}, qRgb(72, 90, 7)},       // and below the gap
      {{10, 55}, qRgb(10, 49, 7)},        // row 49 repeated, left part
      {{100, 55}, qRgb(80, 49, 7)},       // and right part
      {{80, 55}, fill.rgb()},             // the gap's inside
  };
  for (const Case& c : cases) EXPECT_EQ(out.pixel(c.at), c.expected) << c.at.x() << "," << c.at.y();
}

TEST(SkinPainter, BackgroundSpreadsTheStretchedSkin) {
  const QImage s = Numbered(100, 100);
  // The client exactly the stretched skin's size: a copy.
  EXPECT_EQ(BuildBackground(s, s.size()), s);
  // One pixel wider: column 34 once more, the rest one to the right.
  const QImage wider = BuildBackground(s, QSize(101, 100));
  for (int y = 0; y < 100; ++y) {
    ASSERT_EQ(wider.pixel(34, y), s.pixel(34, y));
    ASSERT_EQ(wider.pixel(35, y), s.pixel(34, y)) << y;
    ASSERT_EQ(wider.pixel(100, y), s.pixel(99, y));
    ASSERT_EQ(wider.pixel(33, y), s.pixel(33, y));
  }
  const QImage grown = BuildBackground(s, QSize(130, 150));
  const int dx = 30, dy = 50;
  struct Case {
    QPoint at;
    QRgb expected;
  };
  const Case cases[] = {
      {{33, 47}, qRgb(33, 47, 7)},          // the corner
      {{10, 48 + dy + 5}, qRgb(10, 53, 7)}, // the left column moved down
      {{10, 70}, qRgb(10, 48, 7)},          // row 48 repeated at the left
      {{40 + dx, 10}, qRgb(40, 10, 7)},     // the band moved right
      {{70 + dx, 60}, qRgb(70, 60, 7)},     // the right part moved right only (H - 17 high)
      {{70 + dx, 90}, qRgb(70, 83, 7)},     // row H - 17 of the right part repeated
      {{70 + dx, 149}, qRgb(70, 99, 7)},    // the foot moved both ways
      {{40, 10}, qRgb(34, 10, 7)},          // column 34 repeated, top
      {{40, 140}, qRgb(34, 90, 7)},         // and below
      {{40, 60}, qRgb(34, 48, 7)},          // the gap: pixel (34, 48)
  };
  for (const Case& c : cases) EXPECT_EQ(grown.pixel(c.at), c.expected) << c.at.x() << "," << c.at.y();
  // Smaller than the stretched skin: cropped, never cyan.
  const QImage small = BuildBackground(s, QSize(60, 60));
  EXPECT_EQ(small.pixel(59, 59), s.pixel(59, 59));
  // No skin: cyan.
  EXPECT_EQ(BuildBackground(QImage(), QSize(10, 10)).pixel(5, 5), qRgb(0, 255, 255));
}

TEST(SkinPainter, TheBottomBandMakesRoomForATallStrip) {
  const QImage s = Numbered(100, 100);
  QImage patched = s;
  PatchBottomBand(&patched, 31, Qt::black);
  EXPECT_EQ(patched, s);  // 31 pixels or lower: unpatched
  PatchBottomBand(&patched, 36, QColor(1, 2, 3));
  // The 52 x 25 block at (9, 53) copied 5 pixels higher; below it, 5 rows of the fill.
  EXPECT_EQ(patched.pixel(9, 48), s.pixel(9, 53));
  EXPECT_EQ(patched.pixel(60, 72), s.pixel(60, 77));
  EXPECT_EQ(patched.pixel(30, 73), qRgb(1, 2, 3));
  EXPECT_EQ(patched.pixel(30, 77), qRgb(1, 2, 3));
  EXPECT_EQ(patched.pixel(30, 78), s.pixel(30, 78));
  EXPECT_EQ(patched.pixel(61, 48), s.pixel(61, 48));
}

bool Overlap(const QRect& a, const QRect& b) { return a.intersects(b); }

MainLayoutMetrics Metrics(int stripHeight = 33) {
  MainLayoutMetrics m;
  m.panels.assign(kColumnPanelCount, QSize(160, 24));
  for (int i = 0; i < kModulePanelCount; ++i) m.panels[static_cast<std::size_t>(i)] = QSize(150, 30);
  m.panels.back() = QSize(160, 38);
  m.stripHeight = stripHeight;
  m.sampleCaptionWidth = 120;
  return m;
}

TEST(MainLayoutRoutine, RectanglesForATableOfSizes) {
  const MainLayoutMetrics m = Metrics();
  const MainLayout minimum = ComputeMainLayout(QSize(0, 0), m);
  // Width: the stretched skin (87 + 160 - 3) plus what the sample caption needs beyond 41.
  EXPECT_EQ(minimum.minimumWindow.width(), 87 + 157 + (120 + 48 - 41));
  // Height: the lower panel's bottom, the strip and 14.
  const int lowerBottom = 32 + 4 * 32 + 10 + 9 * 26 + 38;
  EXPECT_EQ(minimum.minimumWindow.height(), lowerBottom + 33 + 14);
  EXPECT_EQ(minimum.client, minimum.minimumWindow);

  const QSize sizes[] = {QSize(0, 0),     QSize(100, 100), minimum.minimumWindow, QSize(500, 600),
                         QSize(1280, 800), QSize(1600, 1200), QSize(3000, 450)};
  for (const QSize& size : sizes) {
    const MainLayout l = ComputeMainLayout(size, m);
    const QRect client(QPoint(0, 0), l.client);
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    EXPECT_EQ(l.client, size.expandedTo(minimum.minimumWindow));  // a smaller window is widened
    // The skin grows by the column's width less 3, and by the four panels' height less 17.
    EXPECT_EQ(l.skinDx, 157);
    EXPECT_EQ(l.skinDy, 4 * 30 + 3 * 2 - 17);
    EXPECT_EQ(l.stretchedSkin, QSize(87 + 157, 110 + 109));
    // The trees keep their corner; the column starts 19 right of them, at y 32, stacked.
    EXPECT_EQ(l.trees.topLeft(), QPoint(14, 32));
    EXPECT_EQ(l.panels[0].left(), l.trees.right() + 1 + 19);
    EXPECT_EQ(l.panels[0].top(), 32);
    EXPECT_EQ(l.panels[kColumnPanelCount - 1].right(), l.client.width() - 14 - 1);
    for (int i = 1; i < kColumnPanelCount; ++i) {
      EXPECT_EQ(l.panels[i].left(), l.panels[0].left());
      EXPECT_EQ(l.panels[i].width(), 160);
      EXPECT_EQ(l.panels[i].top(), l.panels[i - 1].bottom() + 1 + 2 + (i == kModulePanelCount ? 10 : 0)) << i;
    }
    // The strip: 15 from the sides, 5 from the bottom; the band above it.
    EXPECT_EQ(l.strip, QRect(15, l.client.height() - 33 - 5, l.client.width() - 30, 33));
    EXPECT_EQ(l.bottomBand, 47);
    // Caption buttons right-aligned, 10 from the right edge, at y 5, each left of the last.
    EXPECT_EQ(l.captionButtons[0], QRect(l.client.width() - 10 - 16, 5, 16, 15));
    EXPECT_EQ(l.captionButtons[1].right() + 1, l.captionButtons[0].left());
    EXPECT_EQ(l.captionButtons[2].right() + 1, l.captionButtons[1].left());

    // Nothing overlaps and everything lies inside the client area.
    std::vector<QRect> all = {l.trees, l.strip, l.logo, l.captionButtons[0], l.captionButtons[1], l.captionButtons[2]};
    all.insert(all.end(), l.panels.begin(), l.panels.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_TRUE(client.contains(all[i])) << i;
      EXPECT_FALSE(all[i].isEmpty()) << i;
      for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_FALSE(Overlap(all[i], all[j])) << i << " and " << j;
    }
    EXPECT_GE(l.strip.top(), l.panels.back().bottom() + 1);  // the column ends above the bar
    EXPECT_GE(l.strip.top(), l.trees.bottom() + 1);
  }
}

TEST(MainLayoutRoutine, StripHeightAndColumnEdgeCases) {
  // A strip of 31 pixels or lower keeps the band at 45 and the skin unpatched.
  for (int strip : {20, 31}) {
    const MainLayout l = ComputeMainLayout(QSize(600, 700), Metrics(strip));
    EXPECT_EQ(l.bottomBand, 45) << strip;
    EXPECT_FALSE(l.patchBottomBand) << strip;
  }
  const MainLayout tall = ComputeMainLayout(QSize(600, 700), Metrics(40));
  EXPECT_EQ(tall.bottomBand, 54);
  EXPECT_TRUE(tall.patchBottomBand);

  // A column narrower than 3 pixels: the shortfall is kept and the skin is not shrunk.
  MainLayoutMetrics narrow = Metrics();
  narrow.panels.assign(kColumnPanelCount, QSize(1, 20));
  const MainLayout l = ComputeMainLayout(QSize(600, 700), narrow);
  EXPECT_EQ(l.skinDx, 0);
  EXPECT_EQ(l.widthShortfall, -2);
  // Missing panels count as empty; the routine never fails.
  MainLayoutMetrics none;
  const MainLayout empty = ComputeMainLayout(QSize(300, 300), none);
  EXPECT_EQ(empty.panels[5].height(), 0);
  EXPECT_GE(empty.trees.width(), 0);
}

TEST(MainLayoutRoutine, TheDemoWindowPlacesRealControlsWithoutOverlap) {
  controls_test::MemoryScheme scheme;
  scheme.mapFile = (tamrel::testing::InstallDir() / "cmap.dat").string();
  controls_test::UseMemoryScheme(&scheme);
  DemoWindow window;
  window.show();
  const QSize minimum = window.Layout().minimumWindow;
  for (const QSize& size : {QSize(200, 200), DefaultClientSize(window.Metrics()), QSize(1280, 800)}) {
    window.resize(size);
    QApplication::processEvents();
    EXPECT_EQ(window.size(), size.expandedTo(minimum));
    const auto controls = window.Controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const QRect a = controls[i].second->geometry();
      EXPECT_TRUE(window.rect().contains(a)) << controls[i].first;
      for (std::size_t j = i + 1; j < controls.size(); ++j)
        EXPECT_FALSE(a.intersects(controls[j].second->geometry())) << controls[i].first << " and " << controls[j].first;
    }
    // The background under the trees' corner is the skin's panel colour, not the cyan of a gap.
    const QImage shot = window.grab().toImage();
    EXPECT_NE(shot.pixelColor(5, 200), QColor(0, 255, 255));
    EXPECT_NE(shot.pixelColor(window.width() - 5, window.height() - 2), QColor(0, 255, 255));
  }
}

}  // namespace

namespace {

TEST(MainLayoutRoutine, TheWindowShapeRoundsItsCorners) {
  const QRegion shape = RoundedWindowRegion(QSize(300, 200));
  struct Point {
    int x, y;
    bool inside;
  } points[] = {
      {0, 0, false},    {299, 0, false},   {0, 199, false},   {299, 199, false},  // the four corners are cut
      {3, 3, false},    {296, 196, false}, {16, 0, true},     {283, 0, true},     // the top edge between them
      {0, 16, true},    {299, 183, true},  {150, 100, true},  {5, 5, true},       // the sides, the middle, the arc
      {150, 199, true}, {300, 100, false}, {-1, 100, false},
  };
  for (const Point& p : points) EXPECT_EQ(shape.contains(QPoint(p.x, p.y)), p.inside) << p.x << "," << p.y;
  EXPECT_EQ(shape.boundingRect(), QRect(0, 0, 300, 200));
  // A window too small for its corners keeps its rectangle; an empty one has no shape.
  EXPECT_EQ(RoundedWindowRegion(QSize(20, 100)), QRegion(0, 0, 20, 100));
  EXPECT_TRUE(RoundedWindowRegion(QSize(0, 100)).isEmpty());
}

TEST(MainLayoutRoutine, AWindowOutsideAShrunkenScreenComesBackOnIt) {
  const QRect screen(0, 0, 800, 600);
  struct Case {
    QRect window;
    QPoint placed;
  } cases[] = {
      {{100, 100, 300, 200}, {100, 100}},   // inside: stays
      {{700, 500, 300, 200}, {500, 400}},   // past the right and bottom edges
      {{-50, -20, 300, 200}, {0, 0}},       // past the left and top edges
      {{1500, 900, 300, 200}, {500, 400}},  // wholly outside
      {{200, 100, 1000, 700}, {0, 0}},      // larger than the screen: its corner inside
  };
  for (const Case& c : cases) EXPECT_EQ(KeepOnScreen(c.window, screen), c.placed) << c.window.x() << "," << c.window.y();
  EXPECT_EQ(KeepOnScreen(QRect(700, 500, 300, 200), QRect(800, 0, 1024, 768)), QPoint(800, 500)) << "a second screen";
}

TEST(LimitResources, ReleasedInTheTrayAndReloadedOnReturn) {
  controls_test::MemoryScheme scheme;
  scheme.mapFile = (tamrel::testing::InstallDir() / "cmap.dat").string();
  controls_test::UseMemoryScheme(&scheme);
  EXPECT_FALSE(MainWindowResources::ReadLimitResources([&](const char* n) { return scheme.values[n]; }));
  scheme.values["Limit Resources"] = "1";
  EXPECT_TRUE(MainWindowResources::ReadLimitResources([&](const char* n) { return scheme.values[n]; }));

  CSchemeBitmapButton logo, close, minimise, help;
  MainWindowResources resources;
  resources.AttachButtons(&logo, &close, &minimise, &help);
  EXPECT_TRUE(resources.IsReleased());
  resources.Reload(2);
  EXPECT_FALSE(resources.IsReleased());
  EXPECT_EQ(resources.SmallImages().Count(), 53);
  EXPECT_EQ(resources.LargeImages().CellSize(), 32);
  EXPECT_FALSE(resources.PanelImages().IsEmpty());
  EXPECT_TRUE(resources.Skin().IsLoaded());
  EXPECT_FALSE(resources.StateIcon(3).isNull());
  EXPECT_FALSE(resources.MessagesIcon(2).isNull());
  EXPECT_TRUE(resources.StateIcon(4).isNull());
  EXPECT_EQ(logo.BitmapId(0), 285u);
  EXPECT_EQ(logo.BitmapId(1), 284u);
  EXPECT_EQ(close.BitmapId(1), 223u);

  resources.Release();
  EXPECT_TRUE(resources.IsReleased());
  EXPECT_TRUE(resources.SmallImages().IsEmpty());
  EXPECT_FALSE(resources.Skin().IsLoaded());
  EXPECT_TRUE(resources.StateIcon(0).isNull());
  for (int state = 0; state < 4; ++state) {
    EXPECT_EQ(logo.BitmapId(state), 233u);  // the normal bitmap for every state
    EXPECT_EQ(close.BitmapId(state), 222u);
    EXPECT_EQ(minimise.BitmapId(state), 224u);
    EXPECT_EQ(help.BitmapId(state), 226u);
  }
  resources.Reload(3);
  EXPECT_EQ(logo.BitmapId(0), 288u);
  EXPECT_EQ(logo.BitmapId(1), 286u);
  EXPECT_EQ(MainWindowResources::LogoBitmaps(0), std::make_pair(233u, 234u));
  EXPECT_EQ(MainWindowResources::LogoBitmaps(7), std::make_pair(233u, 234u));
}

}  // namespace

namespace {

TEST(SkinBackgroundWidget, CoversTheTemplateWindowUnderItsControls) {
  controls_test::EnsureApplication();
  QWidget window;  // as loaded from a template: it paints nothing itself
  window.resize(300, 200);
  auto* tree = new QWidget(&window);
  tree->setGeometry(14, 32, 100, 100);
  auto* background = new CSkinBackground(&window);
  std::vector<QSize> sizes;
  background->onWindowResized = [&](const QSize& size) {
    sizes.push_back(size);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(252, 229, 177));
    background->SetBackground(picture);
  };
  auto* later = new QWidget(&window);  // a control made after the background
  later->setGeometry(200, 150, 20, 20);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.children().indexOf(background), 0);  // lowest of all
  window.resize(500, 400);
  QApplication::processEvents();
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), QSize(500, 400));
  EXPECT_EQ(background->geometry(), QRect(0, 0, 500, 400));
  EXPECT_EQ(window.grab().toImage().pixelColor(450, 350), QColor(252, 229, 177));
  EXPECT_EQ(window.childAt(20, 40), tree);  // the mouse reaches the controls
  EXPECT_EQ(window.childAt(5, 5), nullptr);  // and, beside them, the window itself
}

}  // namespace
