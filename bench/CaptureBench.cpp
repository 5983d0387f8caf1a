// The capture process against the work it cannot avoid, in one run:
//
// GetFrame640/tmvidcap: a frame client of a running tmvidcap (screen source, the 640x480 area at
//   the corner of a 1920x1080 Xvfb): WM_CAPTURE_GET_FRAME (1214) to its control window and the
//   copy of the 640x480 frame out of the frame channel (CFrameChannel::Read, under its locks),
//   every request, whether or not the frame is newer than the last.
// GetFrame640/peer: the floor of that: one 56-byte packet (a bus packet's size) there and back
//   on a SOCK_SEQPACKET socketpair between two processes, plus memcpy of the same 921600 bytes
//   out of a shared mapping.
// ScreenDevice1080/device: CScreenCapDevice grabbing the whole 1920x1080 screen (MIT-SHM,
//   conversion to R,G,B) and writing it into its frame channel, unpaced.
//   device_resize640: the same with its cubic resize to 640x480, for scale.
// ScreenDevice1080/peer: XShmGetImage of the screen alone, into an attached segment.
//
// Every process the run starts (Xvfb, tmvidcap, the echo peer) is owned by Fixture in main and
// dies with the benchmark however it ends (bench/BenchProcess.h). tmvidcap is stopped before the
// screen benchmarks so that its capture thread does not share the X server with them.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/BenchProcess.h"
#include "capture/device/CaptureMessages.h"
#include "capture/screen/ScreenCapDevice.h"
#include "common/SuiteMessages.h"
#include "framechannel/FrameChannel.h"
#include "mediasource/PrivateStruct.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

// Last: Xlib's macros (Status, Bool, ...) would clash with the declarations above.
#include "bench/BenchScreen.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kWidth) * 3 * kHeight;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kScreenDevice = 12;
constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\1";
constexpr char kCaptureTitle[] = "tmVidcap - Screen Capture Device";
constexpr auto kStartWait = std::chrono::seconds(20);

std::filesystem::path ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A store, a runtime folder (in memory, as a session's is: on a disk the kernel would also write
// the frames back) and an installation of their own; removed when the run ends.
struct Environment {
  Environment() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base = runtime && *runtime ? runtime : "/dev/shm";
    RemoveLeftovers(base);
    std::string folder = base + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(folder.data())) std::abort();
    root = folder;
    std::filesystem::create_directories(root + "/run");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    ::setenv("TAMREL_RUNTIME_DIR", (root + "/run").c_str(), 1);
    ::setenv("TAMREL_REGISTRY", (root + "/registry.db").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // tmvidcap lies in programs/ of the build tree, one folder above this program's: the installation.
    SetText(kProduct, "Installed Dir", std::filesystem::canonical(ProgramFolder().parent_path()).string());
  }
  ~Environment() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  // The folders of runs that died without removing theirs (named after their process).
  static void RemoveLeftovers(const std::string& base) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(kPrefix, 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + std::strlen(kPrefix), nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        std::filesystem::remove_all(entry.path(), ignored);
      }
    }
  }
  static constexpr char kPrefix[] = "tamrel-capture-bench-";

  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  static bool SetValue(const std::string& path, const char* name, platform::DWORD type, const void* data,
                       std::size_t size) {
    platform::HKEY key = nullptr;
    if (platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key,
                               nullptr) != 0) {
      return false;
    }
    const bool ok = platform::RegSetValue(key, name, type, static_cast<const platform::BYTE*>(data),
                                          static_cast<platform::DWORD>(size)) == 0;
    platform::RegCloseKey(key);
    return ok;
  }
  static bool SetText(const std::string& path, const char* name, const std::string& text) {
    return SetValue(path, name, platform::REG_SZ, text.c_str(), text.size() + 1);
  }
  // A screen media source whose one input captures `window`; the key of that input.
  static std::string ScreenSource(int mediaSource, const std::string& window) {
    const std::string media = std::string(kProduct) + "\\MediaSource" + std::to_string(mediaSource);
    PrivateStructBytes record{};
    InitPrivateStruct(record, kScreenPrivate.type, kScreenPrivate.subtype);
    SetText(media, "CaptureDevice", "12. Screen Capture Device");
    SetValue(media, "PrivateStruct", platform::REG_BINARY, record.data(), record.size());
    SetText(media + "\\Source0", "Title", "Desktop");
    SetText(media + "\\Source0", "Window", window);
    return media + "\\Source0";
  }

  std::string root;
};

// ---- GetFrame640/tmvidcap -----------------------------------------------------------------------

// tmvidcap of media source 1 (the 640x480 area at the screen's corner), its control window, one
// registered client and a reader of its frame channel.
class VidCap {
 public:
  VidCap() {
    Environment::ScreenSource(1, "0 0 640 480 640 480 1");
    m_self = platform::CreateWindow("CaptureBenchMain", "Tamrel", platform::DefWindowProc);
    if (!m_self) return;
    char cp[32];
    std::snprintf(cp, sizeof cp, "CP:0x%08x:0", m_self);
    if (!m_process.Start({(ProgramFolder().parent_path() / "programs" / "tmvidcap").string(), "1", cp})) return;
    WaitFor(
        [&] {
          Pump();
          m_window = platform::FindWindow(nullptr, kCaptureTitle);
          return m_window != 0 || !m_process.Running();
        },
        kStartWait);
    if (!m_window) return;
    m_client =
        static_cast<platform::DWORD>(platform::SendMessage(m_window, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram));
    if (!IsCaptureClientReply(m_client)) return;
    // Until the first frame is in the channel and the reader sees it at 640x480.
    std::vector<std::uint8_t> frame(kFrameBytes);
    m_ready = WaitFor(
        [&] {
          if (!Request()) return false;
          if (!m_reader.IsOpen() && !m_reader.Open(kScreenDevice, 0)) return false;
          int width = 0, height = 0;
          return Copy(frame, width, height) && width == kWidth && height == kHeight;
        },
        kStartWait);
  }
  ~VidCap() {
    m_reader.Close();
    if (m_window && m_process.Running()) {
      platform::PostMessage(m_window, WM_TAMREL_QUIT, kQuitEverything, 0);
      // Serves what it sends to the main window on its way out; bounded, then killed.
      WaitFor(
          [&] {
            Pump();
            return !m_process.Running();
          },
          std::chrono::seconds(10));
    }
    m_process.Stop(SIGKILL);
    if (m_self) platform::DestroyWindow(m_self);
  }
  VidCap(const VidCap&) = delete;
  VidCap& operator=(const VidCap&) = delete;

  bool Ready() const { return m_ready; }
  // GET_FRAME: true when the reply is the client's id (with or without its flags).
  bool Request() {
    const auto reply = static_cast<platform::DWORD>(platform::SendMessage(m_window, WM_CAPTURE_GET_FRAME, m_client, 0));
    return IsCaptureClientReply(reply);
  }
  // The newest frame, copied whether or not it is newer than the last: the cost per request.
  bool Copy(std::vector<std::uint8_t>& out, int& width, int& height) {
    platform::DWORD stamp = 0;
    int rowBytes = 0;
    return m_reader.Read(out.data(), out.size(), stamp, width, height, rowBytes);
  }

 private:
  void Pump() {
    platform::MSG msg;
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
  }

  bench::Child m_process;
  platform::HWND m_self = 0;
  platform::HWND m_window = 0;
  platform::DWORD m_client = 0;
  CFrameChannel m_reader{FrameChannelRole::Reader};
  bool m_ready = false;
};

// ---- GetFrame640/peer -----------------------------------------------------------------------------

constexpr std::size_t kPacket = 56;
constexpr char kEchoRole[] = "--capture-bench-echo";

// The echo peer: its socket is descriptor 3; a packet starting with 0 ends it.
int EchoChild() {
  unsigned char packet[kPacket];
  for (;;) {
    const ssize_t n = ::read(3, packet, sizeof packet);
    if (n <= 0 || packet[0] == 0) return 0;
    if (::send(3, packet, sizeof packet, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof packet)) return 1;
  }
}

class SocketPeer {
 public:
  SocketPeer() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return;
    const bool started = m_process.Start({std::filesystem::read_symlink("/proc/self/exe").string(), kEchoRole}, sv[1]);
    ::close(sv[1]);
    m_fd = sv[0];
    void* shared = ::mmap(nullptr, kFrameBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED || !started) return;
    m_shared = static_cast<std::uint8_t*>(shared);
    for (std::size_t i = 0; i < kFrameBytes; ++i) m_shared[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
  }
  ~SocketPeer() {
    const unsigned char quit[kPacket] = {0};
    if (m_fd >= 0) {
      [[maybe_unused]] const ssize_t n = ::send(m_fd, quit, sizeof quit, MSG_NOSIGNAL);
    }
    m_process.Stop(SIGKILL, 5000);
    if (m_fd >= 0) ::close(m_fd);
    if (m_shared) ::munmap(m_shared, kFrameBytes);
  }
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  bool Ready() const { return m_shared != nullptr; }
  bool PingPong() {
    unsigned char packet[kPacket] = {1};
    return ::send(m_fd, packet, sizeof packet, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof packet) &&
           ::read(m_fd, packet, sizeof packet) == static_cast<ssize_t>(sizeof packet);
  }
  const std::uint8_t* Shared() const { return m_shared; }

 private:
  bench::Child m_process;
  int m_fd = -1;
  std::uint8_t* m_shared = nullptr;
};

// ---- the run's processes --------------------------------------------------------------------------

// Owned by main: destroyed before main returns, while the bus of this thread still works (a
// function-local static would call PostMessage from the exit handlers, after this thread's
// bus state is gone).
struct Fixture {
  Fixture() : xvfbUp(xvfb.Start(kScreenWidth, kScreenHeight) && bench::PaintNoise(xvfb.Display())) {}
  ~Fixture() {
    vidcap.reset();
    peer.reset();
  }

  VidCap* StartVidCap() {
    if (!vidcap && xvfbUp && !vidcapTried) vidcap = std::make_unique<VidCap>();
    vidcapTried = true;
    return vidcap && vidcap->Ready() ? vidcap.get() : nullptr;
  }
  void StopVidCap() { vidcap.reset(); }
  SocketPeer* StartPeer() {
    if (!peer) peer = std::make_unique<SocketPeer>();
    return peer->Ready() ? peer.get() : nullptr;
  }

  bench::Xvfb xvfb;  // first made, last gone; its screen holds noise
  bool xvfbUp;
  Environment environment;
  std::unique_ptr<SocketPeer> peer;
  std::unique_ptr<VidCap> vidcap;
  bool vidcapTried = false;
};

Fixture* g_fixture = nullptr;

void Fps(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void GetFrameVidCap(benchmark::State& state) {
  VidCap* vidcap = g_fixture->StartVidCap();
  if (!vidcap) {
    state.SkipWithError("tmvidcap did not start or serves no frame");
    return;
  }
  std::vector<std::uint8_t> out(kFrameBytes);
  int width = 0, height = 0;
  for (auto _ : state) {
    if (!vidcap->Request()) {
      state.SkipWithError("no frame");
      return;
    }
    if (!vidcap->Copy(out, width, height) || width != kWidth || height != kHeight) {
      state.SkipWithError("frame channel read failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Fps(state);
}

void GetFramePeer(benchmark::State& state) {
  SocketPeer* peer = g_fixture->StartPeer();
  if (!peer) {
    state.SkipWithError("no echo peer");
    return;
  }
  std::vector<std::uint8_t> out(kFrameBytes);
  for (auto _ : state) {
    if (!peer->PingPong()) {
      state.SkipWithError("socket failed");
      return;
    }
    std::memcpy(out.data(), peer->Shared(), kFrameBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Fps(state);
}

// ---- ScreenDevice1080 ----------------------------------------------------------------------------

void ScreenDevice(benchmark::State& state, int outputWidth, int outputHeight) {
  g_fixture->StopVidCap();
  if (!g_fixture->xvfbUp) {
    state.SkipWithError("no X server");
    return;
  }
  const std::string window = "0 0 1920 1080 " + std::to_string(outputWidth) + " " + std::to_string(outputHeight) + " 1";
  const std::string key = Environment::ScreenSource(2, window);
  CaptureClientList clients;
  CScreenCapDevice device(kScreenDevice, 7, key, &clients);
  device.SetCaptureOwner(&device);
  device.SetPaceMs(0);
  if (device.BeginCapture() != 0 || !device.ChannelOpened() || !device.UsesSharedMemory()) {
    state.SkipWithError("the device does not start with MIT-SHM");
    device.CloseDevice();
    return;
  }
  // The first grab makes the run's buffers and the channel's generation of that size.
  if (!device.CaptureScreen()) state.SkipWithError("grab failed");
  for (auto _ : state) {
    if (!device.CaptureScreen()) {
      state.SkipWithError("grab failed");
      break;
    }
  }
  device.EndCapture();
  device.CloseDevice();
  Fps(state);
}

void ScreenDeviceFull(benchmark::State& state) { ScreenDevice(state, kScreenWidth, kScreenHeight); }
void ScreenDeviceResize(benchmark::State& state) { ScreenDevice(state, kWidth, kHeight); }

void ScreenDevicePeer(benchmark::State& state) {
  g_fixture->StopVidCap();
  Display* display = g_fixture->xvfbUp ? XOpenDisplay(g_fixture->xvfb.Display().c_str()) : nullptr;
  if (!display) {
    state.SkipWithError("no X server");
    return;
  }
  const int screen = DefaultScreen(display);
  XShmSegmentInfo segment{};
  segment.shmid = -1;
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &segment, kScreenWidth, kScreenHeight);
  bool attached = false;
  if (image) {
    segment.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
  }
  if (segment.shmid >= 0) {
    void* address = shmat(segment.shmid, nullptr, 0);
    shmctl(segment.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    if (address != reinterpret_cast<void*>(-1)) {
      segment.shmaddr = image->data = static_cast<char*>(address);
      segment.readOnly = False;
      attached = XShmAttach(display, &segment) != 0;
      XSync(display, False);
    }
  }
  if (!attached) {
    state.SkipWithError("no MIT-SHM");
  } else {
    for (auto _ : state) {
      if (!XShmGetImage(display, RootWindow(display, screen), image, 0, 0, AllPlanes)) {
        state.SkipWithError("XShmGetImage failed");
        break;
      }
      benchmark::DoNotOptimize(image->data);
      benchmark::ClobberMemory();
    }
    Fps(state);
    XShmDetach(display, &segment);
    XSync(display, False);
  }
  if (image) {
    if (segment.shmaddr) shmdt(segment.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
}

}  // namespace

BENCHMARK(GetFrameVidCap)->Name("GetFrame640/tmvidcap")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(GetFramePeer)->Name("GetFrame640/peer")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ScreenDeviceFull)->Name("ScreenDevice1080/device")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScreenDeviceResize)->Name("ScreenDevice1080/device_resize640")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScreenDevicePeer)->Name("ScreenDevice1080/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kEchoRole) == 0) return EchoChild();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    Fixture fixture;
    g_fixture = &fixture;
    if (!fixture.xvfbUp) std::fprintf(stderr, "capture_bench: Xvfb did not start\n");
    benchmark::RunSpecifiedBenchmarks();
    g_fixture = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
