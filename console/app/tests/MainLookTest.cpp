// The main window's look as the window itself shows it: every control placed inside the client
// area without overlapping another, at the default, a small and a large size and under two
// colour schemes; the skin under the controls recoloured by the scheme. With TAMREL_SHOTS_DIR
// set, each case is also written there as a PNG to be looked at.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QScreen>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "console/app/ManagerDlg.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "console/controls/ColorScheme.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::uitest::Qt;

using consoletest::kRoot;

// Overrides nothing, so the windows in these tests get ManagerHost's own default behaviour for
// whatever they ask of their host.
class QuietHost : public ManagerHost {};

// Fills the source tree as a small installation shows it.
class SampleModel : public ManagerModel {
 public:
  // Keeps a plain pointer to the window. BuildTrees dereferences it unchecked, so the window has
  // to be attached before the trees are built.
  void AttachWindow(CManagerDlg& window) override { m_window = &window; }
  void BuildTrees(CSplashWnd*) override {
    auto* tree = m_window->GetDlgItemAs<QTreeWidget>(kSourceTreeId);
    struct Item {
      int depth;
      const char* text;
      int image;
    };
    // The tree written flat, parent before child, with the depth giving the nesting. A depth may
    // be at most one more than that of the row before it, because the loop below looks up the
    // parent by depth.
    const Item items[] = {{0, "USB Camera", 2},        {1, "Video A - Webcasting", 21}, {2, "Motion Detection 1", 14},
                          {1, "Video B", 5},           {0, "Door", 12},                 {1, "Video 1", 49},
                          {0, "Screen Capture", 4},    {0, "Sound Card", 8},            {1, "Audio 1", 36}};
    // The path from the top-level item down to the last one added. Cutting it to the new item's
    // depth leaves that item's parent at the back: after "Motion Detection 1" (depth 2) it holds
    // three items, and "Video B" (depth 1) cuts it to "USB Camera" alone.
    std::vector<QTreeWidgetItem*> parents;
    for (const Item& item : items) {
      parents.resize(static_cast<std::size_t>(item.depth));
      // An empty path means depth 0, so the item goes straight into the tree. Either constructor
      // hands the item to its parent, which deletes it, so nothing is freed here.
      auto* node = parents.empty() ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parents.back());
      node->setText(0, item.text);
      node->setIcon(0, m_window->Look().TreeIcon(item.image));
      parents.push_back(node);
    }
    // Comes after the loop because expandAll acts on the items already in the tree.
    tree->expandAll();
  }

 private:
  CManagerDlg* m_window = nullptr;
};

// Gives each test an emptied product key, an open store on it and message boxes that answer
// themselves. The store is a member, so a test can create a second window on the settings its
// first one left.
class MainLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Qt();
    platform::SetResourceProgram("tamrel");
    // Settings left by an earlier test would otherwise carry over, and the first test expects the
    // window size of a first start.
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, kRoot.c_str());
    platform::HKEY root = nullptr;
    // Creating the Manager subkey brings the deleted root key back with it, ready for OpenRoot
    // below. Only the keys' existence matters, so the handle is closed at once.
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, (kRoot + "\\Manager").c_str(), 0, platform::KEY_ALL_ACCESS,
                           &root, nullptr);
    platform::RegCloseKey(root);
    ASSERT_TRUE(store.OpenRoot(kRoot.c_str(), platform::KEY_READ | platform::KEY_WRITE));
    const fs::path install = tamrel::testing::InstallDir();
    fs::create_directories(install / "programs");
    store.SetString(nullptr, "Installed Dir", install.c_str());
    store.SetDword("Manager", "NoWarnOnline", 1);
    // Answers OK at once, so that no message box waits for a user and stalls the run.
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IDOK; });
    SetProductKey(kRoot.c_str());
    // One test puts its own colour depth in the environment; this restores the default for
    // whichever test comes next.
    SetColorSchemeEnvironment(DefaultColorSchemeEnvironment());
  }
  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    // Several tests end with scheme 2 selected, and the selection outlives their windows.
    SetColorScheme(0);
  }

  CRegKeyTree store;
};

// The controls the layout places, each with the name a failure reports.
std::vector<std::pair<std::string, QWidget*>> PlacedControls(CManagerDlg& window) {
  CMainLook& look = window.Look();
  std::vector<std::pair<std::string, QWidget*>> out = {{"logo", look.Logo()},
                                                       {"close", look.CaptionButton(0)},
                                                       {"minimise", look.CaptionButton(1)},
                                                       {"source tree", window.GetDlgItem(kSourceTreeId)}};
  for (int i = 0; i < kColumnPanelCount; ++i) out.push_back({"panel " + std::to_string(i), look.Panel(i)});
  for (int i = 0; i < look.Strip().Count(); ++i) {
    CStripElement* element = look.Strip().Element(i);
    // A strip element can have a button as well as a static, and only the one in use is listed.
    // isVisibleTo tells whether the button would show once the window does, so the answer doesn't
    // depend on the window being on screen.
    QWidget* shown = element->m_button && element->m_button->isVisibleTo(window.Widget())
                         ? static_cast<QWidget*>(element->m_button)
                         : static_cast<QWidget*>(element->m_static);
    out.push_back({"strip " + std::to_string(i), shown});
  }
  return out;
}

// One window goes through all six combinations of two schemes and three sizes, so each layout is
// also reached by resizing from the one before.
TEST_F(MainLookTest, EveryControlLiesInsideTheWindowApartAtEverySizeAndScheme) {
  const char* shots = std::getenv("TAMREL_SHOTS_DIR");
  QuietHost host;
  SampleModel model;
  CManagerDlg window(host, model, store);
  ASSERT_TRUE(window.Create());
  QWidget* widget = window.Widget();
  const QSize defaultSize = window.Look().DefaultClientSize();
  // A first start opens at the default size (the show adds a pixel to the height to lay out once more).
  EXPECT_EQ(widget->width(), defaultSize.width());
  EXPECT_LE(std::abs(widget->height() - defaultSize.height()), 1);
  struct Size {
    const char* name;
    QSize size;
  } sizes[] = {{"default", defaultSize}, {"small", QSize(150, 150)}, {"large", QSize(1280, 800)}};
  // One sample for each scheme, taken at the default size only, so that both come from the same
  // spot and differ by colour alone.
  QRgb bandPixel[2] = {0, 0};
  const int schemes[] = {0, 2};
  for (int s = 0; s < 2; ++s) {
    ASSERT_TRUE(SetColorScheme(schemes[s]));
    window.Look().Recolour();
    for (const Size& size : sizes) {
      widget->resize(size.size);
      // Lets the pending resize and layout events run before any geometry is read.
      QApplication::processEvents();
      const std::string name = std::string(size.name) + " scheme " + std::to_string(schemes[s]);
      // Read back rather than assumed, since the window may refuse a size: the 150 by 150 request
      // has to end up at least as wide as the layout's minimum.
      const QSize client = widget->size();
      EXPECT_GE(client.width(), window.Look().Layout().minimumWindow.width()) << name;
      if (size.size.width() >= defaultSize.width()) {
        EXPECT_EQ(client, size.size) << name;
      }
      const auto controls = PlacedControls(window);
      for (std::size_t i = 0; i < controls.size(); ++i) {
        // geometry() is relative to the parent widget, and the check below compares it with the
        // client area as window coordinates.
        const QRect r = controls[i].second->geometry();
        EXPECT_TRUE(QRect(QPoint(0, 0), client).contains(r)) << name << ": " << controls[i].first;
        EXPECT_FALSE(r.isEmpty()) << name << ": " << controls[i].first;
        // Starting at i + 1 tests each pair once. Controls may touch: one 10 pixels wide at x = 0
        // covers 0 to 9, so a neighbour at x = 10 doesn't intersect it.
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
          EXPECT_FALSE(r.intersects(controls[j].second->geometry()))
              << name << ": " << controls[i].first << " and " << controls[j].first;
        }
      }
      const QImage shot = widget->grab().toImage();
      if (size.size == defaultSize) bandPixel[s] = shot.pixel(client.width() / 2, 3);
      if (shots) {
        // The case name goes into the file name as it is, spaces included, for example "main-small
        // scheme 2.png".
        shot.save(QString::fromStdString((fs::path(shots) / ("main-" + name + ".png")).string()));
        // On an X server the screen shows the window's shape as well.
        if (QGuiApplication::platformName() == "xcb") {
          QApplication::processEvents();
          // Takes 8 pixels more on each side, hence the 16 added to width and height, so the
          // window's outline shows against what lies behind it.
          QGuiApplication::primaryScreen()
              ->grabWindow(0, widget->x() - 8, widget->y() - 8, client.width() + 16, client.height() + 16)
              .save(QString::fromStdString((fs::path(shots) / ("screen-" + name + ".png")).string()));
        }
      }
    }
  }
  EXPECT_NE(bandPixel[0], bandPixel[1]) << "the orange band follows the scheme";
  window.Shutdown(0);
  window.DestroyWindow();
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
  }
}

TEST_F(MainLookTest, TheTrayIconChangesOnlyWithItsPictureAndTheWebcastPanelFollowsTheState) {
  QuietHost host;
  SampleModel model;
  CManagerDlg window(host, model, store);
  ASSERT_TRUE(window.Create());
  CPanelButton* webcast = window.Look().Panel(0);
  EXPECT_EQ(window.TrayIconIndex(), 0);
  EXPECT_EQ(webcast->Caption(), "Start Webcast");
  // trayUpdates is the running total since the window was created, not the change made by the
  // step. It grows only when the icon differs from the previous step's: 0 to 1, 1 to 2, 2 to 3 and
  // 3 back to 0 give the final 4.
  struct Step {
    int icon;
    bool webcasting;
    int trayUpdates;
    const char* caption;
  } steps[] = {{0, false, 0, "Start Webcast"}, {1, true, 1, "Stop Webcast"}, {1, true, 1, "Stop Webcast"},
               {2, true, 2, "Stop Webcast"},
               // The webcast ends and starts again while the motion picture stays.
               {2, false, 2, "Start Webcast"}, {2, true, 2, "Stop Webcast"},
               {3, true, 3, "Stop Webcast"}, {0, false, 4, "Start Webcast"}, {0, false, 4, "Start Webcast"}};
  for (const Step& step : steps) {
    window.ShowStatus(step.icon, step.webcasting);
    EXPECT_EQ(window.TrayIconIndex(), step.icon);
    EXPECT_EQ(window.TrayIconUpdates(), step.trayUpdates) << step.icon;
    EXPECT_EQ(webcast->Caption(), step.caption) << step.icon;
  }
  // In the tray only the tray icon follows; the panel catches up on the way back.
  window.MinimizeToTray();
  // Icon 3 differs from the 0 shown last, so the total goes from 4 to 5 even in the tray, while
  // the caption keeps its old text until RestoreFromTray.
  window.ShowStatus(3, true);
  EXPECT_EQ(window.TrayIconUpdates(), 5);
  EXPECT_EQ(webcast->Caption(), "Start Webcast");
  window.RestoreFromTray();
  EXPECT_EQ(webcast->Caption(), "Stop Webcast");
  EXPECT_EQ(window.Tray().Tip(), "Tamrel");
  window.Shutdown(0);
  window.DestroyWindow();
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
  }
}

// Shuts the window down before destroying it, then takes the remaining messages off the queue
// without dispatching them, so none is left over for the next window.
void EndWindow(CManagerDlg& window) {
  window.Shutdown(0);
  window.DestroyWindow();
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
  }
}

// The tray and display changes with and without "Limit Resources": the pictures go only in that
// mode and only while the window sits in the tray; a display change remakes the colour map for
// the new depth and never takes the window out of the tray.
TEST_F(MainLookTest, TheTrayReleasesThePicturesInLimitModeAndADisplayChangeRemakesTheColourMap) {
  int depth = 24;
  ColorSchemeEnvironment env = DefaultColorSchemeEnvironment();
  // Reads the variable by reference, so assigning to depth later in the test acts as a change of
  // the display's colour depth. OnDisplayChange must then be called to tell the look about it.
  env.bitsPerPixel = [&depth] { return depth; };
  SetColorSchemeEnvironment(env);
  ASSERT_TRUE(SetColorScheme(2));
  const std::string scheme = SchemePreset(2);
  for (const bool limit : {false, true}) {
    SCOPED_TRACE(limit ? "Limit Resources" : "all resources kept");
    // Stored before the window is created, so the whole round runs in one mode.
    store.SetString(nullptr, "Limit Resources", limit ? "1" : "");
    QuietHost host;
    SampleModel model;
    CManagerDlg window(host, model, store);
    ASSERT_TRUE(window.Create());
    QWidget* widget = window.Widget();
    CMainLook& look = window.Look();
    ASSERT_TRUE(widget->isVisible());
    EXPECT_TRUE(widget->windowFlags() & ::Qt::FramelessWindowHint);
    // The corner pixel is cut out of the mask, yet the mask's bounds still equal the whole window,
    // so only the shape is trimmed and not the size.
    EXPECT_FALSE(widget->mask().contains(QPoint(0, 0))) << "rounded corners";
    EXPECT_EQ(widget->mask().boundingRect(), widget->rect());

    window.MinimizeToTray();
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(look.ResourcesReleased(), limit);
    EXPECT_EQ(look.Resources().Skin().IsLoaded(), !limit);
    depth = 16;
    look.OnDisplayChange();
    EXPECT_FALSE(widget->isVisible()) << "a display change leaves the window in the tray";
    // With the limit on, the display change must not load the pictures again while the window is
    // hidden.
    EXPECT_EQ(look.ResourcesReleased(), limit);

    window.RestoreFromTray();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_FALSE(look.ResourcesReleased());
    EXPECT_TRUE(look.Resources().Skin().IsLoaded());
    EXPECT_FALSE(look.Resources().StateIcon(0).isNull());
    if (limit) {
      // The stored text is the preset followed by the depth it was mapped for. The depth went from
      // 24 to 16 in the tray, so by the time the window is back the entry must end in "B=16".
      EXPECT_EQ(store.GetStringDefault(nullptr, "Colors Mapped", ""), scheme + ", B=16");
    }

    depth = 32;
    look.OnDisplayChange();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_FALSE(look.ResourcesReleased());
    if (limit) {
      EXPECT_EQ(store.GetStringDefault(nullptr, "Colors Mapped", ""), scheme + ", B=32");
    }
    // The skin is drawn again under the controls.
    QApplication::processEvents();
    const QImage shot = widget->grab().toImage();
    EXPECT_NE(shot.pixel(widget->width() / 2, 3), qRgb(0, 0, 0));
    // Puts the depth back so that the second round also starts from 24.
    depth = 24;
    EndWindow(window);
  }
}

// The appearance chooser on the logo: the presets with the current one checked; a choice stores
// its preset, gives the logo its pictures and holds at the next start.
TEST_F(MainLookTest, TheLogoChoosesTheAppearanceAndTheChoiceHolds) {
  std::vector<std::string> texts;
  bool orangeChecked = false;
  // Plays the user: it records the menu's texts and whether Orange is checked as the menu opens,
  // then returns the ID of Blue as the choice. The result stays 0 if there is no such item.
  platform::SetPopupMenuHook([&](const platform::Menu& menu, platform::UINT, int, int) -> platform::UINT {
    texts.clear();
    platform::UINT blue = 0;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
      texts.push_back(menu.GetMenuString(static_cast<platform::UINT>(i), platform::MF_BYPOSITION));
      if (texts.back() == "&Orange") orangeChecked = (menu.GetMenuState(static_cast<platform::UINT>(i), platform::MF_BYPOSITION) & platform::MF_CHECKED) != 0;
      if (texts.back() == "&Blue") blue = menu.GetMenuItemID(i);
    }
    return blue;
  });
  {
    QuietHost host;
    SampleModel model;
    CManagerDlg window(host, model, store);
    ASSERT_TRUE(window.Create());
    CMainLook& look = window.Look();
    EXPECT_EQ(look.Appearance(), 0);
    EXPECT_EQ(look.Logo()->BitmapId(0), 233u);
    QApplication::processEvents();
    const QRgb before = window.Widget()->grab().toImage().pixel(window.Widget()->width() / 2, 3);
    // Raises the logo's context menu signal directly. The hook answers during this call, so the
    // choice is already applied when the next lines check it.
    emit look.Logo()->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(texts, (std::vector<std::string>{"&Orange", "&Blue", "&Grey"}));
    EXPECT_TRUE(orangeChecked);
    EXPECT_EQ(look.Appearance(), 2);
    EXPECT_EQ(store.GetStringDefault(nullptr, "Colors", ""), SchemePreset(2));
    EXPECT_EQ(look.Logo()->BitmapId(0), 285u);
    EXPECT_EQ(look.Logo()->BitmapId(1), 284u);
    QApplication::processEvents();
    EXPECT_NE(window.Widget()->grab().toImage().pixel(window.Widget()->width() / 2, 3), before) << "the band recoloured";
    // An appearance that isn't accepted must leave the current one, 2, in place.
    EXPECT_FALSE(look.SetAppearance(4));
    EXPECT_EQ(look.Appearance(), 2);
    EndWindow(window);
  }
  // The hook refers to local variables of this test, so it is removed before they go out of scope.
  platform::SetPopupMenuHook(nullptr);
  ResetColorMap();
  QuietHost host;
  SampleModel model;
  CManagerDlg window(host, model, store);
  ASSERT_TRUE(window.Create());
  // Nothing has chosen an appearance for this second window; it has to come up with the preset the
  // first one stored.
  EXPECT_EQ(window.Look().Appearance(), 2);
  EXPECT_EQ(window.Look().Logo()->BitmapId(0), 285u);
  EndWindow(window);
}

}  // namespace
