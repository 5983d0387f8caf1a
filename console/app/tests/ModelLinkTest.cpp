// The main window over the console model: the source tree shows the model's nodes, each capture
// input gets its viewer-limit block with its "Max Connections", a capture program's start shows
// the wait cursor, and a shut-down clears them.
#include <QCursor>
#include <QGuiApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "common/ViewerLimitBlock.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "platform/base/LittleEndian.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/FileMapping.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using consoletest::kRoot;

TEST(ModelLinkTest, TreesShowTheModelAndInputsGetTheirViewerLimits) {
  platform::uitest::Qt();
  platform::SetResourceProgram("tamrel");
  std::vector<std::string> boxes;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return platform::IDOK;
  });
  CRegKeyTree store;
  ASSERT_NO_FATAL_FAILURE(consoletest::OpenFreshStore(store, kRoot, "/nonexistent/tamrel"));
  store.SetDword("Manager", "HideHW", 0);
  store.SetDword("MediaSource1\\Source0", "Max Connections", 3);

  ManagerHost host;
  ModelLink link(store, "/nonexistent/tamrel", host);
  CManagerDlg window(host, link, store);
  window.SetStartInTray(true);
  ASSERT_TRUE(window.Create());

  auto* tree = window.GetDlgItemAs<QTreeWidget>(kSourceTreeId);
  ASSERT_NE(tree, nullptr);
  // The media source with its input, and the sound card the model always adds.
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  const QTreeWidgetItem* media = tree->topLevelItem(0);
  ASSERT_EQ(media->childCount(), 1);
  EXPECT_EQ(media->child(0)->text(0).toStdString(), "Desktop");

  {
    platform::FileMapping mapping;
    ASSERT_EQ(mapping.Open(ViewerLimitMappingName(12, 1), platform::ViewAccess::Read), platform::ERROR_SUCCESS);
    const platform::MappedView view = mapping.MapView(platform::ViewAccess::Read);
    ASSERT_TRUE(view.IsValid());
    EXPECT_EQ(platform::LoadU32(view.Data()), 3u);
  }
  // The module tree: the five groups, the inputs flat below theirs, empty groups said so.
  auto* modules = window.GetDlgItemAs<QTreeWidget>(kModuleTreeId);
  ASSERT_NE(modules, nullptr);
  std::vector<std::string> groups;
  for (int i = 0; i < modules->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* group = modules->topLevelItem(i);
    std::string entry = group->text(0).toStdString();
    for (int k = 0; k < group->childCount(); ++k) entry += "/" + group->child(k)->text(0).toStdString();
    groups.push_back(entry);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"Video/Desktop", "Audio/Audio", "Motion Detection (no entries)",
                                              "Scheduler (no entries)", "Recorder (no entries)"}));
  EXPECT_EQ(link.FindTreeItem(ConsoleTree::Module, link.Model().Cameras()[0]), modules->topLevelItem(0)->child(0));
  EXPECT_EQ(link.FindTreeItem(ConsoleTree::Source, link.Model().Cameras()[0]), media->child(0));

  // The wait cursor while a capture program starts, and the arrow again once the last start
  // (one may run inside another's wait) is over.
  link.SetWaitCursor(true);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  link.SetWaitCursor(true);
  link.SetWaitCursor(false);
  EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  link.SetWaitCursor(false);
  link.SetWaitCursor(false);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // The shut-down deletes the blocks and the nodes, and tells its steps in the bottom strip.
  window.Shutdown(0);
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_EQ(modules->topLevelItemCount(), 0);
  EXPECT_TRUE(link.Model().MediaSources().empty());
  const CStripElement* status = window.Look().Strip().Element(2);
  ASSERT_TRUE(status && status->m_static);
  EXPECT_EQ(status->m_static->text().toStdString(), "Stopping capture processes");
  platform::FileMapping gone;
  EXPECT_EQ(gone.Open(ViewerLimitMappingName(12, 1), platform::ViewAccess::Read), platform::ERROR_FILE_NOT_FOUND);
  window.DestroyWindow();
  platform::SetMessageBoxHook(nullptr);
}

}  // namespace

namespace {

TEST(ModelLinkTest, TheHomePageIsTheIndexOfTheLocalServer) {
  const struct {
    int port;
    bool dynIndex;
    const char* page;
    const char* address;
  } cases[] = {
      {80, false, "", "http://127.0.0.1/"},
      {80, true, "", "http://127.0.0.1/home.html"},
      {8080, true, "", "http://127.0.0.1:8080/home.html"},
      {8080, false, "cgi/nph-mlog.exe?-index", "http://127.0.0.1:8080/cgi/nph-mlog.exe?-index"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalPageAddress(c.port, c.dynIndex, "home", c.page), c.address) << c.address;
}

}  // namespace
