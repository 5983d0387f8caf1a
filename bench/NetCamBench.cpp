// The network camera's stream reading against the work it cannot avoid, in one run.
//
// MultipartScan/scanner: MultipartScanner fed a 4 MiB multipart stream (parts of 24 KiB of
//   JPEG-like bytes after the default separator) in 64 KiB reads, every frame taken and dropped.
//   Its peer is glibc memmem finding every separator of the same stream held whole in memory.
// NetCamStream640/device: CMjpegCamDevice grabbing the frames of a 640x480 camera on 127.0.0.1
//   (tests/fakes/netcam, no pause between parts): HTTP read, scan, JPEG decode and the write into
//   the frame channel. Its peer reads the same stream through platform::HttpRequest, splits it
//   with memmem and decodes each picture with TurboJPEG into one buffer: the bare work of a
//   frame. Both report frames per second ("fps").
// NetCamDelivery/capture/<fps>: a frame client of the network camera device, with the capture
//   thread of tmvidcap running the device as it does there, asks for a frame 50 times a second
//   (RequestFrame, as the capture window does on WM_CAPTURE_GET_FRAME, then a read of the frame
//   channel) while the camera sends 50 pictures at <fps> pictures a second. It reports the new
//   frames the client read against the pictures the camera sent ("delivered", target 0.95 and
//   above). Its peer reads the same stream through platform::HttpRequest and counts the parts:
//   what arrives at all.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include "capture/device/CaptureClient.h"
#include "capture/device/CaptureControl.h"
#include "capture/device/CaptureMessages.h"
#include "capture/netcam/MjpegCamDevice.h"
#include "capture/netcam/MultipartScanner.h"
#include "common/HttpSession.h"
#include "common/ProductRegistry.h"
#include "framechannel/FrameChannel.h"
#include "mediasource/PrivateStruct.h"
#include "platform/inet/HttpRequest.h"
#include "platform/registry/Registry.h"

extern char** environ;

namespace {

constexpr char kSeparator[] = "--myboundary\nContent-type: image/jpeg\n\n";
constexpr std::size_t kStreamBytes = 4 << 20;
constexpr std::size_t kPartBytes = 24 << 10;
constexpr std::size_t kReadBytes = 64 << 10;

std::string Stream() {
  std::string stream;
  std::uint32_t x = 12345;
  while (stream.size() < kStreamBytes) {
    stream += kSeparator;
    for (std::size_t i = 0; i < kPartBytes; ++i) {
      x = x * 1664525u + 1013904223u;
      // Plenty of '-' and '\n', as in entropy-coded data, so that partial matches happen.
      const std::uint8_t b = static_cast<std::uint8_t>(x >> 24);
      stream += static_cast<char>(b < 8 ? '-' : b < 12 ? '\n' : b);
    }
  }
  stream += kSeparator;
  return stream;
}

void MultipartScanScanner(benchmark::State& state) {
  const std::string stream = Stream();
  MultipartScanner scanner;
  std::size_t frames = 0;
  for (auto _ : state) {
    scanner.SetSeparator(kSeparator);
    for (std::size_t at = 0; at < stream.size(); at += kReadBytes) {
      const std::size_t n = std::min(kReadBytes, stream.size() - at);
      std::memcpy(scanner.WritableTail(n).data(), stream.data() + at, n);
      scanner.Commit(n);
      while (scanner.GetState() == MultipartScanner::State::FrameReady) {
        benchmark::DoNotOptimize(scanner.Frame().data());
        ++frames;
        scanner.DropFrame();
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void MultipartScanPeer(benchmark::State& state) {
  const std::string stream = Stream();
  const std::size_t length = std::strlen(kSeparator);
  std::size_t frames = 0;
  for (auto _ : state) {
    const char* at = stream.data();
    const char* end = stream.data() + stream.size();
    while (const void* hit = ::memmem(at, static_cast<std::size_t>(end - at), kSeparator, length)) {
      ++frames;
      at = static_cast<const char*>(hit) + length;
    }
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

BENCHMARK(MultipartScanScanner)->Name("MultipartScan/scanner")->Unit(benchmark::kMicrosecond);
BENCHMARK(MultipartScanPeer)->Name("MultipartScan/peer")->Unit(benchmark::kMicrosecond);

// --- the loopback camera -------------------------------------------------------------------

std::string SourceDir() {
  const char* dir = std::getenv("TAMREL_SOURCE_DIR");
  if (dir && *dir) return dir;
  // bench/NetCamBench.cpp lies in the source tree's bench folder; the compiler names it
  // relative to the build folder, which holds this program in its bench folder.
  std::filesystem::path file(__FILE__);
  if (file.is_relative()) file = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / file;
  return std::filesystem::weakly_canonical(file).parent_path().parent_path().string();
}

// A 640x480 camera picture: smooth colours with some detail, as a camera gives.
std::vector<std::uint8_t> CameraJpeg() {
  constexpr int w = 640, h = 480;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>(((x / 8) ^ (y / 8)) * 37);
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0);
  std::vector<std::uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// The fake camera, started once for the run and killed when the program ends.
class Camera {
 public:
  Camera() {
    m_dir = std::filesystem::temp_directory_path() / ("tamrel-netcam-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    const std::vector<std::uint8_t> jpeg = CameraJpeg();
    jpegBytes = jpeg.size();
    std::ofstream(m_dir / "frame.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                                static_cast<std::streamsize>(jpeg.size()));
    const std::string script = SourceDir() + "/tests/fakes/netcam/netcam_fake.py";
    const std::string portFile = (m_dir / "port").string();
    const std::string frame = (m_dir / "frame.jpg").string();
    std::vector<std::string> args{"/usr/bin/python3", script,  "--port-file", portFile,
                                  "--log-file",      Log(), "--frames",    frame};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
    for (int i = 0; i < 300 && m_pid > 0 && !std::filesystem::exists(portFile); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ifstream in(portFile);
    in >> port;
  }
  ~Camera() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // The GETs answered so far.
  int Gets() const {
    std::ifstream in(Log());
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  int port = 0;
  std::size_t jpegBytes = 0;

 private:
  std::filesystem::path m_dir;
  std::string Log() const { return (m_dir / "log").string(); }

  pid_t m_pid = -1;
};

Camera& TheCamera() {
  static Camera camera;
  return camera;
}

std::string StreamUrl() { return "http://127.0.0.1:" + std::to_string(TheCamera().port) + "/video?interval=0"; }

// A private settings store and runtime folder for the device, removed at the end.
struct Sandbox {
  Sandbox() {
    dir = std::filesystem::temp_directory_path() / ("tamrel-netcam-bench-store-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "run");
    ::setenv("TAMREL_REGISTRY", (dir / "registry.db").c_str(), 1);
    ::setenv("TAMREL_RUNTIME_DIR", (dir / "run").c_str(), 1);
  }
  ~Sandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
};

constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\1";

void MakeCameraKey(const std::string& path, int port, const std::string& uri) {
  using namespace platform;
  HKEY key = nullptr;
  if (RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS) return;
  NetCamSourcePrivate record;
  record.kind = 1;
  record.cameraType = 1;
  record.cameraSubtype = 1;
  record.host = "127.0.0.1";
  record.port = static_cast<std::uint32_t>(port);
  record.width = 640;
  record.height = 480;
  const PrivateStructBytes bytes = record.Encode();
  RegSetValue(key, "PrivateStruct", REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
  RegSetValue(key, "URI", REG_SZ, reinterpret_cast<const BYTE*>(uri.c_str()), static_cast<DWORD>(uri.size() + 1));
  RegCloseKey(key);
}

// The camera's key in the run's store, asking for `uri`.
std::string CameraKey(const std::string& uri) {
  static Sandbox sandbox;
  SetProductKey(kProduct);
  const std::string key = std::string(kProduct) + "\\MediaSource1\\Source0";
  MakeCameraKey(key, TheCamera().port, uri);
  return key;
}

// The device reads its camera from the key and is its own capture owner; false when it cannot.
bool ReadCamera(CMjpegCamDevice& device, const std::string& key) {
  platform::HKEY open = nullptr;
  platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, key.c_str(), platform::KEY_READ, &open);
  const bool read = open && device.ReadSettings(open);
  if (open) platform::RegCloseKey(open);
  device.SetCaptureOwner(&device);
  return read;
}

void NetCamStreamDevice(benchmark::State& state) {
  if (TheCamera().port == 0) {
    state.SkipWithError("the camera did not start");
    return;
  }
  const std::string key = CameraKey("/video?interval=0");
  CaptureClientList clients;
  CMjpegCamDevice device(31, 0, key, &clients);
  const bool read = ReadCamera(device, key);
  device.OpenDevice();
  if (!read || device.BeginCapture() != 0) {
    state.SkipWithError("the stream does not open");
    return;
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    if (device.GrabFrame(&device) != 0) {
      state.SkipWithError("no frame");
      break;
    }
    ++frames;
  }
  device.EndCapture();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void NetCamStreamPeer(benchmark::State& state) {
  if (TheCamera().port == 0) {
    state.SkipWithError("the camera did not start");
    return;
  }
  CHttpSession session;
  platform::HttpRequestOptions options;
  std::unique_ptr<platform::HttpRequest> request = session.OpenRequest(StreamUrl(), options);
  if (!request || !request->Send().Ok()) {
    state.SkipWithError("the stream does not open");
    return;
  }
  const std::size_t length = std::strlen(kSeparator);
  std::vector<char> buffer;
  std::size_t held = 0;
  std::vector<std::uint8_t> pixels(640 * 3 * 480);
  tjhandle tj = tjInitDecompress();
  std::int64_t frames = 0;
  for (auto _ : state) {
    // Read until two separators stand in the buffer, decode what lies between, keep the rest.
    for (;;) {
      const void* first = ::memmem(buffer.data(), held, kSeparator, length);
      const char* start = first ? static_cast<const char*>(first) + length : nullptr;
      const void* second =
          start ? ::memmem(start, held - static_cast<std::size_t>(start - buffer.data()), kSeparator, length) : nullptr;
      if (second) {
        const char* end = static_cast<const char*>(second);
        tjDecompress2(tj, reinterpret_cast<const unsigned char*>(start), static_cast<unsigned long>(end - start),
                      pixels.data(), 640, 640 * 3, 480, TJPF_RGB, 0);
        const std::size_t rest = held - static_cast<std::size_t>(end - buffer.data());
        std::memmove(buffer.data(), end, rest);
        held = rest;
        break;
      }
      if (buffer.size() - held < kReadBytes) buffer.resize(held + 2 * kReadBytes);
      const platform::HttpReadResult r = request->Read(buffer.data() + held, kReadBytes, 5000);
      if (r.status != platform::HttpReadStatus::Data) {
        state.SkipWithError("the stream ended");
        tjDestroy(tj);
        return;
      }
      held += r.bytes;
    }
    ++frames;
  }
  tjDestroy(tj);
  request->Close();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// --- a client asking faster than the camera sends ---------------------------------------------

constexpr int kDeliveryPictures = 50;
constexpr auto kClientPeriod = std::chrono::milliseconds(20);

std::string DeliveryPath(int fps) {
  return "/video?interval=" + std::to_string(1000 / fps) + "&count=" + std::to_string(kDeliveryPictures);
}

// How long the camera's pictures take, plus room for the stream to open and the last to come.
std::chrono::milliseconds DeliveryTime(int fps) {
  return std::chrono::milliseconds(kDeliveryPictures * 1000 / fps + 1500);
}

void SetDelivered(benchmark::State& state, std::int64_t received, std::int64_t sent) {
  state.counters["delivered"] = sent > 0 ? static_cast<double>(received) / static_cast<double>(sent) : 0.0;
}

// The capture window's part that the device needs: no windows, no dependents.
class NoControl final : public CCaptureControl {
 public:
  platform::HWND ControlWindow() const override { return 0; }
  platform::HWND ControllerWindow() const override { return 0; }
  bool NotifyDependents(CCaptureDevice*, int) override { return true; }
};

void NetCamDeliveryCapture(benchmark::State& state) {
  const int fps = static_cast<int>(state.range(0));
  if (TheCamera().port == 0) {
    state.SkipWithError("the camera did not start");
    return;
  }
  std::int64_t received = 0;
  std::int64_t sent = 0;
  std::vector<std::uint8_t> pixels(640 * 3 * 480);
  for (auto _ : state) {
    const std::string key = CameraKey(DeliveryPath(fps));
    CaptureClientList clients;
    NoControl control;
    CMjpegCamDevice device(31, 0, key, &clients);
    const bool read = ReadCamera(device, key);
    device.SetControl(&control);
    if (!read || !device.StartThread()) {
      state.SkipWithError("the device does not start");
      return;
    }
    const platform::DWORD id = device.AddClient(kClientTagMainProgram);
    CFrameChannel reader(FrameChannelRole::Reader);
    platform::DWORD stamp = 0;
    const auto end = std::chrono::steady_clock::now() + DeliveryTime(fps);
    const int gets = TheCamera().Gets();
    std::int64_t frames = 0;
    // Until the device opens the stream a second time: the pictures after that are not counted.
    while (std::chrono::steady_clock::now() < end && TheCamera().Gets() <= gets + 1) {
      const auto next = std::chrono::steady_clock::now() + kClientPeriod;
      if (IsCaptureClientReply(device.RequestFrame(id)) && (reader.IsOpen() || reader.Open(31, 0))) {
        int w = 0, h = 0, rowBytes = 0;
        // Only a frame newer than the stamp is read.
        if (reader.Read(pixels.data(), pixels.size(), stamp, w, h, rowBytes)) ++frames;
      }
      std::this_thread::sleep_until(next);
    }
    reader.Close();
    device.QuitThread(CCaptureDevice::kQuitWaitMs);
    device.SetControl(nullptr);
    received += frames;
    sent += kDeliveryPictures;
  }
  SetDelivered(state, received, sent);
}

void NetCamDeliveryPeer(benchmark::State& state) {
  const int fps = static_cast<int>(state.range(0));
  if (TheCamera().port == 0) {
    state.SkipWithError("the camera did not start");
    return;
  }
  const std::string key = "--myboundary";
  std::int64_t received = 0;
  std::int64_t sent = 0;
  std::vector<char> buffer(kReadBytes);
  for (auto _ : state) {
    CHttpSession session;
    platform::HttpRequestOptions options;
    std::unique_ptr<platform::HttpRequest> request =
        session.OpenRequest("http://127.0.0.1:" + std::to_string(TheCamera().port) + DeliveryPath(fps), options);
    if (!request || !request->Send().Ok()) {
      state.SkipWithError("the stream does not open");
      return;
    }
    // Every boundary but the first closes a part; the camera sends one after its last part.
    std::int64_t boundaries = 0;
    std::string carry;
    const auto end = std::chrono::steady_clock::now() + DeliveryTime(fps);
    while (std::chrono::steady_clock::now() < end) {
      const platform::HttpReadResult r = request->Read(buffer.data(), buffer.size(), 100);
      if (r.status == platform::HttpReadStatus::Timeout) continue;
      if (r.status != platform::HttpReadStatus::Data) break;
      std::string text = carry + std::string(buffer.data(), r.bytes);
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) ++boundaries;
      carry = text.substr(text.size() - std::min(text.size(), key.size() - 1));
    }
    request->Close();
    received += std::max<std::int64_t>(0, boundaries - 1);
    sent += kDeliveryPictures;
  }
  SetDelivered(state, received, sent);
}

BENCHMARK(NetCamDeliveryCapture)->Name("NetCamDelivery/capture")->Arg(10)->Arg(25)->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NetCamDeliveryPeer)->Name("NetCamDelivery/peer")->Arg(10)->Arg(25)->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(NetCamStreamDevice)->Name("NetCamStream640/device")->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(NetCamStreamPeer)->Name("NetCamStream640/peer")->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
