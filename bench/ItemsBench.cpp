// The main window's trees at work, each against its peer in the same run:
//   StatusTick/window   one 500 ms animation tick of the main window on a tree of about 500
//                       nodes with status flags set: every node's shown flag moves on, every
//                       item's picture is checked (set only when it changes), the tray icon,
//                       window icon and webcast panel follow
//   StatusTick/peer     a plain walk over the same tree items reading each item's picture
//   ItemMenu/build      a video input's context menu made ready to open: the popup of its type
//                       from the menu resource, enabled, greyed and checked for the node
//   ItemMenu/peer       Qt building an empty menu of the same number of entries
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include <QMenu>
#include <QTreeWidget>

#include "BenchQt.h"
#include "BenchRuntime.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"

namespace {

const std::string kProduct = std::string(kProductBaseKey) + "\\1";
constexpr int kMediaSources = 50;  // 9 inputs each: about 500 nodes with the sound card
constexpr int kVideoPopupEntries = 13;

// One window on an offscreen application, its tree built from a store of the bench's own.
struct Console {
  Console() {
    ::setenv("TAMREL_REGISTRY", (bench::UseRuntimeFolder() + "/registry.db").c_str(), 1);
    StartOffscreenApplication("tamrel");
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IDOK; });
    platform::SetPopupMenuHook([](const platform::Menu&, platform::UINT, int, int) { return 0u; });
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, kProduct.c_str());
    platform::HKEY key = nullptr;
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kProduct.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr);
    platform::RegCloseKey(key);
    SetProductKey(kProduct.c_str());
    store.OpenRoot(kProduct.c_str(), platform::KEY_READ | platform::KEY_WRITE);
    store.SetString(nullptr, "Installed Dir", bench::UseRuntimeFolder().c_str());
    store.SetDword("Manager", "Setup", 1);
    store.SetDword("Manager", "NoWarnOnline", 1);
    store.SetDword("Manager", "HideHW", 0);
    store.SetDword("Manager", "Display", 2);
    for (int m = 0; m < kMediaSources; ++m) {
      const std::string media = "MediaSource" + std::to_string(m + 1);
      store.SetString(media.c_str(), "CaptureDevice", (std::to_string(21 + m) + ". DirectShow Device:Cam").c_str());
      for (int k = 0; k < 9; ++k) {
        store.SetString((media + "\\Source" + std::to_string(k)).c_str(), "Title", ("Input " + std::to_string(k)).c_str());
      }
    }
    link = std::make_unique<ModelLink>(store, bench::UseRuntimeFolder(), host);
    window = std::make_unique<CManagerDlg>(host, *link, store);
    window->Create();
    // Viewers on every third input, motion on every fifth, capture on the rest of the even ones.
    int n = 0;
    for (CSourceNode* camera : link->Model().Cameras()) {
      ++n;
      camera->SetStatusFlags(n % 3 == 0 ? kStatusViewed : n % 5 == 0 ? kStatusMotion : n % 2 == 0 ? kStatusCapturing : 0);
    }
    tree = window->GetDlgItemAs<QTreeWidget>(kSourceTreeId);
    // Half of the media sources collapsed, so that their pictures blink.
    for (int i = 0; i < tree->topLevelItemCount(); i += 2) tree->topLevelItem(i)->setExpanded(false);
  }

  ManagerHost host;
  CRegKeyTree store;
  std::unique_ptr<ModelLink> link;
  std::unique_ptr<CManagerDlg> window;
  QTreeWidget* tree = nullptr;
};

Console& TheConsole() {
  static Console* console = new Console;
  return *console;
}

int Walk(const QTreeWidgetItem* item) {
  int sum = item->data(0, Qt::UserRole + 1).toInt();
  for (int i = 0; i < item->childCount(); ++i) sum += Walk(item->child(i));
  return sum;
}

void BM_StatusTick(benchmark::State& state) {
  Console& console = TheConsole();
  for (auto _ : state) console.link->RefreshStatus(false);
  state.counters["nodes"] = static_cast<double>(console.link->Model().Cameras().size() + kMediaSources + 2);
}
BENCHMARK(BM_StatusTick)->Name("StatusTick/window");

void BM_StatusTickPeer(benchmark::State& state) {
  Console& console = TheConsole();
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < console.tree->topLevelItemCount(); ++i) sum += Walk(console.tree->topLevelItem(i));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_StatusTickPeer)->Name("StatusTick/peer");

void BM_ItemMenu(benchmark::State& state) {
  Console& console = TheConsole();
  QTreeWidgetItem* input = console.tree->topLevelItem(1)->child(0);
  const QPoint at = console.tree->visualItemRect(input).center();
  for (auto _ : state) console.link->ShowItemMenu(console.tree, at);
}
BENCHMARK(BM_ItemMenu)->Name("ItemMenu/build");

void BM_ItemMenuPeer(benchmark::State& state) {
  TheConsole();
  for (auto _ : state) {
    QMenu menu;
    for (int i = 0; i < kVideoPopupEntries; ++i) menu.addAction(QString());
    benchmark::DoNotOptimize(menu.actions().size());
  }
}
BENCHMARK(BM_ItemMenuPeer)->Name("ItemMenu/peer");

}  // namespace
