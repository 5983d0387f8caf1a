// The detector's windows under the offscreen platform: the level meter's layout, the main
// window's arithmetic and display, the profile setup's loading, checks and saving, and the
// region editor. With TAMREL_SHOTS_DIR set, each window is also saved there as a PNG.
#include <cstdlib>
#include <filesystem>

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "DetectorFixture.h"
#include "EngineFixture.h"
#include "ProfileStore.h"
#include "common/RegKeyEntry.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/ProfilePassword.h"
#include "motiondetect/ProfileSetupStore.h"
#include "motiondetect/ui/AboutDlg.h"
#include "motiondetect/ui/LevelMeter.h"
#include "motiondetect/ui/MainWindowRules.h"
#include "motiondetect/ui/MotDetDlg.h"
#include "motiondetect/ui/ProfileSetupDlg.h"
#include "motiondetect/ui/RegionDlg.h"
#include "motiondetect/ui/ResponsePage.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using namespace motdet_test;
using platform::uitest::Later;
using platform::uitest::RunUntil;

void Shoot(QWidget* widget, const std::string& name) {
  const char* dir = std::getenv("TAMREL_SHOTS_DIR");
  if (dir == nullptr || widget == nullptr) return;
  std::filesystem::create_directories(dir);
  widget->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

TEST(LevelMeterLayout, SegmentsSpreadTheRestAndOnlyTheDetectorsRangePaints) {
  const LevelMeterLayout layout = LayoutLevelMeter(174, 11, kMeterRangeLow, kMeterRangeHigh, 1, 1);
  ASSERT_TRUE(layout.ok);
  ASSERT_EQ(layout.meter.Width(), 170);
  // w = 7, rest 2: segments 7 and 19 are one pixel wider, and those after them start later.
  for (int k = 0; k < kMeterSegments; ++k) {
    const int width = layout.segments[static_cast<std::size_t>(k)].Width();
    EXPECT_EQ(width, (k == 6 || k == 18) ? 6 : 5) << k + 1;
    EXPECT_EQ(layout.bands[static_cast<std::size_t>(k)], k / 8 + 1);
  }
  EXPECT_EQ(layout.segments[7].left, 2 + 7 * 7 + 1);
  EXPECT_EQ(layout.segments[19].left, 2 + 19 * 7 + 2);
  EXPECT_FALSE(LayoutLevelMeter(174, 11, 0, 100).ok);
  EXPECT_FALSE(LayoutLevelMeter(0, 11, kMeterRangeLow, kMeterRangeHigh).ok);
  // The start delay's progress: half of it fills half of the meter.
  EXPECT_EQ(BlueBarRight(layout.meter, -32768), 2 + 85);
  EXPECT_EQ(BlueBarRight(layout.meter, -1), layout.meter.right);
  EXPECT_EQ(BandColours(3, true).fill, QColor(255, 0, 0));
  EXPECT_EQ(BandColours(1, false).dark, QColor(32, 32, 0));
}

// The overlay set as pixels is the overlay a 1-pixel pen draws, ends and clipping included.
TEST(MainWindowRules, OverlayLinesAsPixelsMatchThePainters) {
  const std::vector<std::vector<OverlayLine>> cases = {
      {{10, 10, 20, 10}, {10, 20, 20, 20}, {10, 10, 10, 20}, {20, 10, 20, 20}},
      {{0, 0, 31, 0}, {0, 23, 31, 23}, {31, 0, 31, 23}},     // on the border
      {{20, 5, 32, 5}, {5, 20, 5, 24}, {-3, 7, 4, 7}},        // running off the picture
      {{12, 8, 12, 8}, {30, 2, 18, 2}, {9, 22, 9, 14}},       // a point; ends given backwards
  };
  for (const auto& lines : cases) {
    QImage drawn(32, 24, QImage::Format_RGB32);
    drawn.fill(Qt::black);
    QImage set = drawn.copy();
    {
      QPainter painter(&drawn);
      painter.setPen(QPen(QColor(255, 0, 128), 1));
      for (const OverlayLine& line : lines) painter.drawLine(line.x0, line.y0, line.x1, line.y1);
    }
    ASSERT_TRUE(DrawOverlayLines(reinterpret_cast<std::uint32_t*>(set.bits()), 32, 24, set.bytesPerLine() / 4, lines,
                                 qRgb(255, 0, 128)));
    EXPECT_EQ(set, drawn) << lines.size() << " lines from (" << lines[0].x0 << ", " << lines[0].y0 << ")";
  }
  QImage untouched(8, 8, QImage::Format_RGB32);
  untouched.fill(Qt::black);
  EXPECT_FALSE(DrawOverlayLines(reinterpret_cast<std::uint32_t*>(untouched.bits()), 8, 8, 8, {{0, 0, 3, 0}, {0, 0, 5, 5}},
                                qRgb(255, 0, 128)));
  EXPECT_EQ(untouched.pixel(1, 0), qRgb(0, 0, 0));  // a slanted line: nothing drawn
}

// The changed part of a picture is the bounding box of the pixels that differ, whatever the rows'
// spacing of the two pictures and the size of their pixels.
TEST(MainWindowRules, TheChangedPartBoundsEveryDifferentPixel) {
  const struct {
    int width;
    std::vector<std::pair<int, int>> changed;
    PixelRect expected;
  } cases[] = {
      {16, {}, {}},
      {16, {{0, 0}}, {0, 0, 1, 1}},
      {16, {{15, 11}}, {15, 11, 1, 1}},                     // the last pixel
      {16, {{3, 2}, {12, 9}}, {3, 2, 10, 8}},
      {16, {{12, 2}, {3, 9}, {7, 5}}, {3, 2, 10, 8}},       // the widest row is not the first
      {16, {{0, 4}, {15, 4}}, {0, 4, 16, 1}},               // one whole row
      // Rows wider than the runs the search compares at a time.
      {100, {{70, 3}, {35, 5}}, {35, 3, 36, 3}},
      {100, {{99, 0}, {0, 11}}, {0, 0, 100, 12}},
      {100, {{64, 2}, {31, 2}, {42, 6}, {95, 6}}, {31, 2, 65, 5}},
  };
  for (const auto& c : cases) {
    for (const int pixelBytes : {3, 4}) {
      // The second picture's rows are 8 pixels longer than the picture, with other bytes there.
      const std::size_t stride = static_cast<std::size_t>(c.width) * pixelBytes, wide = stride + 8 * pixelBytes;
      std::vector<std::uint8_t> before(stride * 12, 0x40), after(wide * 12, 0x40);
      for (std::size_t y = 0; y < 12; ++y) std::fill_n(after.begin() + static_cast<std::ptrdiff_t>(y * wide + stride), 8 * pixelBytes, 0x99);
      // One byte of the pixel changes: the last of a 4-byte one, the middle of a 3-byte one.
      for (const auto& [x, y] : c.changed) after[static_cast<std::size_t>(y) * wide + static_cast<std::size_t>(x * pixelBytes + pixelBytes - 2)] ^= 1;
      EXPECT_EQ(ChangedPixels(before.data(), stride, after.data(), wide, c.width, 12, pixelBytes), c.expected)
          << c.changed.size() << " changed of " << c.width << ", " << pixelBytes << " bytes a pixel";
    }
  }
  EXPECT_EQ(ChangedPixels(nullptr, 0, nullptr, 0, 0, 0, 3), PixelRect{});
}

// Where a cell's code changes, every pixel whose overlay colour changes lies in the rectangle that
// the preview makes again: no line of the old overlay stays outside it.
TEST(MainWindowRules, OverlayChangeHoldsEveryPixelTheOverlayChanges) {
  constexpr int kColumns = 5, kRows = 4;
  auto draw = [](const std::vector<std::uint32_t>& cells, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (const std::uint32_t code : {1u, 2u}) {
      EXPECT_TRUE(DrawOverlayLines(pixels.data(), width, height, width, CellOverlayEdges(cells, kColumns, kRows, code, width, height),
                                   code));
    }
    return pixels;
  };
  struct Case {
    std::vector<std::pair<int, std::uint32_t>> before, after;  // (cell, code); other cells 0
  } cases[] = {
      {{}, {{7, 2}}},                      // motion appears in the middle
      {{{7, 2}}, {{8, 2}}},                // and moves on
      {{{0, 2}}, {}},                      // it leaves the first cell
      {{}, {{19, 2}}},                     // the last cell, at the picture's corner
      {{{4, 1}, {9, 1}}, {{4, 2}, {9, 1}}},  // an inactive cell at the right border changes
      {{{12, 1}}, {{12, 1}, {13, 2}}},     // motion beside an inactive cell
  };
  for (const auto& [width, height] : {std::pair{40, 32}, std::pair{37, 29}}) {
    for (const Case& c : cases) {
      std::vector<std::uint32_t> before(kColumns * kRows, 0), after(kColumns * kRows, 0);
      for (const auto& [cell, code] : c.before) before[static_cast<std::size_t>(cell)] = code;
      for (const auto& [cell, code] : c.after) after[static_cast<std::size_t>(cell)] = code;
      const PixelRect rect = OverlayChange(before, after, kColumns, kRows, width, height);
      ASSERT_GE(rect.x, 0);
      ASSERT_GE(rect.y, 0);
      ASSERT_LE(rect.x + rect.width, width);
      ASSERT_LE(rect.y + rect.height, height);
      const std::vector<std::uint32_t> a = draw(before, width, height), b = draw(after, width, height);
      int differing = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
          if (a[at] == b[at]) continue;
          ++differing;
          EXPECT_TRUE(x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height)
              << "pixel " << x << "," << y << " of " << width << "x" << height << " outside the rectangle";
        }
      }
      EXPECT_GT(differing, 0);
      // Far smaller than the picture: one or two cells with their edges.
      EXPECT_LE(rect.width * rect.height, width * height / 4);
    }
  }
  const std::vector<std::uint32_t> same(kColumns * kRows, 1);
  EXPECT_EQ(OverlayChange(same, same, kColumns, kRows, 40, 32), PixelRect{});
  EXPECT_EQ(OverlayChange({}, {}, 0, 0, 40, 32), PixelRect{});
  EXPECT_EQ(OverlayChange(same, std::vector<std::uint32_t>(6, 1), kColumns, kRows, 40, 32), (PixelRect{0, 0, 40, 32}));
  EXPECT_EQ(Bounding({2, 3, 4, 5}, {}), (PixelRect{2, 3, 4, 5}));
  EXPECT_EQ(Bounding({2, 3, 4, 5}, {10, 1, 2, 2}), (PixelRect{2, 1, 10, 7}));
}

TEST(MainWindowRules, OverlayEdgesAddressAndRequests) {
  // A 3 x 3 grid with motion in the middle cell: four edges; the border draws none.
  std::vector<std::uint32_t> cells(9, 0);
  cells[4] = 2;
  EXPECT_EQ(CellOverlayEdges(cells, 3, 3, 2, 30, 30),
            (std::vector<OverlayLine>{{10, 10, 20, 10}, {10, 20, 20, 20}, {10, 10, 10, 20}, {20, 10, 20, 20}}));
  cells.assign(9, 2);
  EXPECT_TRUE(CellOverlayEdges(cells, 3, 3, 2, 30, 30).empty());
  EXPECT_TRUE(CellOverlayEdges(cells, 4, 3, 2, 30, 30).empty());  // a table of the wrong size

  EXPECT_EQ(ViewLogsUrl(80), "http://127.0.0.1/cgi/nph-mlog.exe?-index");
  EXPECT_EQ(ViewLogsUrl(8080), "http://127.0.0.1:8080/cgi/nph-mlog.exe?-index");
  EXPECT_EQ(PositionToPerMille(-20, 1280), 0u);
  EXPECT_EQ(PositionToPerMille(640, 1280), 500u);
  EXPECT_EQ(PositionFromPerMille(500, 800), 400);

  struct Case {
    platform::WPARAM flags;
    platform::LPARAM preset;
    NewProfileRequest request;
  } cases[] = {
      {0x8002, 0x00150003, {false, 9, 1}},
      {0x0002, 0, {true, 9, 1}},
      {0x0000, 0x00150002, {true, 21, 2}},
      {0x8000, 0x000C0001, {false, 12, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeNewProfileRequest(c.flags, c.preset), c.request) << c.flags;
}

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("QuorMotDet");
    UseProductKey();
    g_installDir = tamrel::testing::InstallDir().string();
    if (!g_productSettings.HasRoot()) {
      ASSERT_TRUE(g_productSettings.OpenRoot(kProduct, platform::KEY_READ | platform::KEY_WRITE));
    }
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      boxes.push_back(request.text);
      return platform::EscapeResult(request.flags);
    });
  }
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  void Name(int id, const std::string& name) { PutString(ProfileKey(id), "Description", name); }
  void LogFolder(int id, const std::string& name) {
    const fs::path folder = ProfileFolder(id);
    fs::create_directories(folder);
    std::ofstream(folder / "desc.txt") << name << "\n";
  }

  std::vector<std::string> boxes;
};

TEST_F(SetupTest, NamesClashWithoutRegardToCaseButNeverWithTheProfileItself) {
  Name(2, "Driveway");
  LogFolder(2, "Driveway");
  Name(4, "Porch");
  LogFolder(9, "Old camera");  // a profile deleted with its logs kept
  struct Case {
    const char* name;
    int own;
    NameClash clash;
  } cases[] = {
      {"Garden", 4, NameClash::None},
      {"porch", 2, NameClash::Profile},
      {"PORCH", 4, NameClash::None},       // its own name in other letters
      {"driveway", 2, NameClash::None},    // its own key and its own log folder
      {"DRIVEWAY", 4, NameClash::Logs},    // another's log folder decides
      {"old CAMERA", 4, NameClash::Logs},
  };
  for (const Case& c : cases) EXPECT_EQ(FindNameClash(c.name, c.own), c.clash) << c.name;
  Name(5, "Motion Detection Profile 1");
  Name(6, "motion detection profile 2");
  EXPECT_EQ(ProposeProfileName(7), "Motion Detection Profile 3");
}

TEST_F(SetupTest, LoadingTakesEveryReadableValueAndSavingWritesTheWholeRecord) {
  ProfileValues values;
  values.device = 12;
  WriteProfile(3, values);  // no "Log Age", "Log Size" or "Clip Length"
  PutDword(ProfileKey(3), "Log Age", 0);  // out of range
  PutDword(ProfileKey(3), "Autostart", 1);
  ProfileSetupValues loaded = LoadProfileSetup(3);
  EXPECT_EQ(loaded.profile.name, "Driveway");
  EXPECT_EQ(loaded.loadedName, "Driveway");
  EXPECT_EQ(loaded.profile.logAgeDays, 30);
  EXPECT_EQ(loaded.profile.logSizeMb, 200);
  EXPECT_EQ(loaded.profile.slider, 500);
  EXPECT_EQ(loaded.profile.responses, (std::array<int, 3>{11, 12, 13}));
  EXPECT_TRUE(loaded.profile.autostart);
  EXPECT_EQ(loaded.device, 12);
  EXPECT_EQ(loaded.input, 1);

  loaded.profile.logSizeMb = 7;
  loaded.profile.mask[0] = 0;
  loaded.regionEdited = true;
  std::string error;
  ASSERT_TRUE(SaveProfileSetup(3, loaded, &error)) << error;
  CRegKeyEntry key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKey(3).c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(key.GetDwordDefault("Log Size", 0), 7u);
  EXPECT_EQ(key.GetDwordDefault("Log Age", 0), 30u);
  EXPECT_EQ(key.GetDwordDefault("Autostart", 0), 1u);
  EXPECT_EQ(key.GetDwordDefault("ROI Type", 0), 3u);
  EXPECT_EQ(key.GetDwordDefault("Source", 0), EncodeProfileSource(12, 1));
  EXPECT_EQ(CheckProfilePassword(3, false), kProfileNoPassword);
  MotDetProfile engine;
  ASSERT_TRUE(LoadProfile(3, engine));
  EXPECT_EQ(engine.mask[0], 0);
  EXPECT_EQ(engine.mask[1], 1);
}

TEST_F(SetupTest, TheDialogChecksEachPageKeepsItOpenAndSavesOnOk) {
  Name(5, "Motion Detection Profile 1");
  CProfileSetupDlg dialog(nullptr);
  dialog.m_newProfile = true;
  dialog.m_presetGiven = true;
  dialog.m_presetDevice = 12;
  dialog.m_presetInput = 1;
  std::vector<std::string> titles;
  Later(50, [&] {
    CGeneralPage* general = static_cast<CGeneralPage*>(dialog.GetPage(0));
    titles.push_back(dialog.GetWindowText());
    Shoot(dialog.Widget(), "setup-general");
    general->SetDlgItemText(1058, "Back yard");
    titles.push_back(dialog.GetWindowText());
    dialog.SetActivePage(1);
    Shoot(dialog.Widget(), "setup-responses");
    dialog.SetActivePage(2);
    Shoot(dialog.Widget(), "setup-logs");
    platform::PropertyPage* logs = dialog.GetPage(2);
    // Each range check keeps the page open with its message.
    struct Case {
      int field;
      const char* text;
      const char* message;
    } cases[] = {
        {1051, "0", "The mamimum log age must be between 1 and 65536 days."},
        {1052, "65537", "The mamimum log size must be between 1 and 65536 MB."},
        {1015, "-1", "The logged image delay must be between 0 and 65536 s."},
        {1017, "800001", "The recorded clip length must be between 0 and 800000 s."},
    };
    for (const Case& c : cases) {
      const std::string before = logs->GetDlgItemText(c.field);
      logs->SetDlgItemText(c.field, c.text);
      boxes.clear();
      dialog.PressButton(platform::IDOK);
      EXPECT_EQ(boxes, std::vector<std::string>{c.message}) << c.field;
      EXPECT_EQ(dialog.GetActiveIndex(), 2);
      logs->SetDlgItemText(c.field, before);
    }
    logs->SetDlgItemText(1017, "0");  // no clip is fine
    boxes.clear();
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_EQ(dialog.DoModal(), platform::IDOK) << (boxes.empty() ? "" : boxes.front());
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0], "Add New Profile - " + ProposeProfileName(-1));
  EXPECT_NE(titles[0], "Add New Profile - Motion Detection Profile 1");
  EXPECT_EQ(titles[1], "Add New Profile - Back yard");
  const int id = dialog.m_profileId;
  CRegKeyEntry key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKey(id).c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(key.GetStringDefault("Description", ""), "Back yard");
  EXPECT_EQ(key.GetDwordDefault("Clip Length", 99), 0u);
  EXPECT_EQ(key.GetDwordDefault("Source", 0), EncodeProfileSource(12, 1));
  EXPECT_EQ(key.QueryValueSize("ROI"), 0u);  // the region was not edited

  // A name taken by another profile keeps the General page open.
  CProfileSetupDlg again(nullptr);
  again.m_profileId = id;
  Later(50, [&] {
    again.GetPage(0)->SetDlgItemText(1058, "motion detection profile 1");
    boxes.clear();
    again.PressButton(platform::IDOK);
    EXPECT_EQ(boxes, std::vector<std::string>{"A profile named \"motion detection profile 1\" already exists.\nProfile names must be unique."});
    again.PressButton(platform::IDCANCEL);
  });
  EXPECT_EQ(again.DoModal(), platform::IDCANCEL);
}

TEST_F(SetupTest, TheRegionEditorDrawsInvertsUndoesAndWarnsOfTooFewCells) {
  QImage still(320, 240, QImage::Format_RGB32);
  still.fill(QColor(90, 140, 60));
  {
    QPainter painter(&still);
    painter.fillRect(40, 60, 120, 80, QColor(200, 200, 220));
  }
  RegionMask full = FullRegionMask();
  CRegionDlg dialog(nullptr);
  dialog.SetPicture(still);
  dialog.SetMask(full);
  dialog.SetSensitivity(500);
  bool undoAtOpen = true;
  RegionMask afterStroke{};
  Later(50, [&] {
    undoAtOpen = dialog.GetDlgItem(1037)->isEnabled();
    CRegionCanvas* canvas = dialog.Canvas();
    // An ignored rectangle over the left half.
    canvas->DrawStroke({{0, 0}, {160, 0}, {160, 240}, {0, 240}});
    afterStroke = canvas->ReadMask();
    Shoot(dialog.Widget(), "region-editor");
    dialog.SendMessage(platform::WM_COMMAND, 1036, 0);  // Invert
    EXPECT_TRUE(dialog.GetDlgItem(1037)->isEnabled());
    dialog.SendMessage(platform::WM_COMMAND, 1037, 0);  // Undo
    EXPECT_EQ(canvas->ReadMask(), afterStroke);
    EXPECT_FALSE(dialog.GetDlgItem(1037)->isEnabled());
    dialog.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
  });
  ASSERT_EQ(dialog.DoModal(), platform::IDOK);
  EXPECT_FALSE(undoAtOpen);
  EXPECT_EQ(dialog.Mask(), afterStroke);
  EXPECT_EQ(afterStroke[0], 0);                       // top left: ignored
  EXPECT_EQ(afterStroke[59 * kMaskWidth + 79], 1);    // bottom right: watched
  EXPECT_TRUE(boxes.empty());                         // half the picture is plenty

  // A region of a few samples cannot report motion at this sensitivity: a warning, still OK.
  RegionMask tiny{};
  tiny[0] = 1;
  EXPECT_LT(CRegionDlg::WatchedCells(tiny), CRegionDlg::CellsNeeded(500));
  CRegionDlg small(nullptr);
  small.SetPicture(still);
  small.SetMask(tiny);
  Later(50, [&] { small.SendMessage(platform::WM_COMMAND, platform::IDOK, 0); });
  EXPECT_EQ(small.DoModal(), platform::IDOK);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("may never report any"), std::string::npos);
}

TEST_F(SetupTest, TheMainWindowShowsItsProfilesAndGrowsForALargerPicture) {
  g_productSettings.DeleteSubkey("MotDet");
  Name(2, "Driveway");
  Name(4, "Porch");
  CMotDetDlg window(0);
  ASSERT_TRUE(window.Create());
  EXPECT_TRUE(window.IsHidden());
  ASSERT_EQ(window.ProfileTable()->count(), 2);
  EXPECT_EQ(window.DisplayedProfile(), window.ProfileTable()->item(0)->data(Qt::UserRole).toInt());
  EXPECT_EQ(window.GetWindowText(), "Motion Detection - " + window.ProfileTable()->item(0)->text().toStdString());
  window.ShowWindow(platform::SW_SHOW);
  Shoot(window.Widget(), "main-window");
  const QSize before = window.Widget()->sizeHint();
  window.ResizeForPreview(320, 240);
  const QSize after = window.Widget()->sizeHint();
  EXPECT_EQ(after.width() - before.width(), 320 - 242);
  EXPECT_EQ(after.height() - before.height(), 240 - 182);
  window.Meter()->SetPos(17);
  Shoot(window.Widget(), "main-window-320");
  CAboutDlg about(&window);
  std::string version;
  Later(50, [&] {
    version = about.GetDlgItemText(1074);
    Shoot(about.Widget(), "about");
    about.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
  });
  EXPECT_EQ(about.DoModal(), platform::IDOK);
  EXPECT_EQ(version, "Version 3.5");

  // Hidden by the user (OK), the window comes back on WM_TAMREL_DISAPPEAR(0) only once the user
  // has minimised or resized it; minimised, the window manager shows its icon.
  window.SendMessage(platform::WM_COMMAND, 1079, 0);
  EXPECT_TRUE(window.IsHiddenByUser());
  window.SendMessage(WM_TAMREL_DISAPPEAR, 0, 0);
  EXPECT_FALSE(window.IsWindowVisible());
  window.Widget()->showMinimized();
  EXPECT_TRUE(RunUntil([&] { return !window.IsHiddenByUser(); }, 10000));
  EXPECT_FALSE(window.Widget()->windowIcon().pixmap(16, 16).isNull());
  window.ShowWindow(platform::SW_HIDE);
}

}  // namespace

namespace {

// The responses page against the real response program: Change for the slight level creates a
// response profile, runs QuorResp on it ("/new <id>") while the windows go on, and gives the two
// empty levels above copies of it with their own ids.
TEST_F(SetupTest, TheResponsesPageRunsTheResponseProgramAndCopiesUpwards) {
  const fs::path programs = tamrel::testing::InstallDir() / "programs";
  fs::create_directories(programs);
  fs::remove(programs / "QuorResp");
  fs::create_symlink(tamrel::testing::BinaryDir() / "programs" / "QuorResp", programs / "QuorResp");
  const std::string responses = std::string(kProduct) + "\\Response";
  g_productSettings.DeleteSubkey("Response");
  PutString(ProfileKey(8), "Description", "Shed");
  // The response program finds this installation from its own folder.
  PutString(kProduct, "Debug Dir", tamrel::testing::BinaryDir().string());

  CProfileSetupDlg dialog(nullptr);
  dialog.m_profileId = 8;
  bool sawResponseWindow = false;
  std::vector<std::string> texts;
  Later(50, [&] {
    dialog.SetActivePage(1);
    auto* page = static_cast<CResponsePage*>(dialog.GetPage(1));
    // The response program's counter as an earlier set-up left it.
    PutDword(responses, "MaxID", 20);
    // The response program's window is answered with OK while the page waits for it.
    int tries = 0;
    std::function<void()> answer = [&] {
      if (++tries > 400 || !page->IsBusy()) return;
      const HWND window = platform::FindWindow(nullptr, "Tamrel Response");
      if (window != 0) {
        sawResponseWindow = true;
        EXPECT_TRUE(page->IsBusy());
        // A second Change while the response program is open copies nothing: the response is
        // not set up yet.
        page->SendMessage(platform::WM_COMMAND, 1045, 0);
        CRegKeyEntry copy;
        EXPECT_NE(copy.Open(platform::HKEY_LOCAL_MACHINE, (responses + "\\22").c_str(), platform::KEY_READ), 0);
        EXPECT_TRUE(page->IsBusy());
        dialog.PressButton(platform::IDOK);  // refused while the page waits
        platform::PostMessage(window, platform::WM_COMMAND, platform::IDOK, 0);
        return;
      }
      Later(50, answer);
    };
    Later(50, answer);
    boxes.clear();
    page->SendMessage(platform::WM_COMMAND, 1045, 0);
    for (int level = 1; level <= 3; ++level) texts.push_back(page->LevelText(level));
    Shoot(dialog.Widget(), "setup-responses-set");
    dialog.PressButton(platform::IDOK);
  });
  ASSERT_EQ(dialog.DoModal(), platform::IDOK);
  EXPECT_TRUE(sawResponseWindow);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], texts[0]);
  EXPECT_EQ(texts[2], texts[0]);
  // Levels 2 and 3 are copies with their own ids; the profile names all three.
  const ProfileSetupValues saved = LoadProfileSetup(8);
  EXPECT_EQ(saved.profile.responses, (std::array<int, 3>{21, 22, 23}));
  CRegKeyEntry copy;
  ASSERT_EQ(copy.Open(platform::HKEY_LOCAL_MACHINE, (responses + "\\23").c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(copy.GetStringDefault("_Owner", ""), "Quorvex Motion Detector");
  EXPECT_EQ(copy.GetDwordDefault("E-mail Can Attach", 0), 1u);
  // The response program's OK wrote the first one's description, and remembers it as the last.
  CRegKeyEntry first;
  ASSERT_EQ(first.Open(platform::HKEY_LOCAL_MACHINE, (responses + "\\21").c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(first.GetStringDefault("_Description", "<none>"), texts[0]);
  CRegKeyEntry counter;
  ASSERT_EQ(counter.Open(platform::HKEY_LOCAL_MACHINE, responses.c_str(), platform::KEY_READ), 0);
  EXPECT_EQ(counter.GetDwordDefault("MaxID", 0), 23u);
  EXPECT_EQ(counter.GetDwordDefault("LastID", 0), 21u);
}

}  // namespace

namespace {

TEST_F(SetupTest, LogsAreDeletedOnlyInTheProfilesOwnFolderOfAKnownInstallation) {
  LogFolder(11, "Yard");
  const fs::path other = ProfileFolder(12);
  fs::create_directories(other);
  EXPECT_TRUE(DeleteProfileLogs(11));
  EXPECT_FALSE(fs::exists(ProfileFolder(11)));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(DeleteProfileLogs(11));  // already gone
  // Without "Installed Dir" no folder is taken for the logs, least of all one under the current.
  platform::HKEY root = nullptr;
  ASSERT_EQ(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, kProduct, platform::KEY_ALL_ACCESS, &root), 0);
  ASSERT_EQ(platform::RegDeleteValue(root, "Installed Dir"), 0);
  platform::RegCloseKey(root);
  EXPECT_EQ(ProfileLogFolder(12), "");
  EXPECT_FALSE(DeleteProfileLogs(12));
  EXPECT_TRUE(fs::exists(other));
  UseProductKey();
}

}  // namespace
