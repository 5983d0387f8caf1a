// The console model's hot paths, each against its peer in the same run:
//   ViewerMessage/model   ADDUSER and DELUSER in turn, sent to the main window of a tree of
//                         about 100 nodes on another thread; each handled in full (the viewer
//                         list, the self-posted SET_STATUS with its lookup, flags and images)
//   ViewerMessage/peer    a bare SendMessage round trip to a window of that thread
//   StatusTick/model      the 500 ms tick's walk: every node's shown status flag moves on, on a
//                         tree of about 500 nodes with flags set
//   StatusTick/peer       a plain walk over the same tree
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "BenchRuntime.h"
#include "common/ProductRegistry.h"
#include "common/SuiteMessages.h"
#include "console/model/ConsoleModel.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

namespace {

using namespace platform;

constexpr UINT kEcho = WM_USER + 1;
constexpr UINT kQuitThread = WM_USER + 2;
const std::string kProduct = std::string(kProductBaseKey) + "\\1";

void SetText(const std::string& path, const char* name, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS) std::abort();
  RegSetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

// `sources` media sources of devices 21.. with 9 inputs each, in a store of the bench's own.
void MakeTree(int sources) {
  static bool once = [] {
    const std::string& folder = bench::UseRuntimeFolder();
    ::setenv("TAMREL_REGISTRY", (folder + "/registry.db").c_str(), 1);
    return true;
  }();
  (void)once;
  RegDeleteTree(HKEY_LOCAL_MACHINE, kProduct.c_str());
  SetText(kProduct, "Installed Dir", bench::UseRuntimeFolder());
  SetProductKey(kProduct.c_str());
  for (int m = 0; m < sources; ++m) {
    const std::string key = kProduct + "\\MediaSource" + std::to_string(m + 1);
    SetText(key, "CaptureDevice", std::to_string(21 + m) + ". DirectShow Device:Cam");
    for (int k = 0; k < 9; ++k) SetText(key + "\\Source" + std::to_string(k), "Title", "Input " + std::to_string(k));
  }
}

std::size_t CountNodes(const CSourceNode* node) {
  std::size_t n = 1;
  for (std::size_t i = 0; i < node->ChildCount(); ++i) n += CountNodes(node->ChildAt(i));
  return n;
}

// The main window's thread: the model, its window, and an echo window of the same thread.
class MainThread {
 public:
  explicit MainThread(int sources) {
    MakeTree(sources);
    m_thread = std::thread([this] {
      CConsoleModel model;
      model.BuildTrees();
      std::size_t nodes = 0;
      for (const auto& media : model.MediaSources()) nodes += CountNodes(media.get());
      m_nodes = nodes;
      m_main = CreateWindow("BenchMain", "Tamrel", [&model](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        LRESULT reply = 0;
        if (m == kQuitThread) {
          PostQuitMessage(0);
          return 0;
        }
        if (!model.HandleMessage(m, w, l, &reply)) return 0;
        // The self-posted status changes belong to the message's work.
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        return reply;
      });
      model.SetMainWindow(m_main);
      for (CSourceNode* camera : model.Cameras()) static_cast<CSwitchNode*>(camera)->m_state = kStateRunning;
      m_echo = CreateWindow("BenchEcho", "", [](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT { return m == kEcho ? l + 1 : 0; });
      m_ready = true;
      MSG msg;
      while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
      DestroyWindow(m_echo);
      DestroyWindow(m_main);
    });
    while (!m_ready) std::this_thread::yield();
  }
  ~MainThread() {
    PostMessage(m_main, kQuitThread, 0, 0);
    m_thread.join();
  }
  HWND Main() const { return m_main; }
  HWND Echo() const { return m_echo; }
  std::size_t Nodes() const { return m_nodes; }

 private:
  std::thread m_thread;
  std::atomic<bool> m_ready{false};
  HWND m_main = 0;
  HWND m_echo = 0;
  std::size_t m_nodes = 0;
};

MainThread& Small() {
  static MainThread thread(10);
  return thread;
}

void ViewerModel(benchmark::State& state) {
  MainThread& main = Small();
  const UINT add = WM_TAMREL_ADDUSER;
  const UINT del = WM_TAMREL_DELUSER;
  // The last input of the last media source: the lookup walks the whole tree.
  const WPARAM word = MakeViewerWord(21 + 9, 8);
  bool adding = true;
  for (auto _ : state) {
    SendMessage(main.Main(), adding ? add : del, word, 0x0100007F);
    adding = !adding;
  }
  state.counters["nodes"] = static_cast<double>(main.Nodes());
}

void ViewerPeer(benchmark::State& state) {
  MainThread& main = Small();
  LPARAM value = 0;
  for (auto _ : state) value = SendMessage(main.Echo(), kEcho, 0, value);
  benchmark::DoNotOptimize(value);
}

// A model of about 500 nodes on this thread, with flags set on every other input.
struct BigTree {
  BigTree() {
    MakeTree(50);
    model.BuildTrees();
    for (std::size_t i = 0; i < model.Cameras().size(); ++i) {
      if (i % 2) model.Cameras()[i]->SetStatusFlags(i % 4 == 1 ? kStatusViewed : kStatusCapturing);
    }
    for (const auto& media : model.MediaSources()) nodes += CountNodes(media.get());
  }
  CConsoleModel model;
  std::size_t nodes = 0;
};

BigTree& Big() {
  static BigTree tree;
  return tree;
}

void TickModel(benchmark::State& state) {
  BigTree& tree = Big();
  for (auto _ : state) tree.model.AdvanceStatusFlags();
  state.counters["nodes"] = static_cast<double>(tree.nodes);
}

std::uint32_t Walk(const CSourceNode* node) {
  std::uint32_t sum = node->m_allFlags;
  for (std::size_t i = 0; i < node->ChildCount(); ++i) sum += Walk(node->ChildAt(i));
  return sum;
}

void TickPeer(benchmark::State& state) {
  BigTree& tree = Big();
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (const auto& media : tree.model.MediaSources()) sum += Walk(media.get());
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

BENCHMARK(ViewerModel)->Name("ViewerMessage/model");
BENCHMARK(ViewerPeer)->Name("ViewerMessage/peer");
BENCHMARK(TickModel)->Name("StatusTick/model");
BENCHMARK(TickPeer)->Name("StatusTick/peer");
