// The frame channel and the screen grab against the work they cannot avoid, in one run.
//
// ChannelFormat1/channel: Write of an RGB frame plus Read of it by a reader (locks, one copy in,
//   one copy out). ChannelFormat2/channel: the same with the byte swap and row reversal of a
//   bottom-up B,G,R device. Their peer is memcpy of the same bytes into a buffer and out of it
//   again: the two copies every hand-over through shared memory makes. "onecopy" is a single
//   memcpy of the frame, for scale.
// Syscalls/channel: the system calls one uncontended Write plus Read of a 320x240 frame makes
//   (counter "syscalls" per iteration; the locks take and give back without one). Syscalls/
//   namedmutex: the same for one Wait plus Release of a named mutex.
// ScreenGrab1080/grabber: ScreenGrabber::GrabScreen of a 1920x1080x24 Xvfb screen of noise
//   (MIT-SHM, conversion to RGB24); grabber_getimage the same without MIT-SHM; peer:
//   XShmGetImage into an attached segment followed by the same conversion to RGB24 with the
//   fastest kernel this processor runs, over the frame as one row; grab_only: XShmGetImage
//   alone, for scale.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "bench/BenchProcess.h"
#include "bench/SyscallCount.h"
#include "framechannel/FrameChannel.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/RowSwap.h"
#include "platform/video/ScreenGrabber.h"

// Last: Xlib's macros (Status, Bool, ...) would clash with the declarations above.
#include "bench/BenchRuntime.h"
#include "bench/BenchScreen.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

std::vector<std::uint8_t> Frame(int width, int height) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(FrameRowBytes(width, 4)) * height);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
  return frame;
}

void ChannelWriteRead(benchmark::State& state, int format, int flags) {
  bench::UseRuntimeFolder();
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  CFrameChannel writer(FrameChannelRole::Writer);
  CFrameChannel reader(FrameChannelRole::Reader);
  if (!writer.Open(21, 0) || !writer.SetPixelFormat(format, flags) || !reader.Open(21, 0)) {
    state.SkipWithError("cannot open the channel");
    return;
  }
  const auto frame = Frame(width, height);
  std::vector<std::uint8_t> out(frame.size());
  platform::DWORD stamp = 0;
  int w = 0, h = 0, rowBytes = 0;
  for (auto _ : state) {
    if (!writer.Write(frame.data(), width, height, 4) ||
        !reader.Read(out.data(), out.size(), stamp, w, h, rowBytes)) {
      state.SkipWithError("write or read failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

// Counts the system calls of the timed loop; `step` does one iteration and tells whether it
// worked.
template <typename Step>
void CountSyscalls(benchmark::State& state, Step step) {
  bench::SyscallCounter counter;
  if (!counter.Usable()) {
    state.SkipWithError("no system call counter (needs root and tracefs)");
    return;
  }
  if (!step()) {  // the first one maps what later ones reuse
    state.SkipWithError("the step failed");
    return;
  }
  std::uint64_t calls = 0;
  for (auto _ : state) {
    counter.Start();
    const bool ok = step();
    calls += counter.Stop();
    if (!ok) {
      state.SkipWithError("the step failed");
      return;
    }
  }
  state.counters["syscalls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}

void ChannelSyscalls(benchmark::State& state) {
  bench::UseRuntimeFolder();
  CFrameChannel writer(FrameChannelRole::Writer);
  CFrameChannel reader(FrameChannelRole::Reader);
  if (!writer.Open(22, 0) || !reader.Open(22, 0)) {
    state.SkipWithError("cannot open the channel");
    return;
  }
  const auto frame = Frame(320, 240);
  std::vector<std::uint8_t> out(frame.size());
  platform::DWORD stamp = 0;
  int w = 0, h = 0, rowBytes = 0;
  CountSyscalls(state, [&] {
    return writer.Write(frame.data(), 320, 240, 4) && reader.Read(out.data(), out.size(), stamp, w, h, rowBytes);
  });
}

void NamedMutexSyscalls(benchmark::State& state) {
  bench::UseRuntimeFolder();
  platform::NamedMutex mutex;
  if (mutex.Create("Tamrel bench mutex") != platform::ERROR_SUCCESS) {
    state.SkipWithError("cannot create the mutex");
    return;
  }
  CountSyscalls(state, [&] { return mutex.Wait(CFrameChannel::kLockWaitMs) == platform::WAIT_OBJECT_0 && mutex.Release(); });
}

void ChannelFormat1(benchmark::State& state) { ChannelWriteRead(state, 1, 1); }
void ChannelFormat2(benchmark::State& state) { ChannelWriteRead(state, 2, 2); }

void CopyInAndOut(benchmark::State& state) {
  const auto frame = Frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> shared(frame.size()), out(frame.size());
  for (auto _ : state) {
    std::memcpy(shared.data(), frame.data(), frame.size());
    benchmark::ClobberMemory();
    std::memcpy(out.data(), shared.data(), frame.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void CopyOnce(benchmark::State& state) {
  const auto frame = Frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> out(frame.size());
  for (auto _ : state) {
    std::memcpy(out.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

// A private Xvfb of 1920x1080x24 for the whole run, its screen filled with noise; it dies with
// this process however that ends.
struct XServer {
  XServer() {
    if (server.Start(1920, 1080) && bench::PaintNoise(server.Display())) display = server.Display();
  }
  bench::Xvfb server;
  std::string display;
};

XServer& Server() {
  static XServer server;
  return server;
}

void Grab(benchmark::State& state, platform::ScreenSharedMemory shared) {
  platform::ScreenGrabber grabber;
  if (Server().display.empty() || !grabber.Open(Server().display, shared)) {
    state.SkipWithError("no X server");
    return;
  }
  platform::Image image;
  for (auto _ : state) {
    if (!grabber.GrabScreen(image)) {
      state.SkipWithError("grab failed");
      return;
    }
    benchmark::DoNotOptimize(image.Data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void ScreenGrabShm(benchmark::State& state) { Grab(state, platform::ScreenSharedMemory::Auto); }
void ScreenGrabGetImage(benchmark::State& state) { Grab(state, platform::ScreenSharedMemory::Off); }

// XShmGetImage of the whole screen, converted to RGB24 when `convert`.
void ScreenGrabRaw(benchmark::State& state, bool convert) {
  Display* display = Server().display.empty() ? nullptr : XOpenDisplay(Server().display.c_str());
  if (!display) {
    state.SkipWithError("no X server");
    return;
  }
  const int screen = DefaultScreen(display);
  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &segment, 1920, 1080);
  const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * image->height;
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = False;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);
  // The screen is 24-bit B,G,R,unused: rows of 4-byte pixels without padding, so the frame is
  // one long row for the kernel.
  const platform::RowSwapFunction swap = platform::RunnableRowSwapKernels().front().swap4To3;
  platform::Image rgb;
  if (convert && (image->bits_per_pixel != 32 || image->bytes_per_line != 4 * 1920 || !rgb.Create(1920, 1080, 3, 4))) {
    state.SkipWithError("the screen is not 32 bits per pixel");
    convert = false;
  }
  for (auto _ : state) {
    XShmGetImage(display, RootWindow(display, screen), image, 0, 0, AllPlanes);
    if (convert) swap(reinterpret_cast<const std::uint8_t*>(image->data), rgb.Data(), std::size_t{1920} * 1080);
    benchmark::DoNotOptimize(image->data);
    benchmark::DoNotOptimize(rgb.Data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  XShmDetach(display, &segment);
  XSync(display, False);
  image->data = nullptr;
  XDestroyImage(image);
  shmdt(segment.shmaddr);
  XCloseDisplay(display);
}

void ScreenGrabPeer(benchmark::State& state) { ScreenGrabRaw(state, true); }
void ScreenGrabOnly(benchmark::State& state) { ScreenGrabRaw(state, false); }

void Sizes(benchmark::internal::Benchmark* b) { b->Args({320, 240})->Args({640, 480})->Args({1920, 1080}); }

}  // namespace

BENCHMARK(ChannelFormat1)->Name("ChannelFormat1/channel")->Apply(Sizes);
BENCHMARK(CopyInAndOut)->Name("ChannelFormat1/peer")->Apply(Sizes);
BENCHMARK(CopyOnce)->Name("ChannelFormat1/onecopy")->Apply(Sizes);
BENCHMARK(ChannelFormat2)->Name("ChannelFormat2/channel")->Apply(Sizes);
BENCHMARK(CopyInAndOut)->Name("ChannelFormat2/peer")->Apply(Sizes);
BENCHMARK(CopyOnce)->Name("ChannelFormat2/onecopy")->Apply(Sizes);
BENCHMARK(ChannelSyscalls)->Name("Syscalls/channel");
BENCHMARK(NamedMutexSyscalls)->Name("Syscalls/namedmutex");
BENCHMARK(ScreenGrabShm)->Name("ScreenGrab1080/grabber")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScreenGrabGetImage)->Name("ScreenGrab1080/grabber_getimage")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScreenGrabPeer)->Name("ScreenGrab1080/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScreenGrabOnly)->Name("ScreenGrab1080/grab_only")->Unit(benchmark::kMillisecond)->UseRealTime();
