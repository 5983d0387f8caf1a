// The whole road of a watched network camera, on real processes, against Debian's motion.
//
// The fake multipart camera (tests/fakes/netcam) serves a fixed sequence of 640x480 JPEGs with a
// block moving across them at 10 frames/s. tmvidcap captures it for media source 1 (device 31)
// and QuorMotDet runs one profile on the device at its default settings (event files on); the
// benchmark plays the main program. In the same run motion watches the same stream with its
// picture output on, from a configuration written into a temporary folder (its stream and web
// control off, every port it could open on 127.0.0.1 only).
//
// Both watch for kSeconds once they analyse frames; the CPU time (user + system) of each process
// comes from its own accounting (its CPU-time clock), read at the start and the end of the span.
// Before the road, both programs stand at rest for kRestSeconds (tmvidcap without a client,
// QuorMotDet without a running profile): their CPU seconds per minute are reported too.
// Frames analysed, counted over the span from what each side did. Both decode every frame they
// analyse, and only those: tmvidcap decodes a frame only when a client asks for one, and the
// detector, its only client, asks on its frame tick and compares every frame it gets. So the
// count is the JPEG decodes of each process, counted by a uprobe on the library function it
// decodes with: tjDecompress2 of libturbojpeg in tmvidcap, avcodec_send_packet of libavcodec
// in motion (its libjpeg only writes the pictures). Uprobes need root; without them the
// frames written into the device's frame channel (the benchmark reads it as one more reader)
// and the frames the camera served stand in. Beside them, as checks: those channel frames, and
// the pictures motion saved (the frames in which it found motion). The reported time of a
// variant is its CPU time per analysed frame (manual time), so the printed ratio is tamrel's
// cost per frame over motion's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "BenchMainProgram.h"
#include "BenchProcess.h"
#include "BenchRuntime.h"
#include "RoadBenchSupport.h"
#include "UprobeCount.h"
#include "common/ProductRegistry.h"
#include "common/ServerLink.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "framechannel/FrameChannel.h"
#include "platform/bus/Bus.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace {

namespace fs = std::filesystem;
using platform::DWORD;
using namespace bench::road;

constexpr int kSeconds = 40;
constexpr int kRestSeconds = 20;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kSequence = 20;        // frames in the camera's loop
constexpr int kIntervalMs = 100;     // 10 frames/s
constexpr int kMediaSource = 1;
constexpr int kDevice = 31;          // the first network camera
constexpr int kProfile = 1;
constexpr double kDetectorTickS = 0.25;  // for scale: the frames the detector's pace allows
constexpr int kMotionFrameRate = 10;
constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5";


// Counts the frames written into a device's frame channel, as a reader that polls it.
class ChannelFrameCounter {
 public:
  explicit ChannelFrameCounter(int device) : m_thread([this, device] { Count(device); }) {}
  ~ChannelFrameCounter() {
    m_quit = true;
    m_thread.join();
  }
  int Frames() const { return m_frames; }

 private:
  void Count(int device) {
    CFrameChannel channel(FrameChannelRole::Reader);
    std::vector<std::uint8_t> buffer;
    platform::DWORD stamp = 0;
    while (!m_quit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!channel.IsOpen() && !channel.Open(device, 0)) continue;
      int width = 0, height = 0, rowBytes = 0;
      if (!channel.ReadGeometry(width, height, rowBytes)) continue;
      buffer.resize(static_cast<std::size_t>(height) * static_cast<std::size_t>(rowBytes));
      if (channel.Read(buffer.data(), buffer.size(), stamp, width, height, rowBytes)) ++m_frames;
    }
  }

  std::atomic<bool> m_quit{false};
  std::atomic<int> m_frames{0};
  std::thread m_thread;
};

int CountFiles(const fs::path& folder) {
  std::error_code ignored;
  int files = 0;
  for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) ++files;
  return files;
}

struct Figures {
  bool ok = false;
  std::string error;
  double tamrelCpu = 0, vidcapCpu = 0, detectorCpu = 0, motionCpu = 0;
  double tamrelFrames = 0, motionFrames = 0, served = 0, detectorTicks = 0, channelFrames = 0, pictures = 0;
  double vidcapRest = 0, detectorRest = 0;  // CPU seconds per minute at rest
};

int CountLines(const fs::path& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// One run of both watchers side by side; made once, reported by both variants.
const Figures& Run() {
  static const Figures figures = [] {
    Figures f;
    char pattern[] = "/tmp/tamrel-motionroad-XXXXXX";
    if (!::mkdtemp(pattern)) return f;
    const fs::path root = pattern;
    const RemovedFolder cleanup{root};
    bench::UseRuntimeFolder();
    ::setenv("TAMREL_REGISTRY", (root / "registry.db").c_str(), 1);
    const fs::path install = root / "install";
    fs::create_directories(install / "programs");
    fs::create_directories(install / "webcast" / "motdet");
    // The programs live in the programs folder of the installation, where they find its instance.
    const fs::path built = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "programs";
    for (const char* name : {"QuorMotDet", "tmvidcap", "tmrec"}) {
      std::error_code ignored;
      fs::copy_file(built / name, install / "programs" / name, fs::copy_options::overwrite_existing, ignored);
    }
    SetProductKey(kProduct);
    SetText(kProduct, "Installed Dir", fs::canonical(install).string());
    SetText(kProduct, "Debug Dir", fs::read_symlink("/proc/self/exe").parent_path().parent_path().string());

    // The camera, looping over the sequence.
    bench::Child cameraProcess;
    const int port = StartSceneCamera(cameraProcess, root, kSequence, kWidth, kHeight, {"--log-file", (root / "gets").string()});
    if (port == 0) {
      f.error = "the fake camera did not start";
      return f;
    }
    const std::string uri = "/video?interval=" + std::to_string(kIntervalMs);

    // Media source 1 on the camera, as the source wizard saves a network camera.
    const std::string media = std::string(kProduct) + "\\MediaSource" + std::to_string(kMediaSource);
    SetNetCamSource(media, "31. Network Camera:Bench", port, uri, "Camera");

    // One profile at its defaults on the device, started with the detector; no responses.
    const std::string profile = std::string(kProduct) + "\\MotDet\\" + std::to_string(kProfile);
    SetProfile(profile, "Road", kDevice, 0);

    // motion, on the same stream, writing its pictures into the temporary folder.
    const fs::path motionDir = root / "motion";
    fs::create_directories(motionDir / "pictures");
    {
      std::ofstream conf(motionDir / "motion.conf");
      conf << MotionConfigHead(motionDir, "http://127.0.0.1:" + std::to_string(port) + uri, kWidth, kHeight, kMotionFrameRate)
           << "picture_output on\nmovie_output off\n"
           << "webcontrol_port 0\nwebcontrol_localhost on\nstream_port 0\nstream_localhost on\n";
    }

    MainProgram main(kDevice);
    if (!main.Opened()) {
      f.error = "the server link did not open";
      return f;
    }
    const std::string vidcapLine =
        BuildCaptureCommandLine((install / "programs" / "tmvidcap").string(), kMediaSource, main.Window());
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TAMREL_MESSAGEBOX_ANSWER", "escape", 1);
    bench::Child vidcap, detector, motion;
    if (!vidcap.Start(platform::SplitCommandLine(vidcapLine), -1, true) ||
        !WaitFor([&] { return main.Capture() != 0; }, 30000, 50)) {
      f.error = "tmvidcap did not announce its window";
      return f;
    }
    char cp[32];
    std::snprintf(cp, sizeof cp, "CP:0x%08x:0", main.Window());
    // At rest first: the capture program without a client, the detector without a running profile.
    if (!detector.Start({(install / "programs" / "QuorMotDet").string(), cp}, -1, true)) {
      f.error = "the detector did not start";
      return f;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    {
      const double rv0 = CpuSeconds(vidcap.Pid()), rd0 = CpuSeconds(detector.Pid());
      std::this_thread::sleep_for(std::chrono::seconds(kRestSeconds));
      f.vidcapRest = (CpuSeconds(vidcap.Pid()) - rv0) * 60.0 / kRestSeconds;
      f.detectorRest = (CpuSeconds(detector.Pid()) - rd0) * 60.0 / kRestSeconds;
    }
    detector.Stop(SIGTERM, 0);
    SetDword(profile, "Autostart", 1);
    if (!detector.Start({(install / "programs" / "QuorMotDet").string(), cp}, -1, true) ||
        !WaitFor([&] { return main.Statuses() > 0; }, 30000, 50)) {
      f.error = "the detector's profile did not start";
      return f;
    }
    if (!motion.Start({"motion", "-n", "-c", (motionDir / "motion.conf").string()}, -1, true)) {
      f.error = "motion is not installed (bench/setup installs it)";
      return f;
    }
    ChannelFrameCounter channelFrames(kDevice);
    // Both settle (connections, the detector's first frames, motion's reference frame).
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const int gets = CountLines(root / "gets");
    const int written0 = channelFrames.Frames(), pictures0 = CountFiles(motionDir / "pictures");
    bench::UprobeCounter vidcapDecodes(vidcap.Pid(), MappedLibrary(vidcap.Pid(), "libturbojpeg.so"), "tjDecompress2");
    bench::UprobeCounter motionDecodes(motion.Pid(), MappedLibrary(motion.Pid(), "libavcodec.so"), "avcodec_send_packet");
    const double v0 = CpuSeconds(vidcap.Pid()), d0 = CpuSeconds(detector.Pid()), m0 = CpuSeconds(motion.Pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const double v1 = CpuSeconds(vidcap.Pid()), d1 = CpuSeconds(detector.Pid()), m1 = CpuSeconds(motion.Pid());
    const int written1 = channelFrames.Frames(), pictures1 = CountFiles(motionDir / "pictures");
    const std::uint64_t vidcapDecoded = vidcapDecodes.Calls(), motionDecoded = motionDecodes.Calls();
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!vidcap.Running() || !detector.Running() || !motion.Running() || v1 < 0 || d1 < 0 || m1 < 0 || gets < 2) {
      f.error = "a watcher ended or never connected to the camera";
      return f;
    }
    f.vidcapCpu = v1 - v0;
    f.detectorCpu = d1 - d0;
    f.tamrelCpu = f.vidcapCpu + f.detectorCpu;
    f.motionCpu = m1 - m0;
    f.served = span * 1000.0 / kIntervalMs;
    f.channelFrames = written1 - written0;
    f.pictures = pictures1 - pictures0;
    f.tamrelFrames = vidcapDecodes.Usable() ? static_cast<double>(vidcapDecoded) : f.channelFrames;
    // Without uprobes (not root): motion decodes every frame the camera serves, as the counted
    // runs show; its pictures would undercount, since it finds motion in only part of them.
    f.motionFrames = motionDecodes.Usable() ? static_cast<double>(motionDecoded)
                                            : std::min(f.served, span * kMotionFrameRate);
    f.detectorTicks = span / kDetectorTickS;
    std::printf("in %.1f s: tmvidcap decoded %s frames and wrote %d into the channel; motion decoded %s frames and "
                "saved %d pictures; the detector's folder holds %d event files\n",
                span, vidcapDecodes.Usable() ? std::to_string(vidcapDecoded).c_str() : "(not counted)",
                written1 - written0, motionDecodes.Usable() ? std::to_string(motionDecoded).c_str() : "(not counted)",
                pictures1 - pictures0, CountFiles(install / "webcast"));
    if (f.tamrelFrames < 1 || f.motionFrames < 1) {
      f.error = "no frames analysed in the span";
      return f;
    }
    motion.Stop(SIGTERM, 0);
    detector.Stop(SIGTERM, 0);
    vidcap.Stop(SIGTERM, 0);
    f.ok = true;
    return f;
  }();
  return figures;
}

void Report(benchmark::State& state, double cpu, double frames) {
  const Figures& f = Run();
  if (TimePerFrame(state, f.ok, f.error, cpu, frames)) state.counters["cpu_s"] = cpu;
}

void BM_RoadTamrel(benchmark::State& state) {
  const Figures& f = Run();
  Report(state, f.tamrelCpu, f.tamrelFrames);
  if (f.ok) {
    state.counters["vidcap_s"] = f.vidcapCpu;
    state.counters["detector_s"] = f.detectorCpu;
    state.counters["vidcap_rest_s_per_min"] = f.vidcapRest;
    state.counters["detector_rest_s_per_min"] = f.detectorRest;
    state.counters["ticks"] = f.detectorTicks;
    state.counters["channel_frames"] = f.channelFrames;
  }
}
void BM_RoadMotion(benchmark::State& state) {
  const Figures& f = Run();
  Report(state, f.motionCpu, f.motionFrames);
  if (f.ok) {
    state.counters["served"] = f.served;
    state.counters["pictures"] = f.pictures;
  }
}

}  // namespace

BENCHMARK(BM_RoadMotion)->Name("MotionRoad/peer")->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadTamrel)->Name("MotionRoad/tamrel")->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
