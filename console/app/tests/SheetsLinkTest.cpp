// The main window's sheets on a real console model: Edit of a screen input opens its Video
// Settings, whose OK reaches the node, its viewer-limit block and the registry; the Configure
// command opens the Configure sheet, whose OK is stored and applied.
#include <filesystem>

#include <QApplication>
#include <QSlider>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/InstallationSettings.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "common/ViewerLimitBlock.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "platform/base/LittleEndian.h"
#include "platform/kernel/FileMapping.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "sourcetree/SwitchNode.h"

namespace {

using consoletest::kRoot;

// The sheet that is open now (the active modal window).
platform::PropertySheet* OpenSheet() {
  QWidget* active = QApplication::activeModalWidget();
  return active ? dynamic_cast<platform::PropertySheet*>(platform::Wnd::FromWidget(active)) : nullptr;
}

// A configured installation in the install folder with one screen source "Desktop" and the host
// name "cam"; the store is opened on it and every message box is answered with OK.
void MakeScreenInstallation(CRegKeyTree& store, const std::string& installDir) {
  platform::uitest::Qt();
  platform::SetResourceProgram("tamrel");
  platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IDOK; });
  ASSERT_NO_FATAL_FAILURE(consoletest::OpenFreshStore(store, kRoot, installDir));
  store.SetString("Dynamic DNS", "Host Name", "cam");
}

// Where the Configure sheet opens on the command; it is closed with Cancel.
QPoint ConfigureSheetCorner(ModelLink& link, platform::UINT command) {
  QPoint where;
  platform::uitest::Later(0, [&] {
    platform::PropertySheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    where = sheet->Widget()->geometry().topLeft();  // the client area's corner, frame or not
    sheet->PressButton(platform::IDCANCEL);
  });
  EXPECT_TRUE(link.HandleCommand(command));
  return where;
}

TEST(SheetsLinkTest, EditOpensVideoSettingsAndConfigureOpensTheConfigureSheet) {
  CRegKeyTree store;
  ASSERT_NO_FATAL_FAILURE(MakeScreenInstallation(store, "/nonexistent/tamrel"));
  store.SetDword("MediaSource1\\Source0", "Max Connections", 3);

  ManagerHost host;
  ModelLink link(store, "/nonexistent/tamrel", host);
  CManagerDlg window(host, link, store);
  window.SetStartInTray(true);
  ASSERT_TRUE(window.Create());
  ASSERT_FALSE(link.Model().Cameras().empty());
  auto* input = dynamic_cast<CSwitchNode*>(link.Model().Cameras()[0]);
  ASSERT_NE(input, nullptr);
  window.ShowTree(2);
  link.SelectNode(input);
  ASSERT_EQ(link.SelectedNode(), input);

  bool sawVideo = false;
  platform::uitest::Later(0, [&] {
    platform::PropertySheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    sawVideo = true;
    EXPECT_TRUE(window.ModalDialog());
    // Screen Capture (0), Performance (1): the screen source's Edit opens its capture area.
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    sheet->GetPage(1)->SetDlgItemText(1025, "7");
    sheet->PressButton(platform::IDOK);
  });
  EXPECT_TRUE(link.HandleCommand(32773));
  EXPECT_TRUE(sawVideo);
  EXPECT_FALSE(window.ModalDialog());
  EXPECT_EQ(input->m_connectionLimit, 7);
  EXPECT_EQ(store.GetDwordDefault("MediaSource1\\Source0", "Max Connections", 0), 7u);
  {
    platform::FileMapping mapping;
    ASSERT_EQ(mapping.Open(ViewerLimitMappingName(12, 1), platform::ViewAccess::Read), platform::ERROR_SUCCESS);
    const platform::MappedView view = mapping.MapView(platform::ViewAccess::Read);
    ASSERT_TRUE(view.IsValid());
    EXPECT_EQ(platform::LoadU32(view.Data()), 7u) << "the viewer-limit block follows";
  }

  bool sawConfigure = false;
  platform::uitest::Later(0, [&] {
    platform::PropertySheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    sawConfigure = true;
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    sheet->GetPage(0)->SetDlgItemText(1051, "Operator");
    ASSERT_TRUE(sheet->SetActivePage(2));
    sheet->GetPage(2)->SetDlgItemText(1046, "cams");
    sheet->Widget()->setGeometry(QRect(QPoint(120, 90), sheet->Widget()->size()));
    sheet->PressButton(platform::IDOK);
  });
  EXPECT_TRUE(link.HandleCommand(32840));
  EXPECT_TRUE(sawConfigure);
  EXPECT_EQ(store.GetStringDefault(nullptr, "AdminName", ""), "Operator");
  EXPECT_EQ(store.GetStringDefault("Manager", "DynIndex Name", ""), "cams");
  EXPECT_EQ(link.Model().Settings().dynIndexName, "cams") << "the main window's copy";

  // The system menu's Configure opens the sheet where it was last.
  EXPECT_EQ(ConfigureSheetCorner(link, 32818), QPoint(120, 90));

  window.Shutdown(0);
  window.DestroyWindow();
  // The shut-down keeps the corner in the window record, and the next run opens the sheet there.
  std::uint8_t bytes[kWindowRecordSize];
  platform::DWORD size = 0;
  ASSERT_EQ(store.GetBinary("Manager", "Position", bytes, sizeof bytes, nullptr, 0, &size), platform::ERROR_SUCCESS);
  const WindowRecord record = WindowRecord::Decode(bytes, size);
  EXPECT_EQ(record.field[9], 120);
  EXPECT_EQ(record.field[10], 90);
  {
    ModelLink nextLink(store, "/nonexistent/tamrel", host);
    CManagerDlg next(host, nextLink, store);
    next.SetStartInTray(true);
    ASSERT_TRUE(next.Create());
    EXPECT_EQ(ConfigureSheetCorner(nextLink, 32818), QPoint(120, 90));
    next.Shutdown(0);
    next.DestroyWindow();
  }
  platform::SetMessageBoxHook(nullptr);
}

// The OK of each sheet rewrites what the web pages read: the Configure sheet's the applet's host
// properties, the dynamic index under its new name and the audio-only page that links back to it;
// the Video Settings sheet's the input's display name.
TEST(SheetsLinkTest, OkRewritesThePagesAndNames) {
  namespace fs = std::filesystem;
  using tamrel::testing::ReadFile;
  const fs::path install = tamrel::testing::InstallDir();
  fs::create_directories(install / "programs");
  const fs::path shipped = tamrel::testing::SourceDir() / "install";
  fs::copy(shipped / "programs" / "templates", install / "programs" / "templates", fs::copy_options::recursive);
  fs::copy(shipped / "webcast", install / "webcast", fs::copy_options::recursive);
  CRegKeyTree store;
  ASSERT_NO_FATAL_FAILURE(MakeScreenInstallation(store, install.string()));

  ManagerHost host;
  ModelLink link(store, install.string(), host);
  CManagerDlg window(host, link, store);
  window.SetStartInTray(true);
  ASSERT_TRUE(window.Create());
  ASSERT_FALSE(link.Model().Cameras().empty());
  CSourceNode* input = link.Model().Cameras()[0];
  // What the start-up wrote goes: what is found afterwards is the OK's.
  const fs::path properties = install / "webcast" / "locales" / "host.properties";
  const fs::path audioOnly = install / "webcast" / "dynamicindex" / "aonly.html";
  fs::remove(properties);
  fs::remove(audioOnly);
  // A host name that changed meanwhile (another program registered it) is the pages' tag.
  store.SetString("Dynamic DNS", "Host Name", "my-cam");

  const auto configure = [&](const char* name, bool showAdmin, const char* page) {
    bool saw = false;
    platform::uitest::Later(0, [&] {
      platform::PropertySheet* sheet = OpenSheet();
      ASSERT_NE(sheet, nullptr);
      saw = true;
      sheet->GetPage(0)->SetDlgItemText(1051, name);
      sheet->GetPage(0)->CheckDlgButton(1146, showAdmin ? platform::BST_CHECKED : platform::BST_UNCHECKED);
      ASSERT_TRUE(sheet->SetActivePage(2));
      sheet->GetPage(2)->SetDlgItemText(1046, page);
      sheet->PressButton(platform::IDOK);
    });
    EXPECT_TRUE(link.HandleCommand(32840));
    EXPECT_TRUE(saw);
  };
  configure("Operator", true, "cams");
  ASSERT_TRUE(fs::exists(properties));
  EXPECT_NE(ReadFile(properties).find("Admin.name = Operator\n"), std::string::npos) << ReadFile(properties);
  EXPECT_TRUE(fs::exists(install / "webcast" / "cams.html"));
  ASSERT_TRUE(fs::exists(audioOnly));
  EXPECT_NE(ReadFile(audioOnly).find("../cams.html"), std::string::npos) << "the audio-only page links the new index";
  EXPECT_EQ(link.Model().PageTag(), "my_cam");

  // Hidden administrator information leaves the applet without the name.
  configure("Operator", false, "cams");
  EXPECT_TRUE(link.Model().Settings().hideAdminInfo);
  const std::string hidden = ReadFile(properties);
  EXPECT_NE(hidden.find("Host.version = "), std::string::npos) << hidden;
  EXPECT_EQ(hidden.find("Admin.name"), std::string::npos) << hidden;

  // The Video Settings OK writes the input's display name again.
  link.Model().ClearSourceNames();
  window.ShowTree(2);
  link.SelectNode(input);
  platform::uitest::Later(0, [&] {
    platform::PropertySheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->PressButton(platform::IDOK);
  });
  EXPECT_TRUE(link.HandleCommand(32773));
  EXPECT_EQ(store.GetStringDefault("SourceNames", "12.0.320.240", ""), "Desktop");
  EXPECT_EQ(store.GetStringDefault("SourceNames", "reg.12.0", ""), input->GetRegistryPath());

  window.Shutdown(0);
  window.DestroyWindow();
  platform::SetMessageBoxHook(nullptr);
}

// The installation's bandwidth ceiling is the Web Services slider's end, and the viewers' budget
// starts from the installation's starting budget until the operator stores one, held to the
// ceiling; the Video Settings of a source without a frame rate of its own offer the rate the
// ceiling pays for.
TEST(SheetsLinkTest, TheWebServicesSliderRunsToTheInstallationsCeiling) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* file;  // programs/installation.ini; none: no file
    long stored;       // "Used Bandwidth"; -1: none
    int ceiling;
    int budget;
    int frameRate;
  };
  const Case cases[] = {
      {"no installation file", nullptr, -1, 128, 128, 2},
      {"a gigabit link", "[Webcast]\nBandwidth Ceiling=1000000\nStarting Bandwidth=1000000\n", -1, 1000000, 1000000, 30},
      {"a lower starting budget", "[Webcast]\nBandwidth Ceiling=1000000\nStarting Bandwidth=2000\n", -1, 1000000, 2000, 30},
      {"a stored budget wins", "[Webcast]\nBandwidth Ceiling=1000000\nStarting Bandwidth=2000\n", 300, 1000000, 300, 30},
      {"a stored budget above the ceiling", "[Webcast]\nBandwidth Ceiling=384\n", 9000, 384, 384, 5},
      {"a corrupt ceiling", "[Webcast]\nBandwidth Ceiling=lots\nStarting Bandwidth=5000\n", -1, 128, 128, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path install = tamrel::testing::MakeTempDir("ceiling");
    fs::create_directories(install / "programs");
    if (c.file) tamrel::testing::WriteFile(install / "programs" / "installation.ini", c.file);
    CRegKeyTree store;
    ASSERT_NO_FATAL_FAILURE(MakeScreenInstallation(store, install.string()));
    if (c.stored >= 0) store.SetDword("Webcast", "Used Bandwidth", static_cast<platform::DWORD>(c.stored));

    ManagerHost host;
    ModelLink link(store, install.string(), host);
    CManagerDlg window(host, link, store);
    window.SetStartInTray(true);
    ASSERT_TRUE(window.Create());
    bool saw = false;
    platform::uitest::Later(0, [&] {
      platform::PropertySheet* sheet = OpenSheet();
      ASSERT_NE(sheet, nullptr);
      ASSERT_TRUE(sheet->SetActivePage(1));
      platform::PropertyPage* page = sheet->GetPage(1);
      auto* slider = page->GetDlgItemAs<QSlider>(1180);
      ASSERT_NE(slider, nullptr);
      saw = true;
      EXPECT_EQ(slider->minimum(), 0);
      EXPECT_EQ(slider->maximum(), c.ceiling);
      EXPECT_EQ(slider->singleStep(), 32);
      EXPECT_EQ(slider->pageStep(), 256);
      EXPECT_EQ(slider->value(), c.budget);
      EXPECT_EQ(page->GetDlgItemText(1181), std::to_string(c.ceiling) + " kbps");
      EXPECT_EQ(page->GetDlgItemText(1182), "Current setting: " + std::to_string(c.budget) + " kbps");
      // The slider moves over its whole range, a page at a time from its end.
      slider->setValue(c.ceiling);
      slider->triggerAction(QAbstractSlider::SliderPageStepSub);
      EXPECT_EQ(page->GetDlgItemText(1182), "Current setting: " + std::to_string(std::max(c.ceiling - 256, 0)) + " kbps");
      sheet->PressButton(platform::IDCANCEL);
    });
    EXPECT_TRUE(link.HandleCommand(32840));
    EXPECT_TRUE(saw);

    CSourceNode* input = link.Model().Cameras().at(0);
    window.ShowTree(2);
    link.SelectNode(input);
    saw = false;
    platform::uitest::Later(0, [&] {
      platform::PropertySheet* sheet = OpenSheet();
      ASSERT_NE(sheet, nullptr);
      saw = true;
      EXPECT_EQ(sheet->GetPage(1)->GetDlgItemText(1026), std::to_string(c.frameRate));
      sheet->PressButton(platform::IDCANCEL);
    });
    EXPECT_TRUE(link.HandleCommand(32773));
    EXPECT_TRUE(saw);
    window.DestroyWindow();
  }
  platform::SetMessageBoxHook(nullptr);
}

}  // namespace
