// The main program's start-up and shut-down against the programs it starts, in one run:
//
// Startup8/tamrel: tamrel started with 8 screen media sources whose "Start Delay" is 0, until its
//   main window shows (the last step of its start-up, after the tray icon).
// Startup8/peer: the floor of that: the 8 capture programs started one after the other by this
//   benchmark, each until it announces itself (IDENTIFY), summed; each is ended before the next
//   starts, so that each start is measured alone.
// Shutdown8/tamrel: from QUIT(0, 0) to the end of tamrel, whose shut-down ends the 8 capture
//   programs; reported alone (Shutdown8/peer is the same 8 capture programs ending on their
//   QUIT, summed).
//
// Every process is owned by the run and dies with it (bench/BenchProcess.h).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "bench/BenchProcess.h"
#include "bench/BenchRuntime.h"
#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "mediasource/PrivateStruct.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSources = 8;
constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\1";
constexpr auto kWait = std::chrono::seconds(60);

fs::path BuildFolder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

bool SetValue(const std::string& path, const char* name, platform::DWORD type, const void* data, std::size_t size) {
  platform::HKEY key = nullptr;
  if (platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr) != 0) {
    return false;
  }
  const bool ok = platform::RegSetValue(key, name, type, static_cast<const platform::BYTE*>(data),
                                        static_cast<platform::DWORD>(size)) == 0;
  platform::RegCloseKey(key);
  return ok;
}

bool SetText(const std::string& path, const char* name, const std::string& text) {
  return SetValue(path, name, platform::REG_SZ, text.c_str(), text.size() + 1);
}

void Pump() {
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kWait;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    Pump();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

struct Fixture {
  Fixture() {
    bench::UseRuntimeFolder();
    folder = fs::temp_directory_path() / ("tamrel-startup-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("TAMREL_REGISTRY", (folder / "registry.db").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Nobody answers a box in a benchmark (the sound card's program does not exist here).
    ::setenv("TAMREL_MESSAGEBOX_ANSWER", "escape", 1);
    xvfbUp = xvfb.Start(1280, 800);
    const std::string build = fs::canonical(BuildFolder()).string();
    SetText(kProduct, "Installed Dir", build);
    SetText(kProduct, "Start Delay", "0");
    const platform::DWORD one = 1;
    SetValue(std::string(kProduct) + "\\Manager", "Setup", platform::REG_DWORD, &one, sizeof one);
    SetValue(std::string(kProduct) + "\\Manager", "NoWarnOnline", platform::REG_DWORD, &one, sizeof one);
    PrivateStructBytes record{};
    InitPrivateStruct(record, kScreenPrivate.type, kScreenPrivate.subtype);
    for (int i = 1; i <= kSources; ++i) {
      const std::string media = std::string(kProduct) + "\\MediaSource" + std::to_string(i);
      // One capture device per media source: screens 12 to 19.
      SetText(media, "CaptureDevice", std::to_string(11 + i) + ". Screen Capture Device");
      SetValue(media, "PrivateStruct", platform::REG_BINARY, record.data(), record.size());
      SetText(media + "\\Source0", "Title", "Desktop " + std::to_string(i));
      SetText(media + "\\Source0", "Window", "0 0 64 48 64 48 1");
    }
    RegisterSuiteMessages(SuiteProgram::Tamrel);
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder;
  bench::Xvfb xvfb;
  bool xvfbUp = false;
};
Fixture* g_fixture = nullptr;

platform::HWND FindMainWindow() {
  platform::HWND found = 0;
  platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
    platform::DWORD_PTR reply = 0;
    if (platform::SendMessageTimeout(hwnd, WM_TAMREL_FINDOTHER, 0, 0, platform::SMTO_BLOCK, 200, &reply) &&
        reply == WM_TAMREL_FINDOTHER.Get()) {
      found = hwnd;
      return FALSE;
    }
    return TRUE;
  });
  return found;
}

// One run of tamrel: start-up to the tray, then shut-down; both times.
bool RunTamrel(double* startup, double* shutdown) {
  bench::Child tamrel;
  const auto start = Clock::now();
  if (!tamrel.Start({(BuildFolder() / "programs" / "tamrel").string()}, -1, true)) return false;
  // The window answers while the start-up waits for the capture programs; it shows itself as
  // the start-up's last step, after the tray icon.
  platform::HWND window = 0;
  if (!WaitFor([&] {
        if (!window) window = FindMainWindow();
        return (window && platform::IsWindowVisible(window)) || !tamrel.Running();
      }) ||
      !window) {
    return false;
  }
  const auto up = Clock::now();
  platform::PostMessage(window, WM_TAMREL_QUIT, kQuitShutdown, 0);
  if (!WaitFor([&] { return !tamrel.Running(); })) return false;
  const auto down = Clock::now();
  *startup = std::chrono::duration<double>(up - start).count();
  *shutdown = std::chrono::duration<double>(down - up).count();
  return true;
}

// The 8 capture programs, each alone: start until IDENTIFY, and QUIT until its end.
bool RunCapturePrograms(double* starts, double* ends) {
  int identified = 0;
  const platform::HWND self = platform::CreateWindow(
      "StartupBenchMain", "Tamrel",
      [&](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
        if (m == WM_TAMREL_IDENTIFY.Get()) ++identified;
        return platform::DefWindowProc(h, m, w, l);
      },
      0);
  *starts = *ends = 0;
  // The capture programs announce themselves through the link, as to tamrel.
  CServerLink link;
  bool ok = self != 0 && link.Open(self, 0, 1, kServerLinkWindowClient, 0, true) == kServerLinkOpened;
  char cp[32];
  std::snprintf(cp, sizeof cp, "CP:0x%08x:0", self);
  for (int i = 1; ok && i <= kSources; ++i) {
    bench::Child capture;
    const int before = identified;
    const auto start = Clock::now();
    ok = capture.Start({(BuildFolder() / "programs" / "tmvidcap").string(), std::to_string(i), cp}, -1, true) &&
         WaitFor([&] { return identified > before || !capture.Running(); }) && identified > before;
    const auto up = Clock::now();
    platform::HWND window = 0;
    platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
      platform::DWORD pid = 0;
      platform::GetWindowThreadProcessId(hwnd, &pid);
      if (static_cast<pid_t>(pid) == capture.Pid()) window = hwnd;
      return window == 0;
    });
    if (window) platform::PostMessage(window, WM_TAMREL_QUIT, kQuitEverything, 0);
    ok = ok && WaitFor([&] { return !capture.Running(); });
    *starts += std::chrono::duration<double>(up - start).count();
    *ends += std::chrono::duration<double>(Clock::now() - up).count();
  }
  link.Close();
  if (self) platform::DestroyWindow(self);
  return ok;
}

void Run(benchmark::State& state, bool tamrel, bool shutdown) {
  if (!g_fixture->xvfbUp) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  for (auto _ : state) {
    double up = 0, down = 0;
    if (!(tamrel ? RunTamrel(&up, &down) : RunCapturePrograms(&up, &down))) {
      state.SkipWithError("a program did not start or end in time");
      return;
    }
    state.SetIterationTime(shutdown ? down : up);
  }
}

void StartupTamrel(benchmark::State& state) { Run(state, true, false); }
void StartupPeer(benchmark::State& state) { Run(state, false, false); }
void ShutdownTamrel(benchmark::State& state) { Run(state, true, true); }
void ShutdownPeer(benchmark::State& state) { Run(state, false, true); }

}  // namespace

BENCHMARK(StartupTamrel)->Name("Startup8/tamrel")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(StartupPeer)->Name("Startup8/peer")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(ShutdownTamrel)->Name("Shutdown8/tamrel")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(ShutdownPeer)->Name("Shutdown8/peer")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    Fixture fixture;
    g_fixture = &fixture;
    benchmark::RunSpecifiedBenchmarks();
    g_fixture = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
