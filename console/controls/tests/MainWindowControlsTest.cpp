// The owner-drawn controls of the main window, driven by real mouse events.
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include "ControlsFixture.h"
#include "console/controls/ButtonStrip.h"
#include "console/controls/IconMenu.h"
#include "console/controls/PanelButton.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "sourcetree/SourceNode.h"
#include "tests/support/TestSupport.h"

namespace {

using controls_test::Grab;
using platform::MF_GRAYED;
using platform::MF_SEPARATOR;
using platform::MF_STRING;
using platform::TPM_RETURNCMD;

class MainWindowControls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { controls_test::EnsureApplication(); }
  void SetUp() override {
    scheme_.mapFile = (tamrel::testing::InstallDir() / "cmap.dat").string();
    controls_test::UseMemoryScheme(&scheme_);  // no scheme: drawn as stored
    window_.resize(400, 120);
    window_.show();
  }
  controls_test::MemoryScheme scheme_;
  QWidget window_;
};

TEST(StripLayout, WeightsShareTheFreeWidth) {
  struct Case {
    int width;
    std::vector<int> weights;
    std::vector<StripSpan> spans;
  };
  const Case cases[] = {
      // Fixed 102, free 300 - 10 + 2 - 102 = 190.
      {300, {-29, -29, 100, -22, -22}, {{0, 29}, {31, 29}, {62, 190}, {254, 22}, {278, 22}}},
      {300, {100, 100}, {{0, 149}, {151, 149}}},
      {300, {1, 2}, {{0, 99}, {101, 198}}},
      // All fixed: nothing is divided.
      {100, {-10, -20}, {{0, 10}, {12, 20}}},
      // Weights summing to 0 give their elements nothing.
      {300, {-29, 0, 0, -22}, {{0, 29}, {31, 0}, {33, 0}, {35, 22}}},
      // Fixed widths wider than the strip: the weighted element gets nothing, not a negative width.
      {40, {-29, 100, -29}, {{0, 29}, {31, 0}, {33, 29}}},
      {0, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(WeightedStripSpans(0, c.width, c.weights), c.spans) << c.width;
  EXPECT_EQ(WeightedStripSpans(15, 300, {-29, 100})[1].left, 15 + 31);
  // A new strip: equal widths with 2 pixels between.
  EXPECT_EQ(EqualStripSpans(10, 302, 5),
            (std::vector<StripSpan>{{10, 58}, {70, 59}, {131, 59}, {192, 59}, {253, 59}}));
  EXPECT_EQ(EqualStripSpans(0, 10, 3), (std::vector<StripSpan>{{0, 2}, {4, 2}, {8, 2}}));
}

TEST_F(MainWindowControls, StripCreatesLaysOutAndReportsClicks) {
  CButtonStrip strip;
  EXPECT_FALSE(strip.Create(0, QRect(0, 0, 300, 33), &window_, 700));
  EXPECT_FALSE(strip.Create(5, QRect(), &window_, 700));
  EXPECT_FALSE(strip.Create(5, QRect(0, 0, 300, 33), nullptr, 700));
  ASSERT_TRUE(strip.Create(5, QRect(15, 40, 300, 33), &window_, 700));
  const int weights[] = {-29, -29, 100, -22, -22};
  for (int i = 0; i < 5; ++i) {
    strip.Element(i)->m_weight = weights[i];
    EXPECT_TRUE(strip.Element(i)->m_static->isVisible());
  }
  EXPECT_EQ(strip.Element(5), nullptr);
  strip.SetText(7, "out of range");  // does nothing

  strip.Layout(0, 0, 0, 0, CButtonStrip::kLayoutKeepPosition | CButtonStrip::kLayoutKeepSize);
  const int lefts[] = {15, 46, 77, 269, 293};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(strip.Element(i)->m_button->geometry().left(), lefts[i]) << i;
  EXPECT_EQ(strip.Element(2)->m_button->width(), 190);
  EXPECT_EQ(strip.Geometry(), QRect(15, 40, 300, 33));
  strip.Layout(10, 50, 200, 20, 0);
  EXPECT_EQ(strip.Element(0)->m_button->geometry(), QRect(10, 50, 29, 20));
  EXPECT_EQ(strip.Element(4)->m_button->geometry().right(), 10 + 200 - 1);

  std::vector<int> commands;
  strip.onCommand = [&](int id) { commands.push_back(id); };
  strip.ShowButton(0);
  strip.ShowButton(3);
  strip.HideBoth(2);
  EXPECT_FALSE(strip.Element(0)->m_static->isVisible());
  EXPECT_FALSE(strip.Element(2)->m_button->isVisible());
  QTest::mouseClick(strip.Element(3)->m_button, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(strip.Element(0)->m_button, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(strip.Element(1)->m_static, Qt::LeftButton, {}, QPoint(5, 5));  // a static is no button
  EXPECT_EQ(commands, (std::vector<int>{703, 700}));
  strip.ShowStatic(0);
  QTest::mouseClick(strip.Element(0)->m_static, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(commands.size(), 2u);
}

TEST_F(MainWindowControls, FlatButtonFramesAndFaces) {
  CFlatButton button(&window_);
  button.setGeometry(0, 0, 40, 30);
  const QColor face = ToQColor(PanelColour());
  const QColor light = ToQColor(0xD5F1FC), dark = ToQColor(0x475C65);

  // Mode 4 with no face ids shows its face colour only, whatever its icon.
  button.m_frameMode = CFlatButton::kFrameBitmap;
  button.m_contentMode = CFlatButton::kContentIcon;
  button.SetIcon(platform::LoadIcon(190));
  QImage shot = Grab(&button);
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) ASSERT_EQ(shot.pixelColor(x, y), face) << x << "," << y;

  // With faces: the pressed face while pressed, centred.
  button.SetFaceBitmaps(253, 254);
  const QImage normal = platform::LoadBitmapImage(253).convertToFormat(QImage::Format_RGB32);
  const QImage pressed = platform::LoadBitmapImage(254).convertToFormat(QImage::Format_RGB32);
  const QPoint at((40 - normal.width()) / 2, (30 - normal.height()) / 2);
  shot = Grab(&button);
  EXPECT_EQ(shot.pixel(at.x() + 13, at.y() + 13), normal.pixel(13, 13));
  button.setDown(true);
  shot = Grab(&button);
  EXPECT_EQ(shot.pixel(at.x() + 5, at.y() + 20), pressed.pixel(5, 20));
  button.setDown(false);

  struct Case {
    int mode;
    bool down;
    QColor topLeft, bottomRight;
  };
  const Case frames[] = {
      {CFlatButton::kFrameFlat, false, face, face},
      {CFlatButton::kFrameSunken, false, dark, light},
      {CFlatButton::kFrameRaised, false, light, dark},
      {CFlatButton::kFramePush, false, light, dark},
      {CFlatButton::kFramePush, true, dark, light},
  };
  button.m_contentMode = CFlatButton::kContentText;
  for (const Case& c : frames) {
    button.m_frameMode = c.mode;
    button.setDown(c.down);
    shot = Grab(&button);
    EXPECT_EQ(shot.pixelColor(0, 10), c.topLeft) << c.mode;
    EXPECT_EQ(shot.pixelColor(10, 0), c.topLeft) << c.mode;
    EXPECT_EQ(shot.pixelColor(39, 10), c.bottomRight) << c.mode;
    EXPECT_EQ(shot.pixelColor(10, 29), c.bottomRight) << c.mode;
    EXPECT_EQ(shot.pixelColor(20, 2), face) << c.mode;
  }
}

TEST_F(MainWindowControls, HyperlinkColourFollowsWhereThePressBeganAndEnded) {
  CFlatButton link(&window_);
  link.setGeometry(0, 0, 200, 24);
  link.setText("http://example.invalid/");
  link.m_hyperlink = true;
  link.show();
  Grab(&link);  // lays out the text rectangle
  const QRect text = link.TextRect();
  ASSERT_FALSE(text.isEmpty());
  EXPECT_EQ(link.LastTextColour(), ToQColor(0xFF0000));  // blue

  const QPoint inside = text.center(), outside(text.right() + 20, text.center().y());
  QTest::mousePress(&link, Qt::LeftButton, {}, inside);
  EXPECT_TRUE(link.PressedInText());
  Grab(&link);
  EXPECT_EQ(link.LastTextColour(), ToQColor(255));  // red while pressed in the text
  QTest::mouseMove(&link, outside);
  QTest::mouseRelease(&link, Qt::LeftButton, {}, outside);
  EXPECT_FALSE(link.PressedInText());
  Grab(&link);
  EXPECT_EQ(link.LastTextColour(), ToQColor(0xFF0000));

  // A press outside the text never shows the pressed colour.
  QTest::mousePress(&link, Qt::LeftButton, {}, outside);
  EXPECT_FALSE(link.PressedInText());
  Grab(&link);
  EXPECT_EQ(link.LastTextColour(), ToQColor(0xFF0000));
  QTest::mouseRelease(&link, Qt::LeftButton, {}, inside);
  EXPECT_FALSE(link.PressedInText());
}

TEST(PanelFace, SlicedAtTenAndGrownByRepeating) {
  controls_test::EnsureApplication();
  const QImage source = platform::LoadBitmapImage(218).convertToFormat(QImage::Format_RGB32);
  // No higher than a tile (24), so no tile loses its lower border to the crop below.
  ASSERT_EQ(source.size(), QSize(40, 24));
  EXPECT_EQ(BuildFace(source, source.size()), source);

  const QImage grown = BuildFace(source, QSize(150, 45));
  const int dx = 110, dy = 21;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(grown.pixel(x, y), source.pixel(x, y));
  for (int y = 0; y < 24; ++y) {
    for (int x = 10; x < 40; ++x) {
      if (y >= 10) {
        ASSERT_EQ(grown.pixel(x + dx, y + dy), source.pixel(x, y)) << x << "," << y;
      } else {
        ASSERT_EQ(grown.pixel(x + dx, y), source.pixel(x, y));
      }
    }
  }
  for (int i = 0; i < dx; ++i) {
    ASSERT_EQ(grown.pixel(10 + i, 0), source.pixel(10, 0));    // column 10 repeated, top
    ASSERT_EQ(grown.pixel(10 + i, 44), source.pixel(10, 23));  // and bottom
  }
  for (int i = 0; i < dy; ++i) ASSERT_EQ(grown.pixel(0, 10 + i), source.pixel(0, 10));  // row 10 repeated

  // Smaller than the source: the right and bottom parts are cropped, nothing is squeezed.
  const QImage small = BuildFace(source, QSize(25, 20));
  EXPECT_EQ(small, source.copy(0, 0, 25, 20));
  EXPECT_TRUE(BuildFace(QImage(), QSize(5, 5)).pixelColor(2, 2) == QColor(0xC0, 0xC0, 0xC0));
  // A source no larger than the corner still gives a face of the asked size.
  QImage tiny(6, 4, QImage::Format_RGB32);
  tiny.fill(Qt::red);
  const QImage fromTiny = BuildFace(tiny, QSize(30, 20));
  EXPECT_EQ(fromTiny.size(), QSize(30, 20));
  EXPECT_EQ(fromTiny.pixelColor(2, 2), QColor(Qt::red));
  EXPECT_TRUE(BuildFace(source, QSize(0, 10)).isNull());
}

TEST_F(MainWindowControls, PanelButtonDrawsItsFaceAndReportsClicks) {
  const ImageList tiles = ImageList::FromResource(183, 16, 0xFF00FF);
  ASSERT_EQ(tiles.Count(), 13);
  CPanelButton panel;
  ASSERT_TRUE(panel.Create(3, "&Motion Detection", QRect(10, 10, 160, 32), &window_, 653, &tiles));
  EXPECT_EQ(panel.TextLeft(), 33);
  int clicks = 0;
  QObject::connect(&panel, &QAbstractButton::clicked, [&] { ++clicks; });
  QImage shot = Grab(&panel);
  EXPECT_EQ(shot.pixel(0, 0), panel.Face(false).pixel(0, 0));
  EXPECT_EQ(shot.pixel(150, 4), panel.Face(false).pixel(150, 4));  // the stretched top row
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(80, 16));
  EXPECT_EQ(clicks, 1);

  // A resize rebuilds the faces at the new size.
  panel.resize(200, 50);
  EXPECT_EQ(panel.Face(false).size(), QSize(200, 50));
  EXPECT_EQ(panel.Face(true).size(), QSize(200, 50));

  // An icon bitmap moves the text; dropping it moves the text back to the edge.
  panel.SetIconBitmap(248, "Extra Options", 2);
  EXPECT_EQ(panel.GetIconBitmapSize(), QSize(24, 24));
  EXPECT_EQ(panel.TextLeft(), 13 + 24);
  EXPECT_EQ(panel.SecondLine(), "Extra Options");
  panel.SetIconBitmap(0, nullptr, 4);
  EXPECT_EQ(panel.SecondLine(), "Extra Options");  // kept when not given
  EXPECT_EQ(panel.GetIconBitmapSize(), QSize(0, 0));
  panel.SetCaption("Stop Webcast");
  EXPECT_EQ(panel.text(), QString("Stop Webcast"));
}

TEST(IconMenuIcons, ByCommandAndByChooserCandidate) {
  controls_test::EnsureApplication();
  CSourceNode input("Video A", 5, 3);
  input.m_state = kStateRunning;
  CSourceNode profile("Motion", 6, 8);
  std::vector<CSourceNode*> candidates = {&input, nullptr, &profile};
  CIconMenu menu(nullptr, &candidates);
  struct Case {
    unsigned int id;
    int image;
  };
  const Case cases[] = {
      {0, 0}, {32772, 7}, {32779, 6}, {32780, 10}, {32781, 11}, {32794, 9}, {32797, 9}, {32857, 9},
      {32829, 45}, {32830, 44}, {32851, 44}, {32841, 46}, {32842, 4}, {32843, 8}, {32854, 47}, {32855, 48},
      {32771, 0}, {32798, 0},
      {40000, NodeImageIndex(3, kStateRunning)},  // the candidate's picture for its state
      {40001, 0},                                 // a missing candidate
      {40002, NodeImageIndex(8, kStateStopped)},
      {40005, 0},                                 // past the list
  };
  for (const Case& c : cases) EXPECT_EQ(menu.GetIconIndex(c.id), c.image) << c.id;
  EXPECT_EQ(CIconMenu(nullptr, nullptr).GetIconIndex(40000), 0);
  // States and types outside the picture table give no picture.
  CSourceNode odd("odd", 0, 14);
  candidates[1] = &odd;
  EXPECT_EQ(menu.GetIconIndex(40001), 0);
  odd.SetType(3);
  odd.m_state = 0x7000;
  EXPECT_EQ(menu.GetIconIndex(40001), 0);
}

// Every command with a picture of its own, drawn as its menu item, in one picture
// (/tmp/shots/menus/menu-pictures.png) to be looked at. A command's picture is none of the
// nodes' pictures (the tree's items), nor another command's: each shows what its command does.
TEST(IconMenuItems, EveryCommandHasAPictureOfItsOwn) {
  controls_test::EnsureApplication();
  const ImageList images = ImageList::FromResource(130, 16, 0xBF00BF);
  ASSERT_EQ(images.Count(), 53);
  CIconMenu painter(&images, nullptr);
  struct Command {
    unsigned int id;
    const char* text;
  };
  const Command commands[] = {
      {32772, "Add &Schedule..."},         {32779, "&Motion Detector..."},
      {32780, "&Remote Snapshot (FTP)..."}, {32781, "&Local Snapshot..."},
      {32794, "&WAP phone"},                {32829, "&Video Clip..."},
      {32830, "Preview &Module"},           {32851, "Preview &Tamrel"},
      {32841, "View &Connected Users..."},  {32842, "&Video Options..."},
      {32843, "&Audio Options..."},         {32854, "&Send Video E-mail..."},
      {32855, "Create Video E-mail &Signature..."},
  };
  constexpr int kRowHeight = 22;
  QImage sheet(260, kRowHeight * static_cast<int>(std::size(commands)), QImage::Format_RGB32);
  QPainter p(&sheet);
  std::vector<MenuItemRecord> records(std::size(commands));
  for (std::size_t i = 0; i < std::size(commands); ++i) {
    records[i].text = commands[i].text;
    records[i].commandId = commands[i].id;
    painter.DrawItem(&p, QRect(0, kRowHeight * static_cast<int>(i), sheet.width(), kRowHeight), &records[i], 0);
  }
  p.end();
  std::error_code error;
  std::filesystem::create_directories("/tmp/shots/menus", error);
  sheet.save("/tmp/shots/menus/menu-pictures.png");

  // The pictures of the commands that have one of their own (the others show their node's:
  // the scheduler, the motion detector, the recorders, the wireless pages, video and audio).
  for (unsigned int id : {32829u, 32830u, 32841u, 32854u, 32855u}) {
    const int own = painter.GetIconIndex(id);
    for (int other = 1; other < images.Count(); ++other) {
      if (other == own) continue;
      EXPECT_NE(images.Image(own), images.Image(other)) << id << " shows picture " << own << " drawn as " << other;
    }
  }
}

TEST(IconMenuItems, RecordsMeasureAndDraw) {
  controls_test::EnsureApplication();
  const ImageList images = ImageList::FromResource(130, 16, 0xBF00BF);
  ASSERT_EQ(images.Count(), 53);
  CIconMenu painter(&images, nullptr);
  QMenu menu;
  menu.addAction("&Start")->setData(32772u);
  menu.addSeparator();
  QMenu* sub = menu.addMenu("More");
  sub->addAction("Preview")->setData(32830u);
  painter.MakeOwnerDrawn(&menu, 1);
  EXPECT_EQ(painter.RecordCount(), 3u);
  painter.MakeOwnerDrawn(&menu, 1);  // owner-drawn items are skipped
  EXPECT_EQ(painter.RecordCount(), 3u);
  const MenuItemRecord* start = CIconMenu::RecordOf(menu.actions()[0]);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->commandId, 32772u);
  EXPECT_EQ(start->flag, 1);
  EXPECT_EQ(CIconMenu::RecordOf(menu.actions()[1]), nullptr);  // the separator
  const MenuItemRecord* more = CIconMenu::RecordOf(menu.actions()[2]);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->commandId, 0u);
  EXPECT_EQ(CIconMenu::RecordOf(sub->actions()[0])->flag, 0);  // submenus with flag 0

  const QFontMetrics metrics(QApplication::font("QMenu"));
  // The text's width as drawn, its mnemonic shown, and never less than its advance.
  const auto drawnWidth = [&](const QString& text) {
    return std::max(metrics.horizontalAdvance(QString(text).remove('&')),
                    metrics.boundingRect(QRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic | Qt::TextExpandTabs, text)
                        .width());
  };
  EXPECT_EQ(painter.MeasureItem(start), QSize(drawnWidth("&Start") + 28, std::max(metrics.height(), 16) + 4));
  EXPECT_EQ(painter.MeasureItem(more).width(), drawnWidth("More") + 48);
  MenuItemRecord preview;
  preview.text = "Preview &Tamrel";  // whose last letter a width by the advance alone cut off
  EXPECT_GE(painter.MeasureItem(&preview).width(),
            metrics.boundingRect(QRect(), Qt::TextShowMnemonic, "Preview &Tamrel").width() + 28);
  EXPECT_EQ(painter.MeasureItem(nullptr).width(), 28);

  // The icon of 32772 (image 7) in its cell at (3, 2).
  QImage item(120, 20, QImage::Format_RGB32);
  QPainter p(&item);
  painter.DrawItem(&p, item.rect(), start, 0);
  p.end();
  const QImage icon = images.Image(7);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      if (qAlpha(icon.pixel(x, y)) == 255) {
        ASSERT_EQ(item.pixel(3 + x, 2 + y), icon.pixel(x, y));
      }
    }

  // The records of a passing popup go; the items forget them and get new ones next time.
  painter.FreeFlaggedRecords();
  EXPECT_EQ(painter.RecordCount(), 1u);
  EXPECT_EQ(CIconMenu::RecordOf(menu.actions()[0]), nullptr);
  painter.MakeOwnerDrawn(&menu, 1);
  EXPECT_EQ(painter.RecordCount(), 3u);
}

TEST(IconMenuItems, EveryTrackedMenuIsDrawnAndLeavesNoRecords) {
  controls_test::EnsureApplication();
  const ImageList images = ImageList::FromResource(130, 16, 0xBF00BF);
  CIconMenu painter(&images, nullptr);
  painter.Install();
  platform::Menu menu;
  menu.AppendMenu(MF_STRING, 32772, "&Start");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | MF_GRAYED, 32779, "Sto&p");
  std::size_t seenRecords = 0;
  unsigned int firstId = 0;
  QSize firstSize;
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    seenRecords = painter.RecordCount();
    const MenuItemRecord* record = CIconMenu::RecordOf(shown->actions()[0]);
    if (record) firstId = record->commandId;
    firstSize = shown->actionGeometry(shown->actions()[0]).size();
    shown->close();
  });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 20, 20, nullptr), 0u);
  platform::SetPopupMenuDecorator(nullptr);
  EXPECT_EQ(seenRecords, 2u);
  EXPECT_EQ(firstId, 32772u);
  EXPECT_EQ(firstSize.height(), painter.MeasureItem(nullptr).height());  // measured by the painter
  EXPECT_EQ(painter.RecordCount(), 0u);  // the shown menu is gone, and its records with it
}

}  // namespace
