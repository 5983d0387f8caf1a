// The webcast of one camera to 1, 10 and 50 viewers, on real processes, against Debian's motion.
//
// The fake multipart camera (tests/fakes/netcam) serves a fixed loop of 640x480 JPEGs with a
// block moving across them at about 15 frames/s, as parts with their own headers and boundary.
// The suite: tmvidcap captures it as media source 1 (device 31, webcast), tws runs Apache with
// the frame relay beside it, and every viewer asks nph-still for the server-push stream of the
// camera's page (/cgi/nph-still.exe?-device+31+-video+0); the benchmark plays the main program
// (its window, the connection table, the input's viewer-limit block). The peer: motion on the
// same camera (netcam_url) with its stream on a port of its own, detection paused, every output
// and its web control off, in a configuration written into a temporary folder; everything on
// 127.0.0.1.
//
// For each viewer count the two sides run one after the other, each with fresh processes on the
// same camera: the viewers (in this process, one thread reading every connection) connect, the
// benchmark waits until each has its first picture and a few seconds more, then measures for
// kSeconds (TAMREL_WEBCAST_BENCH_SECONDS shortens it for a quick try). Measured: the CPU time
// (user + system, the kernel's accounting of each process and its threads) of every process
// that serves - tmvidcap, Apache's processes and what they run (the relay, the nph-still
// programs), found as the web server's descendants; motion's process for the peer - and the
// frames the viewers received: complete JPEG parts, each counted when it differs from the
// viewer's part before (a picture sent again is no new frame). The reported time of a variant is
// its CPU time per frame delivered (manual time), so the printed ratio is the suite's cost per
// delivered frame over motion's; the counters give each viewer's frame rate (least and mean), the
// CPU milliseconds per second, and at 10 and 50 viewers what one more viewer costs against the
// first (the marginal CPU per second over the CPU per second of a single viewer).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchMainProgram.h"
#include "BenchProcess.h"
#include "BenchRuntime.h"
#include "RoadBenchSupport.h"
#include "common/ConnectionTable.h"
#include "common/ProductRegistry.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "common/ViewerLimitBlock.h"
#include "platform/bus/Bus.h"
#include "platform/process/CommandLine.h"
#include "webserverconf/HttpdConf.h"

namespace {

namespace fs = std::filesystem;
using namespace bench::road;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kSequence = 20;       // frames in the camera's loop
constexpr int kIntervalMs = 66;     // the camera's pause between parts: about 15 frames/s
constexpr int kMotionFrameRate = 15;
constexpr int kMediaSource = 1;
constexpr int kDevice = 31;         // the first network camera
constexpr int kViewerCounts[] = {1, 10, 50};
constexpr int kViewerLimit = 64;    // the input's viewer-limit block: room for every count
constexpr int kJpegQuality = 60;    // motion's stream quality, as the relay's JPEGs
constexpr int kSettleSeconds = 3;   // after every viewer has its first picture
constexpr int kStartWaitMs = 30000; // any start-up step
const std::string kProductKey = std::string(kProductBaseKey) + "\\1";

int Seconds() {
  const char* text = std::getenv("TAMREL_WEBCAST_BENCH_SECONDS");
  const int seconds = text ? std::atoi(text) : 60;
  return std::clamp(seconds > 0 ? seconds : 60, 2, 600);
}

fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

int FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// One viewer's server-push stream as it arrives: the HTTP head, then parts of headers and a JPEG
// (Content-Length when the part gives one, else up to the JPEG's end marker).
class PartCounter {
 public:
  void Feed(const char* data, std::size_t size) {
    m_buffer.append(data, size);
    Parse();
    if (m_at > (256u << 10)) {
      m_buffer.erase(0, m_at);
      m_at = 0;
    }
  }
  int Status() const { return m_status; }
  std::uint64_t Parts() const { return m_parts; }
  std::uint64_t Frames() const { return m_frames; }

 private:
  static std::size_t FindNoCase(std::string_view text, std::string_view word) {
    const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
  }
  void Count(std::size_t start, std::size_t length) {
    const std::string_view jpeg(m_buffer.data() + start, length);
    if (length < 4 || jpeg[0] != '\xFF' || jpeg[1] != '\xD8' || jpeg[length - 2] != '\xFF' || jpeg[length - 1] != '\xD9') return;
    ++m_parts;
    const std::size_t hash = std::hash<std::string_view>{}(jpeg);
    if (m_parts == 1 || hash != m_lastHash) ++m_frames;
    m_lastHash = hash;
  }
  void Parse() {
    for (;;) {
      const std::size_t end = m_buffer.find("\r\n\r\n", m_at);
      if (end == std::string::npos) return;
      const std::string_view head(m_buffer.data() + m_at, end - m_at);
      const std::size_t body = end + 4;
      if (m_status == 0) {
        std::sscanf(m_buffer.c_str() + m_at, "HTTP/%*s %d", &m_status);
        if (m_status == 0) m_status = -1;
        m_at = body;
        continue;
      }
      const std::size_t field = FindNoCase(head, "content-length:");
      if (field != std::string_view::npos) {
        const std::size_t length = std::strtoul(head.data() + field + 15, nullptr, 10);
        if (m_buffer.size() < body + length) return;
        Count(body, length);
        m_at = body + length;
        continue;
      }
      if (m_buffer.compare(body, 2, "\xFF\xD8") == 0) {
        const std::size_t last = m_buffer.find("\xFF\xD9", body + 2);
        if (last == std::string::npos) return;
        Count(body, last + 2 - body);
        m_at = last + 2;
        continue;
      }
      m_at = body;  // headers of no picture
    }
  }

  std::string m_buffer;
  std::size_t m_at = 0;
  int m_status = 0;
  std::uint64_t m_parts = 0, m_frames = 0;
  std::size_t m_lastHash = 0;
};

// The viewers: connections to 127.0.0.1:port asking `path`, read by one thread until Stop.
class Viewers {
 public:
  Viewers(int count, int port, const std::string& path) : m_counters(static_cast<std::size_t>(count)) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        if (fd >= 0) ::close(fd);
        m_fds.push_back(-1);
        continue;
      }
      m_fds.push_back(fd);
    }
    m_thread = std::thread([this] { Read(); });
  }
  ~Viewers() { Stop(); }
  void Stop() {
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
    for (int& fd : m_fds) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  // The frames each viewer has received so far.
  std::vector<std::uint64_t> Frames() {
    std::lock_guard lock(m_lock);
    std::vector<std::uint64_t> frames;
    for (const PartCounter& c : m_counters) frames.push_back(c.Frames());
    return frames;
  }
  int Connected() const {
    return static_cast<int>(std::count_if(m_fds.begin(), m_fds.end(), [](int fd) { return fd >= 0; }));
  }
  int Ended() const { return m_ended; }

 private:
  void Read() {
    std::vector<pollfd> polls;
    for (int fd : m_fds) polls.push_back({fd, POLLIN, 0});
    std::vector<char> buffer(1 << 16);
    while (!m_quit) {
      if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
      std::lock_guard lock(m_lock);
      for (std::size_t i = 0; i < polls.size(); ++i) {
        if (polls[i].fd < 0 || polls[i].revents == 0) continue;
        const ssize_t n = ::read(polls[i].fd, buffer.data(), buffer.size());
        if (n > 0) {
          m_counters[i].Feed(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          polls[i].fd = -1;  // the server ended this stream
          ++m_ended;
        }
      }
    }
  }

  std::vector<int> m_fds;
  std::vector<PartCounter> m_counters;
  std::mutex m_lock;
  std::atomic<bool> m_quit{false};
  std::atomic<int> m_ended{0};
  std::thread m_thread;
};

// The CPU seconds of a process and all its descendants, each by its pid, from /proc.
std::map<pid_t, double> TreeCpu(pid_t root) {
  std::map<pid_t, pid_t> parents;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = ReadText(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2) parents[std::stoi(name)] = parent;
  }
  std::map<pid_t, double> cpu;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    const double seconds = CpuSeconds(pid);
    if (seconds >= 0) cpu[pid] = seconds;
    for (const auto& [child, parent] : parents) {
      if (parent == pid) todo.push_back(child);
    }
  }
  return cpu;
}

// The CPU seconds the processes used between two snapshots, by program name and in all; one
// that began in between counts from 0. Processes that ended in between are lost: the serving
// ones live through the span.
double CpuBetween(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after,
                  std::map<std::string, double>& byProgram) {
  double used = 0;
  for (const auto& [pid, seconds] : after) {
    const auto it = before.find(pid);
    const double share = seconds - (it == before.end() ? 0.0 : it->second);
    std::string name = ReadText("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    byProgram[name] += share;
    used += share;
  }
  return used;
}

struct Phase {
  bool ok = false;
  std::string error;
  int viewers = 0;
  double span = 0;
  double cpu = 0;           // CPU seconds of everything that serves, in the span
  double captureCpu = 0;    // tmvidcap's share (suite only)
  double frames = 0;        // frames delivered to all viewers in the span
  double fpsMin = 0, fpsMean = 0;
  int processes = 0;        // processes counted at the end of the span
  std::map<std::string, double> byProgram;  // CPU seconds by program name
};

// Connects the viewers, waits for every first picture and the settling time, measures the span.
// `sample` gives the serving processes' CPU seconds by pid.
Phase Measure(int count, int port, const std::string& path, const std::function<std::map<pid_t, double>()>& sample,
              const std::function<bool()>& alive) {
  Phase p;
  p.viewers = count;
  Viewers viewers(count, port, path);
  if (viewers.Connected() != count) {
    p.error = "viewers could not connect";
    return p;
  }
  const bool started = WaitFor(
      [&] {
        const auto frames = viewers.Frames();
        return std::all_of(frames.begin(), frames.end(), [](std::uint64_t f) { return f > 0; });
      },
      kStartWaitMs, 50);
  if (!started) {
    const auto frames = viewers.Frames();
    p.error = "only " + std::to_string(std::count_if(frames.begin(), frames.end(), [](std::uint64_t f) { return f > 0; })) +
              " of " + std::to_string(count) + " viewers got a picture";
    return p;
  }
  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
  const auto cpu0 = sample();
  const auto frames0 = viewers.Frames();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(Seconds()));
  const auto cpu1 = sample();
  const auto frames1 = viewers.Frames();
  p.span = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  viewers.Stop();
  if (!alive() || viewers.Ended() > 0) {
    p.error = "a serving process ended or a stream closed during the span";
    return p;
  }
  p.cpu = CpuBetween(cpu0, cpu1, p.byProgram);
  p.processes = static_cast<int>(cpu1.size());
  p.fpsMin = 1e9;
  for (std::size_t i = 0; i < frames1.size(); ++i) {
    const double delivered = static_cast<double>(frames1[i] - frames0[i]);
    p.frames += delivered;
    p.fpsMin = std::min(p.fpsMin, delivered / p.span);
  }
  p.fpsMean = p.frames / p.span / count;
  if (p.frames < 1) {
    p.error = "no frames delivered in the span";
    return p;
  }
  p.ok = true;
  return p;
}

struct Figures {
  std::string error;  // for the whole run
  std::map<int, Phase> suite, peer;
};

// The suite's side for one viewer count: tmvidcap, tws (Apache, the relay, nph-still) and the
// viewers of the camera's page.
Phase RunSuite(int count, MainProgram& main, const fs::path& install) {
  Phase p;
  const fs::path build = BuildDir();
  const std::string vidcapLine = BuildCaptureCommandLine((build / "programs" / "tmvidcap").string(), kMediaSource, main.Window());
  main.ForgetCapture();
  bench::Child vidcap, tws;
  if (!vidcap.Start(platform::SplitCommandLine(vidcapLine), -1, true) ||
      !WaitFor([&] { return main.Capture() != 0; }, kStartWaitMs, 50)) {
    p.error = "tmvidcap did not announce its window";
    return p;
  }
  const HttpdConfPaths paths = HttpdConfPaths::FromInstallFolder(install.string());
  const int port = FreeTcpPort();
  HttpdConfValues values;
  if (!ParseHttpdConf(paths.Configuration(), values).ok) {
    p.error = "the web server's configuration cannot be read";
    return p;
  }
  values.port = port;
  if (!RewriteHttpdConf(values, paths, {}).ok) {
    p.error = "the web server's configuration cannot be written";
    return p;
  }
  // The server listens on the loopback address alone.
  std::ofstream(paths.Configuration(), std::ios::app) << "BindAddress 127.0.0.1\n";
  if (!tws.Start({(build / "programs" / "tws").string(), "-f", paths.Configuration()}, -1, true) ||
      !WaitFor(
          [&] {
            Viewers probe(1, port, "/cgi/nph-still.exe?-nothing");
            return WaitFor([&] { return probe.Ended() > 0; }, 2000, 10);
          },
          kStartWaitMs, 200)) {
    p.error = "the web server did not answer";
    return p;
  }
  const pid_t server = tws.Pid(), capture = vidcap.Pid();
  double capture0 = 0, capture1 = 0;
  int sampled = 0;
  p = Measure(
      count, port, "/cgi/nph-still.exe?-device+31+-video+0",
      [&] {
        auto cpu = TreeCpu(server);
        cpu[capture] = CpuSeconds(capture);
        (sampled++ == 0 ? capture0 : capture1) = cpu[capture];
        return cpu;
      },
      [&] { return vidcap.Running() && tws.Running(); });
  p.captureCpu = capture1 - capture0;
  tws.Stop(SIGTERM, 0);
  if (vidcap.Running() && main.Capture() != 0) platform::PostMessage(main.Capture(), WM_TAMREL_QUIT, kQuitEverything, 0);
  vidcap.Stop(SIGTERM, 5000);
  return p;
}

// motion's side for one viewer count: its stream on a port of its own, nothing else.
Phase RunMotion(int count, const fs::path& root, int cameraPort, const std::string& uri) {
  Phase p;
  const fs::path dir = root / ("motion-" + std::to_string(count));
  fs::create_directories(dir / "pictures");
  const int port = FreeTcpPort();
  {
    std::ofstream conf(dir / "motion.conf");
    conf << MotionConfigHead(dir, "http://127.0.0.1:" + std::to_string(cameraPort) + uri, kWidth, kHeight, kMotionFrameRate)
         << "picture_output off\nmovie_output off\nsnapshot_interval 0\ntimelapse_interval 0\n"
         << "pause on\ntext_changes off\nlocate_motion_mode off\n"
         << "webcontrol_port 0\nwebcontrol_localhost on\n"
         << "stream_port " << port << "\nstream_localhost on\nstream_maxrate 100\nstream_quality " << kJpegQuality
         << "\nstream_motion off\nstream_grey off\nstream_limit 0\nstream_auth_method 0\n";
  }
  bench::Child motion;
  if (!motion.Start({"motion", "-n", "-c", (dir / "motion.conf").string()}, -1, true)) {
    p.error = "motion is not installed (bench/setup installs it)";
    return p;
  }
  // The stream port opens once motion has its first picture.
  if (!WaitFor(
          [&] {
            Viewers probe(1, port, "/");
            return WaitFor([&] { return probe.Frames()[0] > 0; }, 2000, 10);
          },
          kStartWaitMs, 200)) {
    p.error = "motion's stream did not start";
    return p;
  }
  const pid_t pid = motion.Pid();
  p = Measure(
      count, port, "/", [&] { return std::map<pid_t, double>{{pid, CpuSeconds(pid)}}; }, [&] { return motion.Running(); });
  motion.Stop(SIGTERM, 0);
  return p;
}

const Figures& Run() {
  static const Figures figures = [] {
    Figures f;
    char pattern[] = "/tmp/tamrel-webcast-XXXXXX";
    if (!::mkdtemp(pattern)) {
      f.error = "no temporary folder";
      return f;
    }
    const fs::path root = pattern;
    const RemovedFolder cleanup{root};
    // Apache serves as another account when started as root; it must reach the cgi folder.
    ::chmod(root.c_str(), 0755);
    bench::UseRuntimeFolder();
    ::setenv("TAMREL_REGISTRY", (root / "registry.db").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TAMREL_MESSAGEBOX_ANSWER", "escape", 1);
    const fs::path install = root / "install";
    for (const char* folder : {"programs/conf", "webcast/cgi", "logs", "users", "temp"}) fs::create_directories(install / folder);
    std::error_code copied;
    fs::copy_file(BuildDir() / "webcast" / "cgi" / "nph-still.exe", install / "webcast" / "cgi" / "nph-still.exe", copied);
    if (copied) {
      f.error = "nph-still.exe is not built";
      return f;
    }
    WriteProductStringCreate(kProductKey.c_str(), "Installed Dir", install.c_str());
    WriteProductStringCreate(kProductKey.c_str(), "Debug Dir", BuildDir().c_str());
    SetProductKey(kProductKey.c_str());

    const HttpdConfPaths paths = HttpdConfPaths::FromInstallFolder(install.string());
    int defaultPort = 0;
    if (!WriteDefaultHttpdConf(paths, defaultPort).ok) {
      f.error = "the web server's configuration cannot be written";
      return f;
    }

    // The camera, looping over the sequence as parts with headers and boundary lines.
    bench::Child cameraProcess;
    const int cameraPort = StartSceneCamera(cameraProcess, root, kSequence, kWidth, kHeight);
    if (cameraPort == 0) {
      f.error = "the fake camera did not start";
      return f;
    }
    const std::string uri = "/parts?boundary=ipcamera&type=multipart%2Fx-mixed-replace%3B%20boundary%3Dipcamera&interval=" +
                            std::to_string(kIntervalMs);
    SetNetCamSource(kProductKey + "\\MediaSource" + std::to_string(kMediaSource), "31. Network Camera:Bench", cameraPort, uri,
                    "Camera");

    MainProgram main(kDevice);
    CConnectionTable table;
    CViewerLimitBlock limit;
    if (!main.Opened() || !table.Init(CConnectionTable::kCreator, kConnectionTableCapacity, 128) ||
        !limit.Create(kDevice, 1) || !limit.SetValue(kViewerLimit)) {
      f.error = "the main program's objects could not be made";
      return f;
    }
    for (const int count : kViewerCounts) {
      f.suite[count] = RunSuite(count, main, install);
      f.peer[count] = RunMotion(count, root, cameraPort, uri);
      const Phase& s = f.suite[count];
      const Phase& m = f.peer[count];
      std::printf("%2d viewers: suite %.3f s CPU (tmvidcap %.3f s, %d processes), %.0f frames in %.1f s; "
                  "motion %.3f s CPU, %.0f frames in %.1f s%s%s\n",
                  count, s.cpu, s.captureCpu, s.processes, s.frames, s.span, m.cpu, m.frames, m.span,
                  s.ok ? "" : ("; suite: " + s.error).c_str(), m.ok ? "" : ("; motion: " + m.error).c_str());
      for (const Phase* phase : {&s, &m}) {
        std::printf("    %s CPU ms per second:", phase == &s ? "suite " : "motion");
        for (const auto& [name, seconds] : phase->byProgram) {
          std::printf(" %s %.1f", name.c_str(), phase->span > 0 ? seconds / phase->span * 1000.0 : 0.0);
        }
        std::printf("\n");
      }
      std::fflush(stdout);
    }
    std::printf("viewers arrived %d times and left %d times\n", main.Added(), main.Removed());
    return f;
  }();
  return figures;
}

void Report(benchmark::State& state, const std::map<int, Phase>& phases) {
  const Figures& f = Run();
  const int count = static_cast<int>(state.range(0));
  const auto it = phases.find(count);
  const bool ok = f.error.empty() && it != phases.end() && it->second.ok;
  const std::string error = !f.error.empty() ? f.error : it == phases.end() ? "not run" : it->second.error;
  const Phase p = ok ? it->second : Phase{};
  if (!TimePerFrame(state, ok, error, p.cpu, p.frames)) return;
  state.counters["cpu_us_per_frame"] = p.cpu / p.frames * 1e6;
  state.counters["cpu_ms_per_s"] = p.cpu / p.span * 1000.0;
  state.counters["fps_per_viewer_min"] = p.fpsMin;
  state.counters["fps_per_viewer_mean"] = p.fpsMean;
  // One more viewer's CPU per second, against the first viewer's (the whole cost at one).
  const auto first = phases.find(1);
  if (count > 1 && first != phases.end() && first->second.ok) {
    const double one = first->second.cpu / first->second.span;
    const double marginal = (p.cpu / p.span - one) / (count - 1);
    state.counters["viewer_ms_per_s"] = marginal * 1000.0;
    state.counters["viewer_x_first"] = marginal / one;
  }
}

void BM_WebcastSuite(benchmark::State& state) {
  Report(state, Run().suite);
  const auto it = Run().suite.find(static_cast<int>(state.range(0)));
  if (it != Run().suite.end() && it->second.ok) state.counters["capture_ms_per_s"] = it->second.captureCpu / it->second.span * 1000.0;
}
void BM_WebcastMotion(benchmark::State& state) { Report(state, Run().peer); }

}  // namespace

BENCHMARK(BM_WebcastMotion)->Name("Webcast/peer")->Arg(1)->Arg(10)->Arg(50)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebcastSuite)->Name("Webcast/tamrel")->Arg(1)->Arg(10)->Arg(50)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMicrosecond);
