// The main window's sheets on a real console model: Edit of a screen input opens its Video
// Settings, whose OK reaches the node, its viewer-limit block and the registry; the Configure
// command opens the Configure sheet, whose OK is stored and applied.
#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "common/ViewerLimitBlock.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/nodes/SwitchNode.h"
#include "platform/base/LittleEndian.h"
#include "platform/kernel/FileMapping.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

const std::string kRoot = "Software\\Quorvex, Inc.\\Tamrel\\1";

// The sheet that is open now (the active modal window).
platform::PropertySheet* OpenSheet() {
  QWidget* active = QApplication::activeModalWidget();
  return active ? dynamic_cast<platform::PropertySheet*>(platform::Wnd::FromWidget(active)) : nullptr;
}

TEST(SheetsLinkTest, EditOpensVideoSettingsAndConfigureOpensTheConfigureSheet) {
  platform::uitest::Qt();
  platform::SetResourceProgram("tamrel");
  platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IDOK; });
  platform::HKEY key = nullptr;
  platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kRoot.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr);
  platform::RegCloseKey(key);
  ASSERT_TRUE(SetProductKey(kRoot.c_str()));
  CRegKeyTree store;
  ASSERT_TRUE(store.OpenRoot(kRoot.c_str(), platform::KEY_READ | platform::KEY_WRITE));
  store.SetString(nullptr, "Installed Dir", "/nonexistent/tamrel");
  store.SetDword("Manager", "Setup", 1);
  store.SetDword("Manager", "NoWarnOnline", 1);
  store.SetString("MediaSource1", "CaptureDevice", "12. Screen Capture Device");
  store.SetString("MediaSource1\\Source0", "Title", "Desktop");
  store.SetDword("MediaSource1\\Source0", "Max Connections", 3);
  store.SetString("Dynamic DNS", "Host Name", "cam");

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
    // Screen Capture (0), Performance (1).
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
    sheet->Widget()->move(120, 90);
    sheet->PressButton(platform::IDOK);
  });
  EXPECT_TRUE(link.HandleCommand(32840));
  EXPECT_TRUE(sawConfigure);
  EXPECT_EQ(store.GetStringDefault(nullptr, "AdminName", ""), "Operator");
  EXPECT_EQ(store.GetStringDefault("Manager", "DynIndex Name", ""), "cams");
  EXPECT_EQ(link.Model().Settings().dynIndexName, "cams") << "the main window's copy";

  // The system menu's Configure opens the sheet where it was last.
  QPoint where;
  platform::uitest::Later(0, [&] {
    platform::PropertySheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    where = sheet->Widget()->pos();
    sheet->PressButton(platform::IDCANCEL);
  });
  EXPECT_TRUE(link.HandleCommand(32818));
  EXPECT_EQ(where, QPoint(120, 90));

  window.Shutdown(0);
  window.DestroyWindow();
  platform::SetMessageBoxHook(nullptr);
}

}  // namespace
