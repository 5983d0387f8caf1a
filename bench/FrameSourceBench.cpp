// The main program's frame source serving four consumers of one 640x480 source, against four
// readers of the frame channel, in one run.
//
// FrameSource4/CFrameSource: a capture window on a thread of its own answers
//   WM_CAPTURE_GET_FRAME by writing a new frame into the channel (as the capture process's
//   reply points at a new frame); the frame source's worker requests, copies the frame out once
//   (B and R exchanged) and four consumer threads each take every frame (GetFrame, a read of
//   the pixels, ReleaseFrame).
// FrameSource4/peer: the channel Read alone: the writer writes a frame and four reader threads
//   each copy it out of the channel with CFrameChannel::Read.
// One iteration is one frame reaching all four consumers, so "fps" is the frames per second each
// consumer gets; the CPU time is the whole process's. Consumers and readers poll with a 100 us
// pause between tries, alike in both.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRuntime.h"
#include "common/CaptureWindowMessages.h"
#include "common/FrameSource.h"
#include "framechannel/FrameChannel.h"
#include "platform/bus/Bus.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kConsumers = 4;
constexpr int kDevice = 21;
constexpr auto kPollPause = std::chrono::microseconds(100);

std::vector<std::uint8_t> MakeFrame(unsigned n) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * 3 * kHeight);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + n);
  return frame;
}

// A capture window on its own thread: one client, a new frame for every frame request.
class CaptureThread {
 public:
  CaptureThread() {
    m_thread = std::thread([this] { Run(); });
    while (m_window.load() == 0 && !m_failed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~CaptureThread() {
    if (m_window.load() != 0) platform::PostMessage(m_window.load(), platform::WM_CLOSE, 0, 0);
    m_thread.join();
  }
  platform::HWND Window() const { return m_window.load(); }

 private:
  void Run() {
    CFrameChannel writer(FrameChannelRole::Writer);
    if (!writer.Open(kDevice, 0)) {
      m_failed = true;
      return;
    }
    std::vector<std::uint8_t> frames[2] = {MakeFrame(1), MakeFrame(2)};
    unsigned n = 0;
    const platform::HWND window = platform::CreateWindow(
        "BenchCapture", "bench capture",
        [&](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
          switch (message) {
            case WM_CAPTURE_ADD_CLIENT:
              return 1;
            case WM_CAPTURE_GET_FRAME:
              writer.Write(frames[++n & 1].data(), kWidth, kHeight, 4);
              return static_cast<platform::LRESULT>(wParam);
            case WM_CAPTURE_REMOVE_CLIENT:
              return 0;
            case platform::WM_CLOSE:
              platform::PostQuitMessage(0);
              return 0;
            default:
              return platform::DefWindowProc(hwnd, message, wParam, lParam);
          }
        });
    if (window == 0) {
      m_failed = true;
      return;
    }
    m_window = window;
    platform::MSG msg;
    while (platform::GetMessage(&msg, 0, 0, 0) > 0) platform::DispatchMessage(&msg);
    platform::DestroyWindow(window);
  }

  std::thread m_thread;
  std::atomic<platform::HWND> m_window{0};
  std::atomic<bool> m_failed{false};
};

struct Counts {
  std::uint64_t value[kConsumers];
};
Counts Snapshot(const std::atomic<std::uint64_t> (&received)[kConsumers]) {
  Counts counts;
  for (int i = 0; i < kConsumers; ++i) counts.value[i] = received[i].load();
  return counts;
}
// Waits until every consumer has taken more frames than in `base`.
void WaitForEveryConsumer(const std::atomic<std::uint64_t> (&received)[kConsumers], const Counts& base) {
  for (int i = 0; i < kConsumers; ++i) {
    while (received[i].load() <= base.value[i]) std::this_thread::sleep_for(kPollPause);
  }
}

void FrameSource4_CFrameSource(benchmark::State& state) {
  bench::UseRuntimeFolder();
  CaptureThread capture;
  CFrameSource source(kDevice);
  if (capture.Window() == 0 || !source.Start(1)) {
    state.SkipWithError("no capture window");
    return;
  }
  source.SetCaptureWindow(capture.Window());
  platform::DWORD ids[kConsumers];
  for (auto& id : ids) id = source.AddConsumer(0).id;
  std::atomic<std::uint64_t> received[kConsumers] = {};
  std::atomic<bool> stop{false};
  std::atomic<unsigned> sink{0};
  std::vector<std::thread> consumers;
  for (int i = 0; i < kConsumers; ++i) {
    consumers.emplace_back([&, i] {
      while (!stop.load()) {
        FrameImage frame;
        if (source.GetFrame(ids[i], frame, CFrameSource::kAnyRecentFrameMs) == CFrameSource::kFrameGiven) {
          sink += frame->Row(kHeight / 2)[kWidth];
          received[i].fetch_add(1);
          source.ReleaseFrame(ids[i]);
        } else {
          std::this_thread::sleep_for(kPollPause);
        }
      }
    });
  }
  WaitForEveryConsumer(received, Snapshot(received));  // registered and flowing
  for (auto _ : state) WaitForEveryConsumer(received, Snapshot(received));
  stop = true;
  for (auto& consumer : consumers) consumer.join();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  source.Stop();
}

void FrameSource4_peer(benchmark::State& state) {
  bench::UseRuntimeFolder();
  CFrameChannel writer(FrameChannelRole::Writer);
  if (!writer.Open(kDevice + 1, 0)) {
    state.SkipWithError("no channel");
    return;
  }
  std::vector<std::uint8_t> frames[2] = {MakeFrame(1), MakeFrame(2)};
  std::atomic<std::uint64_t> received[kConsumers] = {};
  std::atomic<bool> stop{false};
  std::atomic<unsigned> sink{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kConsumers; ++i) {
    readers.emplace_back([&, i] {
      CFrameChannel reader(FrameChannelRole::Reader);
      if (!reader.Open(kDevice + 1, 0)) return;
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kWidth) * 3 * kHeight);
      platform::DWORD stamp = 0;
      int width = 0, height = 0, rowBytes = 0;
      while (!stop.load()) {
        if (reader.Read(buffer.data(), buffer.size(), stamp, width, height, rowBytes)) {
          sink += buffer[static_cast<std::size_t>(rowBytes) * (kHeight / 2) + kWidth];
          received[i].fetch_add(1);
        } else {
          std::this_thread::sleep_for(kPollPause);
        }
      }
    });
  }
  unsigned n = 0;
  for (auto _ : state) {
    const Counts base = Snapshot(received);
    writer.Write(frames[++n & 1].data(), kWidth, kHeight, 4);
    WaitForEveryConsumer(received, base);
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(FrameSource4_CFrameSource)->Name("FrameSource4/CFrameSource")->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameSource4_peer)->Name("FrameSource4/peer")->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
