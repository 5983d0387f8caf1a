// The detection engine's frame step and the tick service that paces it.
//
// TickCost: one frame step of one or of four profiles that watch the same source: the frame
// request to the capture window, the copy out of the frame channel, the 400-cell comparison and
// the event recorders. The peer does what a plain implementation of the same step would: it
// copies the frame out of the channel's mapping and compares the cells with OpenCV's
// matchTemplate (TM_CCOEFF_NORMED) and cv::mean. Four profiles run on four threads at once.
// Real time per round and the process's CPU time; the capture side's write of each frame is
// not counted.
//
// TickLateness: how late a 10 ms tick arrives, against a clock_nanosleep(TIMER_ABSTIME) loop on
// the same grid. The time of an iteration is the lateness of one tick (manual time).

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <barrier>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "common/ProductRegistry.h"
#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "framechannel/FrameChannel.h"
#include "motiondetect/CellGrid.h"
#include "motiondetect/DetectorMessages.h"
#include "motiondetect/MotDetGlobals.h"
#include "motiondetect/MotDetProfile.h"
#include "motiondetect/MotionDetector.h"
#include "motiondetect/TickService.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

namespace {

namespace fs = std::filesystem;
using platform::DWORD;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

constexpr int kDevice = 21;
constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5";

// A private registry, runtime folder and install folder for the run, removed at exit.
void PrepareEnvironment() {
  static const bool ready = [] {
    char pattern[] = "/tmp/tamrel-bench-XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (!root) std::abort();
    static const std::string rootPath = root;
    ::setenv("TAMREL_REGISTRY", (rootPath + "/registry.db").c_str(), 1);
    fs::create_directories(rootPath + "/run");
    fs::permissions(rootPath + "/run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("TAMREL_RUNTIME_DIR", (rootPath + "/run").c_str(), 1);
    fs::create_directories(rootPath + "/install/webcast/motdet");
    ::setenv("TAMREL_INSTALL_DIR", (rootPath + "/install").c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(rootPath, ignored);
    });
    SetProductKey(kProduct);
    WriteProductStringCreate(kProduct, "Installed Dir", (rootPath + "/install").c_str());
    g_installDir = rootPath + "/install";
    return true;
  }();
  (void)ready;
}

void PutDword(const std::string& path, const char* name, DWORD value) {
  platform::HKEY key = nullptr;
  platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr);
  platform::RegSetValue(key, name, platform::REG_DWORD, reinterpret_cast<const platform::BYTE*>(&value), 4);
  platform::RegCloseKey(key);
}

void WriteProfile(int id) {
  const std::string key = std::string(kProduct) + "\\MotDet\\" + std::to_string(id);
  PutDword(key, "Source", EncodeProfileSource(kDevice, 1));
  PutDword(key, "Frame Rate", 0);
  for (const char* response : {"Response_1", "Response_2", "Response_3"}) PutDword(key, response, 0xFFFFFFFF);
}

// The main program and the capture window, on a thread of their own, and the server link.
class Peers {
 public:
  Peers() {
    std::promise<void> ready;
    m_thread = std::thread([this, &ready] {
      m_main = platform::CreateWindow("BenchMain", "Tamrel", [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TAMREL_GET_PARAM && w == kParamCaptureWindow) return l == kDevice ? m_capture : 0;
        if (m == platform::WM_CLOSE) {
          platform::DestroyWindow(m_capture);
          platform::DestroyWindow(h);
          platform::PostQuitMessage(0);
          return 0;
        }
        return platform::DefWindowProc(h, m, w, l);
      });
      m_capture = platform::CreateWindow("BenchCapture", "tmvidcap", [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CAPTURE_ADD_CLIENT) return 5;
        if (m == WM_CAPTURE_GET_FRAME || m == WM_CAPTURE_REMOVE_CLIENT) return m == WM_CAPTURE_GET_FRAME ? 5 : 0;
        return platform::DefWindowProc(h, m, w, l);
      });
      ready.set_value();
      platform::MSG msg;
      while (platform::GetMessage(&msg, 0, 0, 0) > 0) platform::DispatchMessage(&msg);
    });
    ready.get_future().wait();
    m_link.Open(m_main, 0, 1, kServerLinkWindowClient, 0, true);
  }
  ~Peers() {
    m_link.Close();
    platform::PostMessage(m_main, platform::WM_CLOSE, 0, 0);
    m_thread.join();
  }

 private:
  std::thread m_thread;
  HWND m_main = 0;
  HWND m_capture = 0;
  CServerLink m_link;
};

// Two frames of a textured scene; the second has a block of the scene changed.
struct Frames {
  std::vector<std::uint8_t> a, b;
  Frames(int width, int height) : a(static_cast<std::size_t>(width) * height * 3), b(a.size()) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> level(20, 200);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<std::uint8_t>(level(rng));
    for (int y = height / 4; y < height / 2; ++y)
      for (int x = width / 3; x < width / 2; ++x) b[(static_cast<std::size_t>(y) * width + x) * 3 + 1] ^= 0xFF;
  }
};

// Runs `step(i)` for i = 0..n-1 on n threads at once, once per Round.
class Rounds {
 public:
  Rounds(int n, std::function<void(int)> step) : m_start(n + 1), m_done(n + 1) {
    for (int i = 0; i < n; ++i) {
      m_threads.emplace_back([this, i, step] {
        for (;;) {
          m_start.arrive_and_wait();
          if (m_stop) return;
          step(i);
          m_done.arrive_and_wait();
        }
      });
    }
  }
  ~Rounds() {
    m_stop = true;
    m_start.arrive_and_wait();
    for (std::thread& t : m_threads) t.join();
  }
  void Round() {
    m_start.arrive_and_wait();
    m_done.arrive_and_wait();
  }

 private:
  std::barrier<> m_start;
  std::barrier<> m_done;
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

void TickCostOurs(benchmark::State& state, int width, int height, int profiles) {
  PrepareEnvironment();
  Peers peers;
  CFrameChannel writer(FrameChannelRole::Writer);
  writer.Open(kDevice, 0);
  const Frames frames(width, height);
  writer.Write(frames.a.data(), width, height, 1);
  CTickService ticks;
  std::vector<std::unique_ptr<CMotionDetector>> engines(static_cast<std::size_t>(profiles));
  std::vector<int> started(static_cast<std::size_t>(profiles), 0);
  std::atomic<bool> ending{false};
  // Each engine lives on the thread that steps it, as on a detection thread.
  Rounds rounds(profiles, [&](int i) {
    auto& engine = engines[static_cast<std::size_t>(i)];
    if (ending) {
      engine.reset();
      return;
    }
    if (!engine) {
      WriteProfile(i + 1);
      engine = std::make_unique<CMotionDetector>(320, 240, 20, 20, 0.75, 10.0, 0.008, i + 1, &ticks);
      started[static_cast<std::size_t>(i)] = engine->Start(true);
    }
    engine->OnFrameTick();
  });
  rounds.Round();  // start, connect and read the first frame of each engine
  for (int i = 0; i < profiles; ++i) {
    if (!started[static_cast<std::size_t>(i)]) {
      state.SkipWithError("an engine did not start");
      ending = true;
      rounds.Round();
      return;
    }
  }
  bool second = false;
  for (auto _ : state) {
    state.PauseTiming();
    second = !second;
    writer.Write((second ? frames.b : frames.a).data(), width, height, 1);
    state.ResumeTiming();
    rounds.Round();
  }
  state.counters["profiles"] = profiles;
  ending = true;
  rounds.Round();
}

// The plain step: the frame copied out of the mapped channel under its locks, then the cells
// compared with OpenCV on the green plane.
void TickCostPeer(benchmark::State& state, int width, int height, int profiles) {
  PrepareEnvironment();
  CFrameChannel writer(FrameChannelRole::Writer);
  writer.Open(kDevice, 0);
  const Frames frames(width, height);
  writer.Write(frames.a.data(), width, height, 1);
  GridGeometry geometry;
  geometry.width = width;
  geometry.height = height;
  geometry.rectangle = {0, 0, width - 1, height - 1};
  const CellLayout layout = LayoutCells(geometry, FullRegionMask());
  struct Reader {
    CFrameChannel channel{FrameChannelRole::Reader};
    cv::Mat previous, current, green, previousGreen;
  };
  std::vector<Reader> readers(static_cast<std::size_t>(profiles));
  for (Reader& r : readers) r.channel.Open(kDevice, 0);
  int changedTotal = 0;
  Rounds rounds(profiles, [&](int i) {
    Reader& r = readers[static_cast<std::size_t>(i)];
    if (!r.channel.Lock() || !r.channel.RemapData()) {
      r.channel.Unlock();
      return;
    }
    r.current.create(r.channel.Height(), r.channel.Width(), CV_8UC3);
    const std::uint8_t* block = r.channel.PixelBlock();
    for (int y = 0; y < r.current.rows; ++y) {
      std::memcpy(r.current.ptr(y), block + static_cast<std::size_t>(y) * r.channel.RowBytes(), 3 * static_cast<std::size_t>(r.current.cols));
    }
    r.channel.Unlock();
    cv::extractChannel(r.current, r.green, 1);
    if (!r.previousGreen.empty()) {
      int changed = 0;
      cv::Mat score;
      for (const platform::Rect& cell : layout.cells) {
        const cv::Rect roi(cell.x, cell.y, cell.width, cell.height);
        cv::matchTemplate(r.green(roi), r.previousGreen(roi), score, cv::TM_CCOEFF_NORMED);
        const double difference = std::abs(cv::mean(r.green(roi))[0] - cv::mean(r.previousGreen(roi))[0]);
        if (score.at<float>(0, 0) < 0.75f && difference >= 10.0) ++changed;
      }
      if (i == 0) changedTotal += changed;
    }
    cv::swap(r.green, r.previousGreen);
  });
  rounds.Round();
  bool second = false;
  for (auto _ : state) {
    state.PauseTiming();
    second = !second;
    writer.Write((second ? frames.b : frames.a).data(), width, height, 1);
    state.ResumeTiming();
    rounds.Round();
  }
  benchmark::DoNotOptimize(changedTotal);
  state.counters["profiles"] = profiles;
}

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

// Ticks of a 10 ms registration, each timed against the grid that its first tick starts.
void TickLatenessOurs(benchmark::State& state) {
  PrepareEnvironment();
  platform::MSG msg;
  platform::PeekMessage(&msg, 0, 0, 0, platform::PM_NOREMOVE);
  CTickService service;
  constexpr UINT kTick = platform::WM_USER + 1;
  service.SetTick(platform::GetCurrentThreadId(), 10, kTick);
  timespec first{};
  long index = 0;
  double worst = 0;
  // The first tick sets the grid; a later tick that comes early counts as on time.
  while (platform::GetMessage(&msg, 0, 0, 0) > 0 && msg.message != kTick) {
  }
  clock_gettime(CLOCK_MONOTONIC, &first);
  for (auto _ : state) {
    while (platform::GetMessage(&msg, 0, 0, 0) > 0 && msg.message != kTick) {
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    ++index;
    const double late = std::max(0.0, Seconds(now) - (Seconds(first) + 0.010 * static_cast<double>(index)));
    worst = std::max(worst, late);
    state.SetIterationTime(late);
  }
  service.KillTick(platform::GetCurrentThreadId(), kTick);
  state.counters["worst_us"] = worst * 1e6;
}

void TickLatenessPeer(benchmark::State& state) {
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  double worst = 0;
  for (auto _ : state) {
    next.tv_nsec += 10'000'000;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double late = std::max(0.0, Seconds(now) - Seconds(next));
    worst = std::max(worst, late);
    state.SetIterationTime(late);
  }
  state.counters["worst_us"] = worst * 1e6;
}

const bool g_registered = [] {
  for (const auto& [width, height] : {std::pair{320, 240}, std::pair{640, 480}}) {
    for (int profiles : {1, 4}) {
      const std::string args = std::to_string(width) + "x" + std::to_string(height) + "/" + std::to_string(profiles);
      benchmark::RegisterBenchmark(("TickCost/CMotionDetector/" + args).c_str(), TickCostOurs, width, height, profiles)
          ->UseRealTime()
          ->MeasureProcessCPUTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("TickCost/peer/" + args).c_str(), TickCostPeer, width, height, profiles)
          ->UseRealTime()
          ->MeasureProcessCPUTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RegisterBenchmark("TickLateness/CTickService", TickLatenessOurs)
      ->UseManualTime()
      ->Iterations(300)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("TickLateness/peer", TickLatenessPeer)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
