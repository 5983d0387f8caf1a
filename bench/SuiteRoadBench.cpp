// The whole suite as a user runs it, against Debian's motion on the same streams in the same run.
//
// A private Xvfb; one or eight fake multipart cameras (tests/fakes/netcam) serving a fixed
// sequence of 640x480 JPEGs with a moving block at 10 frames/s, each a media source of its own
// (devices 31, 32, ...) with one motion profile that autostarts. The real `tamrel` starts from
// an install folder of its own, in its window (not in the tray), and starts what a user's
// installation starts: one tmvidcap per media source and QuorMotDet with the profiles. In the
// same run motion watches the same streams (every camera in one motion process) at the
// detector's rate of 4 frames/s, with its picture output on, from a configuration in a
// temporary folder (stream and web control off).
//
// Each variant measures kSeconds once both sides analyse frames; the CPU time (user + system) of
// every process comes from its own accounting (its CPU-time clock), read at the start and the end
// of the span. Frames analysed: the JPEG decodes of each side, counted by uprobes
// (tjDecompress2 in every tmvidcap, avcodec_send_packet in motion), as bench/MotionRoadBench
// explains; without uprobes (not root) the frames served stand in on both sides. The time of a
// variant is its CPU time per analysed frame, so the printed ratios are the suite's cost per
// frame over motion's, per process and summed.
//
// Variants ("SuiteRoad/<what>/<cameras>"): the detector's window hidden (as an autostart leaves
// it), shown (woken as the module tile's start wakes it), and hidden on a loaded machine (one
// busy process per processor besides the benchmark, niced to 0 as a parallel build is, for the
// span only). Per thread of tamrel, QuorMotDet and the tmvidcaps (summed by thread name), the CPU
// time and the wake-ups of the span from /proc/<pid>/task/*/schedstat go to the standard error,
// with the load average.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "BenchProcess.h"
#include "BenchRuntime.h"
#include "RoadBenchSupport.h"
#include "UprobeCount.h"
#include "common/ProductRegistry.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

namespace {

namespace fs = std::filesystem;
using platform::DWORD;
using namespace bench::road;

constexpr int kSeconds = 40;
constexpr int kSettleSeconds = 8;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kSequence = 20;
constexpr int kIntervalMs = 100;  // 10 frames/s
constexpr int kFirstDevice = 31;
constexpr int kMotionFrameRate = 4;  // the detector's analysis rate (its 250 ms frame tick)
constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5";

std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    std::istringstream in(ReadText(task.path() / "children"));
    for (pid_t child; in >> child;) found.push_back(child);
  }
  return found;
}

std::string NameOf(pid_t pid) {
  std::string name = ReadText("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Per thread: run time (ns) and the times it was put on a processor, from schedstat.
struct ThreadTimes {
  std::string name;
  double cpuNs = 0;
  double runs = 0;
};
std::map<std::string, ThreadTimes> Threads(pid_t pid) {
  std::map<std::string, ThreadTimes> threads;
  std::error_code ignored;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    ThreadTimes t;
    t.name = ReadText(task.path() / "comm");
    while (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
    std::istringstream in(ReadText(task.path() / "schedstat"));
    double wait = 0;
    in >> t.cpuNs >> wait >> t.runs;
    threads[task.path().filename().string()] = t;
  }
  return threads;
}

double LoadAverage() {
  double one = 0;
  std::istringstream(ReadText("/proc/loadavg")) >> one;
  return one;
}

enum class Window { Hidden, Shown };
enum class Load { Quiet, Busy };

struct Figures {
  bool ok = false;
  std::string error;
  double tamrelCpu = 0, vidcapCpu = 0, detectorCpu = 0, motionCpu = 0;
  double suiteFrames = 0, motionFrames = 0;
  double load = 0;
};

// The programs of the installation: the benchmark's own build, or the folder named by
// TAMREL_BENCH_PROGRAMS (another build's programs, to compare two builds on one machine).
fs::path BuiltPrograms() {
  if (const char* other = std::getenv("TAMREL_BENCH_PROGRAMS"); other && *other) return other;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "programs";
}

void PrintThreads(const char* program, const std::map<std::string, ThreadTimes>& before,
                  const std::map<std::string, ThreadTimes>& after, double span) {
  std::map<std::string, std::pair<double, double>> byName;  // cpu ms, wake-ups summed per name
  for (const auto& [tid, t] : after) {
    const auto found = before.find(tid);
    const double cpu0 = found == before.end() ? 0 : found->second.cpuNs;
    const double runs0 = found == before.end() ? 0 : found->second.runs;
    auto& sum = byName[t.name];
    sum.first += (t.cpuNs - cpu0) / 1e6;
    sum.second += t.runs - runs0;
  }
  for (const auto& [name, sum] : byName) {
    if (sum.second < 1) continue;
    std::fprintf(stderr, "  %-10s %-16s %8.1f ms/min %7.2f wake-ups/s %7.3f ms/wake\n", program, name.c_str(),
                 sum.first * 60.0 / span, sum.second / span, sum.first / sum.second);
  }
}

Figures Run(int cameras, Window window, Load load) {
  Figures f;
  // The bus lives in the runtime folder: made before the first message is registered.
  bench::UseRuntimeFolder();
  RegisterSuiteMessages(SuiteProgram::Tamrel);
  char pattern[] = "/tmp/tamrel-suiteroad-XXXXXX";
  if (!::mkdtemp(pattern)) return f;
  const fs::path root = pattern;
  const RemovedFolder cleanup{root};
  bench::UseRuntimeFolder();
  // The settings store is opened once per process: every run uses the first run's file, with
  // the instance key made afresh.
  static const struct Store {
    fs::path file;
    ~Store() {
      std::error_code ignored;
      for (const char* suffix : {"", "-shm", "-wal"}) fs::remove(file.string() + suffix, ignored);
    }
  } registry{root.string() + "-registry.db"};
  ::setenv("TAMREL_REGISTRY", registry.file.c_str(), 1);
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, kProduct);
  const fs::path install = root / "install";
  fs::create_directories(install / "programs");
  fs::create_directories(install / "webcast" / "motdet");
  const fs::path built = BuiltPrograms();
  for (const char* name : {"tamrel", "QuorMotDet", "tmvidcap", "QuorResp"}) {
    std::error_code ignored;
    fs::copy_file(built / name, install / "programs" / name, fs::copy_options::overwrite_existing, ignored);
  }
  {
    std::error_code ignored;
    fs::copy(SourceDir() + "/install/programs/templates", install / "programs" / "templates", fs::copy_options::recursive,
             ignored);
    fs::copy(SourceDir() + "/install/webcast", install / "webcast",
             fs::copy_options::recursive | fs::copy_options::skip_existing, ignored);
  }
  SetProductKey(kProduct);
  SetText(kProduct, "Installed Dir", fs::canonical(install).string());
  SetDword(kProduct, "Use TWS", 0);
  const std::string manager = std::string(kProduct) + "\\Manager";
  SetDword(manager, "Setup", 1);
  SetDword(manager, "NoWarnOnline", 1);
  SetDword(manager, "NoWarnShutdown", 1);
  SetText(std::string(kProduct) + "\\Dynamic DNS", "Host Name", "bench");

  // The cameras: a fake each, looping over the same sequence.
  const std::vector<std::string> frames = WriteScenes(root, kSequence, kWidth, kHeight);
  const std::string uri = "/video?interval=" + std::to_string(kIntervalMs);
  std::vector<std::unique_ptr<bench::Child>> fakes;
  std::vector<int> ports;
  std::vector<std::uint8_t> autostarts;
  for (int c = 0; c < cameras; ++c) {
    const fs::path portFile = root / ("port" + std::to_string(c));
    std::vector<std::string> args{"/usr/bin/python3", SourceDir() + "/tests/fakes/netcam/netcam_fake.py", "--port-file",
                                  portFile.string(), "--frames"};
    args.insert(args.end(), frames.begin(), frames.end());
    fakes.push_back(std::make_unique<bench::Child>());
    if (!fakes.back()->Start(args, -1, true) ||
        !WaitFor([&] { return fs::exists(portFile) && fs::file_size(portFile) > 0; }, 20000, 100)) {
      f.error = "a fake camera did not start";
      return f;
    }
    int port = 0;
    std::ifstream(portFile) >> port;
    ports.push_back(port);

    const int mediaSource = c + 1, device = kFirstDevice + c;
    const std::string media = std::string(kProduct) + "\\MediaSource" + std::to_string(mediaSource);
    SetNetCamSource(media, std::to_string(device) + ". Network Camera:Cam" + std::to_string(mediaSource), port, uri,
                    "Camera " + std::to_string(mediaSource));

    // Profile c + 1 on the camera at its defaults, started with the detector; no responses.
    const std::string profile = std::string(kProduct) + "\\MotDet\\" + std::to_string(mediaSource);
    SetProfile(profile, "Road " + std::to_string(mediaSource), device, 1);
    // The main program's own autostart record of the profile node (type 8).
    for (std::uint32_t v : {8u, static_cast<std::uint32_t>(mediaSource)}) {
      if (v == 8u) {
        autostarts.push_back(8);
      } else {
        for (int b = 0; b < 4; ++b) autostarts.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
      }
    }
  }
  SetValue(manager, "Autostarts", platform::REG_BINARY, autostarts.data(), autostarts.size());

  // motion on the same streams: every camera in one process.
  const fs::path motionDir = root / "motion";
  fs::create_directories(motionDir);
  {
    std::ofstream conf(motionDir / "motion.conf");
    conf << "daemon off\nsetup_mode off\nlog_level 4\n"
         << "log_file " << (motionDir / "motion.log").string() << "\n"
         << "pid_file " << (motionDir / "motion.pid").string() << "\n"
         << "webcontrol_port 0\nwebcontrol_localhost on\nstream_port 0\nstream_localhost on\n";
    for (int c = 0; c < cameras; ++c) {
      const fs::path camera = motionDir / ("camera" + std::to_string(c + 1) + ".conf");
      fs::create_directories(motionDir / ("pictures" + std::to_string(c + 1)));
      std::ofstream cam(camera);
      cam << "camera_id " << (c + 1) << "\n"
          << "target_dir " << (motionDir / ("pictures" + std::to_string(c + 1))).string() << "\n"
          << "netcam_url http://127.0.0.1:" << ports[static_cast<std::size_t>(c)] << uri << "\n"
          << "width " << kWidth << "\nheight " << kHeight << "\nframerate " << kMotionFrameRate << "\n"
          << "picture_output on\nmovie_output off\nstream_port 0\nstream_localhost on\n";
      conf << "camera " << camera.string() << "\n";
    }
  }

  bench::Xvfb xvfb;
  if (!xvfb.Start(1280, 1024)) {
    f.error = "Xvfb did not start";
    return f;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("TAMREL_MESSAGEBOX_ANSWER", "escape", 1);
  bench::Child tamrel, motion;
  if (!tamrel.Start({(install / "programs" / "tamrel").string()}, -1, true)) {
    f.error = "tamrel did not start";
    return f;
  }
  // The suite is up when every camera's tmvidcap and the detector run under tamrel.
  std::vector<pid_t> vidcaps;
  pid_t detector = 0;
  const bool up = WaitFor(
      [&] {
        vidcaps.clear();
        detector = 0;
        for (const pid_t child : Children(tamrel.Pid())) {
          const std::string name = NameOf(child);
          if (name == "tmvidcap") vidcaps.push_back(child);
          if (name == "QuorMotDet") detector = child;
        }
        return static_cast<int>(vidcaps.size()) == cameras && detector != 0;
      },
      60000, 100);
  if (!up) {
    f.error = "tamrel did not start every capture program and the detector (" + std::to_string(vidcaps.size()) + " of " +
              std::to_string(cameras) + ", detector " + std::to_string(detector) + ")";
    return f;
  }
  if (!motion.Start({"motion", "-n", "-c", (motionDir / "motion.conf").string()}, -1, true)) {
    f.error = "motion is not installed (bench/setup installs it)";
    return f;
  }
  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
  if (window == Window::Shown) {
    // As the module tile's start does for a running detector: WM_TAMREL_WAKE shows its window.
    platform::HWND shown = 0;
    platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
      DWORD pid = 0;
      platform::GetWindowThreadProcessId(hwnd, &pid);
      if (static_cast<pid_t>(pid) != detector) return TRUE;
      shown = hwnd;
      platform::PostMessage(hwnd, WM_TAMREL_WAKE, 0, 0);
      return TRUE;
    });
    if (!shown) {
      f.error = "the detector has no window to show";
      return f;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  std::vector<std::unique_ptr<bench::Child>> busy;
  if (load == Load::Busy) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < processors; ++i) {
      busy.push_back(std::make_unique<bench::Child>());
      busy.back()->Start({"/bin/sh", "-c", "while :; do :; done"}, -1, true);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }

  std::vector<std::unique_ptr<bench::UprobeCounter>> decodes;
  for (const pid_t pid : vidcaps) {
    decodes.push_back(std::make_unique<bench::UprobeCounter>(pid, MappedLibrary(pid, "libturbojpeg.so"), "tjDecompress2"));
  }
  bench::UprobeCounter motionDecodes(motion.Pid(), MappedLibrary(motion.Pid(), "libavcodec.so"), "avcodec_send_packet");
  auto vidcapCpu = [&] {
    double sum = 0;
    for (const pid_t pid : vidcaps) sum += CpuSeconds(pid);
    return sum;
  };
  // Every tmvidcap's threads together, by name (one control thread "tmvidcap" each).
  auto vidcapThreads = [&] {
    std::map<std::string, ThreadTimes> all;
    for (const pid_t pid : vidcaps) {
      for (const auto& [tid, t] : Threads(pid)) all[std::to_string(pid) + "/" + tid] = t;
    }
    return all;
  };
  const auto tamrelThreads0 = Threads(tamrel.Pid()), detectorThreads0 = Threads(detector), vidcapThreads0 = vidcapThreads();
  const double t0 = CpuSeconds(tamrel.Pid()), v0 = vidcapCpu(), d0 = CpuSeconds(detector), m0 = CpuSeconds(motion.Pid());
  const double load0 = LoadAverage();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  const double t1 = CpuSeconds(tamrel.Pid()), v1 = vidcapCpu(), d1 = CpuSeconds(detector), m1 = CpuSeconds(motion.Pid());
  const auto tamrelThreads1 = Threads(tamrel.Pid()), detectorThreads1 = Threads(detector), vidcapThreads1 = vidcapThreads();
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  busy.clear();
  f.load = (load0 + LoadAverage()) / 2;
  bool counted = motionDecodes.Usable();
  double suiteDecodes = 0;
  for (const auto& counter : decodes) {
    counted = counted && counter->Usable();
    suiteDecodes += static_cast<double>(counter->Calls());
  }
  if (!tamrel.Running() || !motion.Running() || t1 < 0 || d1 < 0 || m1 < 0) {
    f.error = "a program ended during the span";
    return f;
  }
  f.tamrelCpu = t1 - t0;
  f.vidcapCpu = v1 - v0;
  f.detectorCpu = d1 - d0;
  f.motionCpu = m1 - m0;
  const double served = span * 1000.0 / kIntervalMs * cameras;
  f.suiteFrames = counted ? suiteDecodes : served;
  f.motionFrames = counted ? static_cast<double>(motionDecodes.Calls()) : std::min(served, span * kMotionFrameRate * cameras);
  std::fprintf(stderr,
               "SuiteRoad %d camera(s), window %s, %s (load average %.1f): in %.1f s the suite analysed %.0f frames, "
               "motion %.0f%s; CPU s/min: tamrel %.3f, tmvidcap %.3f, QuorMotDet %.3f, motion %.3f\n",
               cameras, window == Window::Shown ? "shown" : "hidden", load == Load::Busy ? "loaded" : "as found", f.load,
               span, f.suiteFrames, f.motionFrames, counted ? "" : " (not counted: frames served)", f.tamrelCpu * 60 / span,
               f.vidcapCpu * 60 / span, f.detectorCpu * 60 / span, f.motionCpu * 60 / span);
  PrintThreads("tamrel", tamrelThreads0, tamrelThreads1, span);
  PrintThreads("QuorMotDet", detectorThreads0, detectorThreads1, span);
  PrintThreads("tmvidcap", vidcapThreads0, vidcapThreads1, span);
  if (f.suiteFrames < 1 || f.motionFrames < 1) {
    f.error = "no frames analysed in the span";
    return f;
  }
  motion.Stop(SIGTERM, 0);
  // The suite ends as a user ends it: QUIT to the main window, which ends its children.
  platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
    DWORD pid = 0;
    platform::GetWindowThreadProcessId(hwnd, &pid);
    if (static_cast<pid_t>(pid) == tamrel.Pid()) platform::PostMessage(hwnd, WM_TAMREL_QUIT, kQuitShutdown, 0);
    return TRUE;
  });
  tamrel.Stop(SIGTERM, 30000);
  for (const pid_t pid : vidcaps) ::kill(pid, SIGKILL);
  if (detector > 0) ::kill(detector, SIGKILL);
  f.ok = true;
  return f;
}

// One run per set of conditions, reported by every variant of it.
const Figures& RunOnce(int cameras, Window window, Load load) {
  static std::map<int, Figures> runs;
  const int key = cameras * 4 + (window == Window::Shown ? 2 : 0) + (load == Load::Busy ? 1 : 0);
  auto found = runs.find(key);
  if (found == runs.end()) found = runs.emplace(key, Run(cameras, window, load)).first;
  return found->second;
}

enum class Part { Motion, Tamrel, Vidcap, Detector, Road, Suite };

void Report(benchmark::State& state, int cameras, Window window, Load load, Part part) {
  const Figures& f = RunOnce(cameras, window, load);
  double cpu = 0, frames = f.suiteFrames;
  switch (part) {
    case Part::Motion: cpu = f.motionCpu, frames = f.motionFrames; break;
    case Part::Tamrel: cpu = f.tamrelCpu; break;
    case Part::Vidcap: cpu = f.vidcapCpu; break;
    case Part::Detector: cpu = f.detectorCpu; break;
    case Part::Road: cpu = f.vidcapCpu + f.detectorCpu; break;
    case Part::Suite: cpu = f.tamrelCpu + f.vidcapCpu + f.detectorCpu; break;
  }
  if (!TimePerFrame(state, f.ok, f.error, cpu, frames)) return;
  state.counters["cpu_s_per_min"] = cpu * 60.0 / kSeconds;
  state.counters["load"] = f.load;
}

void Register(const char* group, int cameras, Window window, Load load) {
  const struct {
    const char* name;
    Part part;
  } parts[] = {{"peer", Part::Motion},     {"tamrel", Part::Tamrel}, {"tmvidcap", Part::Vidcap},
               {"QuorMotDet", Part::Detector}, {"road", Part::Road},     {"suite", Part::Suite}};
  for (const auto& p : parts) {
    const std::string name = std::string("SuiteRoad") + group + "/" + p.name + "/" + std::to_string(cameras);
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) { Report(state, cameras, window, load, p.part); })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
  }
}

const bool kRegistered = [] {
  Register("", 1, Window::Hidden, Load::Quiet);
  Register("Shown", 1, Window::Shown, Load::Quiet);
  Register("Loaded", 1, Window::Hidden, Load::Busy);
  Register("", 8, Window::Hidden, Load::Quiet);
  return true;
}();

}  // namespace
