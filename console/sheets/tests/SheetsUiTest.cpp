// Both sheets run modally (offscreen): every page is shown, values typed into a page reach the
// registry on OK, and an out-of-range value keeps the sheet open. With $TAMREL_SHOTS_DIR set,
// every page is saved there as a PNG.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "common/RegKeyTree.h"
#include "console/sheets/SettingsDlg.h"
#include "console/sheets/VideoSettingsDlg.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// The registry path that OpenStore creates and opens under HKEY_LOCAL_MACHINE. Key names used in
// the tests, such as MediaSource1\Source0, are relative to it.
const std::string kRoot = "Software\\Quorvex, Inc.\\Tamrel\\1";

// The key is created first and its handle closed at once, so that OpenRoot finds a key to open.
// Nothing is deleted here, so a test sets the values it depends on. A failed assertion leaves this
// helper only: the calling test is marked failed but runs on.
void OpenStore(CRegKeyTree& store) {
  platform::HKEY key = nullptr;
  platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kRoot.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr);
  platform::RegCloseKey(key);
  ASSERT_TRUE(store.OpenRoot(kRoot.c_str(), platform::KEY_READ | platform::KEY_WRITE));
}

// Shows every page of the sheet and saves it when screenshots are asked for.
void ShowEveryPage(platform::PropertySheet& sheet, const std::string& prefix) {
  // A null result means no screenshots, but the pages are still activated one by one, so a page
  // that cannot be shown fails the test either way.
  const char* dir = std::getenv("TAMREL_SHOTS_DIR");
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    ASSERT_TRUE(sheet.SetActivePage(i));
    if (dir) {
      // QPixmap::save does not create directories, so the target must exist first; an existing one
      // is no error.
      std::filesystem::create_directories(dir);
      // The page index ends the file name: prefix "video-screen" and page 0 give
      // video-screen-0.png.
      sheet.Widget()->grab().save(QString::fromStdString(std::string(dir) + "/" + prefix + "-" + std::to_string(i) + ".png"));
    }
  }
}

// Puts text into an edit without sending a focus event. A test of what happens on leaving a field
// has to send that event itself.
void SetEdit(platform::PropertyPage* page, int id, const std::string& text) {
  ASSERT_NE(page, nullptr);
  page->SetDlgItemText(id, text);
}

// A screen source's sheet as the tests open it: the store open with media source 1 on the
// screen, and every message box answered OK and kept.
struct ScreenSheetSetup {
  // The hook goes in before the store is opened and before a test builds a sheet. It holds a
  // pointer to this object, so the object must stay where it was built for as long as the hook is
  // set.
  ScreenSheetSetup() {
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return platform::IDOK;
    });
    OpenStore(store);
    // The leading 12 is the same device number that the tests pass in their VideoSource.
    store.SetString("MediaSource1", "CaptureDevice", "12. Screen Capture Device");
  }
  // The destructor body runs before the members are destroyed, so the hook is gone before the
  // vector it appends to.
  ~ScreenSheetSetup() { platform::SetMessageBoxHook(nullptr); }
  // Texts of the message boxes in the order they came up. They add up over several sheets, so
  // tests that loop over cases clear them before each run.
  std::vector<std::string> boxes;
  CRegKeyTree store;
  const std::string node = "MediaSource1\\Source0";
};

TEST(SheetsUiTest, VideoSettingsOfAScreenSourceWriteOnOk) {
  ScreenSheetSetup setup;
  std::vector<std::string>& boxes = setup.boxes;
  CRegKeyTree& store = setup.store;
  const std::string& node = setup.node;
  // A starting value that differs from the expected 100, so the check at the end passes only if OK
  // wrote the new period.
  store.SetDword(node.c_str(), "Period", 500);
  // The last member is the capture window's handle; 0 means that there is no window to tell about
  // changes.
  VideoSource source{node, 12, 1, true, 0};
  CVideoSettingsDlg dlg(nullptr, store, source, "Desktop", 128, true, 1, "MediaSource1", 0);
  // Shows that the steps below ran to their end. An assertion that fails inside the lambda leaves
  // only the lambda, and Run's result alone would not tell how far it got.
  bool checked = false;
  // Run blocks until the sheet closes, so the steps are queued before it and carried out while the
  // sheet is open.
  platform::uitest::Later(0, [&] {
    ShowEveryPage(dlg, "video-screen");
    // Screen Capture (0), Performance (1), Advanced (2).
    SetEdit(dlg.GetPage(1), 1026, "31");
    dlg.PressButton(platform::IDOK);
    EXPECT_EQ(boxes.size(), 1u) << "frame rate 31 is refused";
    EXPECT_EQ(dlg.GetActiveIndex(), 1);
    // The refused 31 must be replaced, or the next OK would be refused as well. The other values
    // are on pages 0 and 2, so one OK has to collect all three pages.
    SetEdit(dlg.GetPage(1), 1026, "10");
    SetEdit(dlg.GetPage(0), 1014, "640");
    SetEdit(dlg.GetPage(0), 1015, "480");
    SetEdit(dlg.GetPage(2), 1031, "40");
    checked = true;
    dlg.PressButton(platform::IDOK);
  });
  EXPECT_EQ(dlg.Run(), platform::IDOK);
  ASSERT_TRUE(checked);
  // 10 frames a second is a period of 1000 / 10 = 100 ms.
  EXPECT_EQ(store.GetDwordDefault(node.c_str(), "Period", 0), 100u);
  // Only width and height were typed. The position, the output size and the last number stay as
  // the sheet loaded them.
  EXPECT_EQ(store.GetStringDefault(node.c_str(), "Window", ""), "0 0 640 480 320 240 0");
  // The switching delay is looked up in the sheet's values, not in the registry.
  EXPECT_EQ(dlg.Values().switchingDelay, 40);
}

// The screen's size binds only the capture area, which ends at the screen's edge; the output is
// scaled from it and may be larger than the screen, up to 4000 x 3000.
TEST(SheetsUiTest, OnlyTheCaptureAreaIsBoundByTheScreen) {
  ScreenSheetSetup setup;
  std::vector<std::string>& boxes = setup.boxes;
  CRegKeyTree& store = setup.store;
  const std::string& node = setup.node;
  // The limits are taken from the actual screen, so the cases hold for other screen sizes too.
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  const std::string screenWidth = std::to_string(desktop.width()), screenHeight = std::to_string(desktop.height());
  const std::string wider = std::to_string(desktop.width() + 1);
  // On an 800 x 600 screen these are 720 and 540, which leaves 80 columns and 60 rows up to the
  // edge. The literal 80 and 60 in the cases below depend on these two offsets.
  const std::string nearRight = std::to_string(desktop.width() - 80), nearBottom = std::to_string(desktop.height() - 60);
  // The first six strings are typed into the edits 1082, 1083, 1014, 1015, 1016 and 1017 in this
  // order, and are also the first six numbers of the stored text.
  struct Case {
    std::string left, top, width, height, outputWidth, outputHeight;
    std::string refusal;  // empty: stored
  } cases[] = {
      {"0", "0", "320", "240", "1600", "1200", ""},
      {"0", "0", screenWidth, screenHeight, "4000", "3000", ""},
      {"0", "0", "320", "240", "1", "1", ""},
      {"0", "0", "320", "240", "4001", "240", "Please enter an integer between 1 and 4000."},
      {"0", "0", "320", "240", "320", "3001", "Please enter an integer between 1 and 3000."},
      {"0", "0", "320", "240", "0", "240", "Please enter an integer between 1 and 4000."},
      {"0", "0", wider, "240", "320", "240", "Please enter an integer between 1 and " + screenWidth + "."},
      // An area that starts on the screen ends at its edge.
      {nearRight, "0", "80", "240", "320", "240", ""},
      {nearRight, "0", screenWidth, "240", "320", "240", "Please enter an integer between 1 and 80."},
      {"0", nearBottom, "320", "60", "320", "240", ""},
      {"0", nearBottom, "320", screenHeight, "320", "240", "Please enter an integer between 1 and 60."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left + "," + c.top + " " + c.width + "x" + c.height + " to " + c.outputWidth + "x" + c.outputHeight);
    // Each case starts from the same text. A stored case cannot leak into the next one, and a
    // refused case can be checked for having changed nothing.
    store.SetString(node.c_str(), "Window", "0 0 320 240 320 240 0");
    boxes.clear();
    VideoSource source{node, 12, 1, true, 0};
    CVideoSettingsDlg dlg(nullptr, store, source, "Desktop", 128, true, 1, "MediaSource1", 0);
    platform::uitest::Later(0, [&] {
      SetEdit(dlg.GetPage(0), 1082, c.left);
      SetEdit(dlg.GetPage(0), 1083, c.top);
      SetEdit(dlg.GetPage(0), 1014, c.width);
      SetEdit(dlg.GetPage(0), 1015, c.height);
      SetEdit(dlg.GetPage(0), 1016, c.outputWidth);
      SetEdit(dlg.GetPage(0), 1017, c.outputHeight);
      dlg.PressButton(platform::IDOK);
      // After a refusal the sheet is still open, so Cancel is needed to make Run return. An
      // accepted OK has already ended it.
      if (!c.refusal.empty()) {
        EXPECT_EQ(dlg.GetActiveIndex(), 0) << "the sheet stays on the page";
        dlg.PressButton(platform::IDCANCEL);
      }
    });
    const platform::INT_PTR result = dlg.Run();
    if (c.refusal.empty()) {
      EXPECT_EQ(result, platform::IDOK);
      EXPECT_TRUE(boxes.empty()) << boxes.front();
      // The closing 0 comes from the starting text, since no check box is touched.
      EXPECT_EQ(store.GetStringDefault(node.c_str(), "Window", ""),
                c.left + " " + c.top + " " + c.width + " " + c.height + " " + c.outputWidth + " " + c.outputHeight + " 0");
    } else {
      EXPECT_EQ(result, platform::IDCANCEL);
      // Must stop the test on failure, because the next line reads the first element.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], c.refusal);
      EXPECT_EQ(store.GetStringDefault(node.c_str(), "Window", ""), "0 0 320 240 320 240 0");
    }
  }
}

// Leaving the Width or Height field cuts a value larger than the screen to the screen's; one
// that fits, and the output size, stay as typed.
TEST(SheetsUiTest, LeavingWidthOrHeightCutsItToTheScreen) {
  ScreenSheetSetup setup;
  setup.store.SetString(setup.node.c_str(), "Window", "0 0 320 240 320 240 0");
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  // The last member is the text expected after the field is left: on an 800 x 600 screen 5000
  // becomes 800 in 1014 and 3000 becomes 600 in 1015.
  struct Case {
    int id;
    std::string typed, left;
  } cases[] = {
      {1014, "5000", std::to_string(desktop.width())}, {1015, "3000", std::to_string(desktop.height())},
      {1014, "200", "200"},                            {1015, "100", "100"},
      {1016, "4000", "4000"},
  };
  VideoSource source{setup.node, 12, 1, true, 0};
  CVideoSettingsDlg dlg(nullptr, setup.store, source, "Desktop", 128, true, 1, "MediaSource1", 0);
  bool checked = false;
  platform::uitest::Later(0, [&] {
    platform::PropertyPage* page = dlg.GetPage(0);
    ASSERT_NE(page, nullptr);
    // All cases share one sheet, and a later case overwrites the field an earlier one cut.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.id) + " " + c.typed);
      page->SetDlgItemText(c.id, c.typed);
      // The event is sent straight to the edit, so the test does not depend on which widget holds
      // the focus. sendEvent returns after the event is handled, so the text can be read on the
      // next line.
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QCoreApplication::sendEvent(page->GetDlgItem(c.id), &out);
      EXPECT_EQ(page->GetDlgItemText(c.id), c.left);
    }
    checked = true;
    dlg.PressButton(platform::IDCANCEL);
  });
  dlg.Run();
  EXPECT_TRUE(checked);
  // Cutting a value is silent, unlike a refusal on OK.
  EXPECT_TRUE(setup.boxes.empty());
}

// Every number edit of the Video Settings sheet refuses letters and numbers out of its range
// with the standard message, keeps the sheet on its page and stores nothing. (The Configure
// sheet has no number edits: its bandwidth is a slider.)
TEST(SheetsUiTest, EveryNumberFieldSaysWhyItRefusesAValue) {
  ScreenSheetSetup setup;
  std::vector<std::string>& boxes = setup.boxes;
  CRegKeyTree& store = setup.store;
  const std::string& node = setup.node;
  // Known values in two places, compared after each refused OK to show that nothing was stored.
  store.SetString(node.c_str(), "Window", "0 0 320 240 320 240 0");
  store.SetDword(node.c_str(), "Max Viewing Time", 30);
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  // QRect::right() is the last column inside the rectangle, one less than left plus width. With
  // 800 x 600 at the origin, a position runs from 0 to 799 and a size from 1 to 800, so typing 800
  // as the left edge is just out of range.
  const std::string width = std::to_string(desktop.right() + 1), height = std::to_string(desktop.bottom() + 1);
  const std::string lastX = std::to_string(desktop.right()), lastY = std::to_string(desktop.bottom());
  const auto between = [](const std::string& min, const std::string& max) {
    return "Please enter an integer between " + min + " and " + max + ".";
  };
  // Screen Capture (0), Performance (1), Advanced (2, a switched source).
  struct Case {
    int page, id;
    std::string typed, refusal;
  } cases[] = {
      {0, 1082, "left", between("0", lastX)},   {0, 1083, "-1", between("0", lastY)},
      {0, 1082, width, between("0", lastX)},    {0, 1083, height, between("0", lastY)},
      {0, 1014, "wide", between("1", width)},   {0, 1015, "0", between("1", height)},
      {0, 1016, "x", between("1", "4000")},     {0, 1017, "3001", between("1", "3000")},
      {1, 1023, "best", between("0", "100")},   {1, 1023, "101", between("0", "100")},
      {1, 1024, "soon", between("0", "65535")}, {1, 1024, "-5", between("0", "65535")},
      {1, 1025, "many", between("1", "65535")}, {1, 1025, "0", between("1", "65535")},
      {1, 1026, "fast", between("1", "30")},    {1, 1026, "31", between("1", "30")},
      {2, 1031, "later", between("0", "10000")}, {2, 1031, "-40", between("0", "10000")},
      {2, 1032, "few", between("0", "100")},    {2, 1032, "101", between("0", "100")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " \"" + c.typed + "\"");
    boxes.clear();
    VideoSource source{node, 12, 1, true, 0};
    CVideoSettingsDlg dlg(nullptr, store, source, "Desktop", 128, true, 1, "MediaSource1", 0);
    // Starts at a value that is no page index, so the check after Run fails if the steps were not
    // carried out.
    int pageShown = -1;
    platform::uitest::Later(0, [&] {
      ASSERT_TRUE(dlg.SetActivePage(c.page));
      SetEdit(dlg.GetPage(c.page), c.id, c.typed);
      dlg.PressButton(platform::IDOK);
      // Taken between OK and Cancel, while the sheet is still open after the refusal.
      pageShown = dlg.GetActiveIndex();
      dlg.PressButton(platform::IDCANCEL);
    });
    // Cancel is pressed after OK, so IDCANCEL as the result means that OK did not end the sheet.
    EXPECT_EQ(dlg.Run(), platform::IDCANCEL) << "the value was taken";
    EXPECT_EQ(pageShown, c.page) << "the sheet stays on the page";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.refusal);
    EXPECT_EQ(store.GetStringDefault(node.c_str(), "Window", ""), "0 0 320 240 320 240 0");
    EXPECT_EQ(store.GetDwordDefault(node.c_str(), "Max Viewing Time", 0), 30u);
  }
}

// The mouse on the Screen Capture page: the left button in the page, the right one at a corner,
// over to the other corner, the right one up; the four fields follow, the output follows them
// as its check boxes say once the area is taken, and Escape puts everything back.
TEST(SheetsUiTest, TheAreaDrawnWithTheMouseReachesTheFields) {
  ScreenSheetSetup setup;
  CRegKeyTree& store = setup.store;
  const std::string& node = setup.node;
  // The offscreen screen is 800 x 600.
  struct Case {
    std::string name, window;
    bool fixedAspect, escape;
    std::string stored;
  } cases[] = {
      {"plain", "0 0 640 480 640 480 0", false, false, "300 200 200 100 640 480 0"},
      {"output captured", "0 0 640 480 640 480 1", false, false, "300 200 200 100 200 100 1"},
      {"fixed aspect", "0 0 640 480 640 480 0", true, false, "300 200 200 100 640 320 0"},
      {"given up", "0 0 640 480 640 480 0", true, true, "0 0 640 480 640 480 0"},
      {"given up, output captured", "0 0 640 480 640 480 1", false, true, "0 0 640 480 640 480 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.SetString(node.c_str(), "Window", c.window.c_str());
    VideoSource source{node, 12, 1, true, 0};
    CVideoSettingsDlg dlg(nullptr, store, source, "Desktop", 128, true, 1, "MediaSource1", 0);
    platform::uitest::Later(0, [&] {
      platform::PropertyPage* page = dlg.GetPage(0);
      ASSERT_NE(page, nullptr);
      if (c.fixedAspect) page->CheckDlgButton(1086, platform::BST_CHECKED);
      QWidget* widget = page->Widget();
      // Takes screen coordinates and works out the widget's own. sendEvent does not look at the
      // mouse grab, so the grabbing widget is picked here, as it would receive real events during
      // a drag.
      const auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint global) {
        QMouseEvent event(type, widget->mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(QWidget::mouseGrabber() ? QWidget::mouseGrabber() : widget, &event);
      };
      const QPoint inPage = widget->mapToGlobal(QPoint(10, 10));
      mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, inPage);
      mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton, {500, 300});
      // Both points lie above and to the left of the starting corner, so the area's origin must
      // come from the moving corner. The point halfway checks that the last position counts.
      for (QPoint at : {QPoint(400, 250), QPoint(300, 200)}) {
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, at);
      }
      // Read before the right button is released. The output fields are left out because they
      // change only once the area is taken.
      EXPECT_EQ(page->GetDlgItemText(1082) + " " + page->GetDlgItemText(1083) + " " + page->GetDlgItemText(1014) + " " +
                    page->GetDlgItemText(1015),
                "300 200 200 100")
          << "the fields follow the drag";
      if (c.escape) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &escape);
      }
      // Sent after Escape too, since the buttons are still down then, and must not bring the area
      // back. The held buttons are those left after the release: the left one here, none in the
      // next call.
      mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton, {300, 200});
      mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {300, 200});
      EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the mouse is released";
      dlg.PressButton(platform::IDOK);
      // If OK was refused, Cancel closes the sheet so that Run returns and the checks below can
      // fail.
      if (dlg.Widget()->isVisible()) dlg.PressButton(platform::IDCANCEL);
    });
    setup.boxes.clear();
    EXPECT_EQ(dlg.Run(), platform::IDOK) << "Escape ended the sheet";
    EXPECT_TRUE(setup.boxes.empty()) << setup.boxes.front();
    // OK is pressed in the Escape cases as well, so the old text here shows that the fields
    // themselves were put back.
    EXPECT_EQ(store.GetStringDefault(node.c_str(), "Window", ""), c.stored);
  }
}

// Runs two sheets on one store. The Video Settings sheet writes the registry on OK, while the
// Configure sheet's values get there through ApplySettings after it has closed.
TEST(SheetsUiTest, VideoSettingsOfACameraAndTheConfigureSheet) {
  platform::uitest::Qt();
  platform::SetResourceProgram("tamrel");
  platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IDOK; });
  CRegKeyTree store;
  OpenStore(store);
  store.SetString("MediaSource2", "CaptureDevice", "21. DirectShow Device: Cam");
  VideoSource source{"MediaSource2\\Source0", 21, 1, false, 0};
  // Gives the source's key a value, so that it exists when the sheet loads. No period is set, so
  // the frame rate comes from the 128 kbps passed to the sheet.
  store.SetDword(source.nodeKey.c_str(), "Max Connections", 4);
  {
    CVideoSettingsDlg dlg(nullptr, store, source, "Cam", 128, false, 0, "MediaSource2", 0);
    platform::uitest::Later(0, [&] {
      ShowEveryPage(dlg, "video-camera");
      // rfind with position 0 tests for a prefix, so more text may follow the device name.
      EXPECT_EQ(dlg.GetPage(1)->GetDlgItemText(1081).rfind("Cam (DirectShow Device)", 0), 0u);
      dlg.PressButton(platform::IDOK);
    });
    EXPECT_EQ(dlg.Run(), platform::IDOK);
    EXPECT_EQ(store.GetDwordDefault(source.nodeKey.c_str(), "Period", 0), 500u) << "2 frames a second at 128 kbps";
  }

  // Points the user configuration at a temporary directory before the sheet opens, so the
  // autostart file lands there and not in the real configuration.
  const auto config = tamrel::testing::MakeTempDir("xdg");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  SettingsContext context;
  context.settings = &store;
  context.installDir = tamrel::testing::InstallDir().string();
  context.bandwidthBudget = 100;
  CSettingsDlg dlg(nullptr, context, 0);
  platform::uitest::Later(0, [&] {
    ShowEveryPage(dlg, "configure");
    auto* general = dlg.GetPage(0);
    EXPECT_EQ(general->IsDlgButtonChecked(1088), platform::BST_UNCHECKED);
    EXPECT_EQ(dlg.GetPage(1)->IsDlgButtonChecked(1027), platform::BST_CHECKED) << "an absent Use TWS shows on";
    // The log-on entry acts at once.
    general->CheckDlgButton(1088, platform::BST_CHECKED);
    // CheckDlgButton changes only the state of the box. The click notice is sent by hand, with the
    // control id in the low word and BN_CLICKED in the high word, so that the page acts on it.
    general->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(1088, platform::BN_CLICKED), 0);
    SetEdit(general, 1051, "Operator");
    dlg.PressButton(platform::IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDOK);
  SettingsApplyHost host;
  ApplySettings(store, dlg.Values(), dlg.Context(), host);
  EXPECT_EQ(store.GetStringDefault(nullptr, "AdminName", ""), "Operator");
  // The default of 7 is neither 0 nor 1, so a missing value cannot pass for a stored 1.
  EXPECT_EQ(store.GetDwordDefault(nullptr, "Use TWS", 7), 1u);
  EXPECT_EQ(store.GetDwordDefault(nullptr, "Use Mirror", 7), 1u);
  EXPECT_TRUE(std::filesystem::exists(config / "autostart/Tamrel.desktop"));
  // The hook outlives the test unless it is removed, and later tests would have their boxes
  // answered by it.
  platform::SetMessageBoxHook(nullptr);
}

}  // namespace
