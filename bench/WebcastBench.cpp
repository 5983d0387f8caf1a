// The webcast of one camera as a user runs it, to 1, 10, 50 and 200 viewers, against Debian's
// motion and a forwarding floor, the three in the same window.
//
// The camera (bench/WebcastCamera.h): 640 x 480 JPEGs at 15 frames/s as multipart MJPEG over HTTP
// on 127.0.0.1, each frame's number drawn into it as blocks; one instance per side, all sending
// frame t at the same moment. The suite: the installation `cmake --install` lays out from this
// build, registered as scripts/run registers it (with the installation's `tmreg`), the camera
// added as the README says (`tmreg import` of a .reg file), the real `tamrel` under a private
// Xvfb with the children it starts itself (the capture program, the web server supervisor,
// Apache, the frame relay, one nph-still per viewer), webcasting started as the user starts it
// (the console's Start Webcasting command); the viewers read the camera page's stream,
// /cgi/nph-still.exe?-device+31+-video+0. motion: `netcam_url` on its camera, its own stream
// server (`stream_port`) at the suite's JPEG quality and the camera's rate, detection paused,
// every output off. The floor (bench/WebcastFloor.cpp): the camera's parts copied unchanged to
// every viewer.
//
// Every side runs in a control group of its own (bench/BenchCgroup.h): its CPU time is the
// kernel's count for every process that ran in it, ended ones too; its memory the PSS of its
// processes. The viewers: one epoll thread per side in this process (bench/WebcastViewers.h).
// For each viewer count the three sides' viewers connect together; after every first picture
// (or 10 s) and 2 s more, a span of 60 s (TAMREL_WEBCAST_BENCH_SECONDS) is measured.
// Then the suite runs again with "Used Bandwidth" 2,000 kbit/s (stored before its start, as the
// Web Services page stores it) for 10 viewers. TAMREL_WEBCAST_BENCH_VIEWERS ("1,10") and
// TAMREL_WEBCAST_BENCH_BUDGET=0 shorten a smoke run; TAMREL_WEBCAST_BENCH_KEEP keeps the
// temporary folder (the installation, the logs) for a look afterwards.
//
// Beside each table: when each side's reply began, the suite's CPU time by program (what ended
// in the span apart), the machine's load and processes; for the budget's run the bytes the
// suite's viewers took over the span and over every 5 s, each viewer's share of the fair share
// and the oldest picture. The tables go to the standard error (bench/run keeps the standard
// output for the ratios); the benchmarks' time is each side's CPU time per delivered frame, so
// the printed ratio is the suite's (or the floor's) over motion's. Needs root (the cgroups) and
// motion (bench/setup); the span's run takes about 7 minutes.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchCgroup.h"
#include "BenchProcess.h"
#include "BenchRuntime.h"
#include "WebcastCamera.h"
#include "WebcastViewers.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "webserverconf/HttpdConf.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace bench::webcast;

constexpr int kCameraQuality = 80;
constexpr int kCompressionRate = 65;                 // the Video Settings sheet's default
constexpr int kSuiteQuality = 100 - kCompressionRate;  // the relay's JPEG quality from it
constexpr int kMaxConnections = 210;                 // room for 200 viewers and the start-up probes
constexpr int kBudgetKbps = 2000;
constexpr int kBudgetViewers = 10;
constexpr int kDevice = 31;
constexpr int kStartWaitMs = 60000;
constexpr char kProductKey[] = "HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\3.5";
const char* const kSideNames[] = {"suite", "motion", "floor"};
enum Side { kSuite, kMotion, kFloor, kSides };

int Seconds() {
  const char* text = std::getenv("TAMREL_WEBCAST_BENCH_SECONDS");
  const int seconds = text ? std::atoi(text) : 60;
  return std::clamp(seconds > 0 ? seconds : 60, 2, 600);
}

std::vector<int> ViewerCounts() {
  std::vector<int> counts;
  const char* text = std::getenv("TAMREL_WEBCAST_BENCH_VIEWERS");
  std::istringstream in(text && *text ? text : "1,10,50,200");
  for (std::string item; std::getline(in, item, ',');) {
    const int count = std::atoi(item.c_str());
    if (count > 0 && count <= 200) counts.push_back(count);
  }
  return counts;
}

bool BudgetRun() {
  const char* text = std::getenv("TAMREL_WEBCAST_BENCH_BUDGET");
  return !text || std::string(text) != "0";
}

fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

bool WaitFor(const std::function<bool()>& condition, int ms, int pollMs = 50) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

// Runs a program to its end, its output to `log`; its exit status (-1 when it could not run).
int RunProgram(const std::vector<std::string>& args, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Percentile(std::vector<float> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
  return values[at];
}

// Busy and all jiffies of the machine, from /proc/stat.
std::pair<double, double> MachineJiffies() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  in >> cpu;
  double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  in >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  const double busy = user + nice + system + irq + softirq + steal;
  return {busy, busy + idle + iowait};
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// The CPU seconds (user + system, all threads) of every process of a group, with its name.
std::map<pid_t, std::pair<std::string, double>> ProcessCpu(const bench::Cgroup& group) {
  std::map<pid_t, std::pair<std::string, double>> cpu;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const pid_t pid : group.Processes()) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double used = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) used += std::strtod(field.c_str(), nullptr) / tick;
    }
    cpu[pid] = {text.substr(open + 1, close - open - 1), used};
  }
  return cpu;
}

// One side of one run.
struct SideFigures {
  bool ran = false;
  std::string error;
  std::vector<ViewerFigures> viewers;
  double span = 0;
  double cpuSeconds = 0;
  double frames = 0;
  long pssNoneKb = 0, pssWithKb = 0;
  std::vector<std::uint64_t> secondBytes;
  std::map<std::string, double> byProgram;  // CPU seconds of the span by program; "(ended)": what is left
  double CpuMsPerFrame() const { return frames > 0 ? cpuSeconds * 1000.0 / frames : 0; }
};

struct RunFigures {
  int viewers = 0;
  int budgetKbps = 0;  // 0: the installation's own
  SideFigures sides[kSides];
  double machineBusyCores = 0;  // every process of the machine, in the span
  double load = 0;
  int machineProcesses = 0;     // at the span's end
  int sideProcesses[kSides] = {};
};

// A side's server: its camera, its control group, the stream the viewers ask for.
struct Server {
  std::unique_ptr<Camera> camera;
  std::unique_ptr<bench::Cgroup> group;
  int port = 0;
  std::string path;
  std::string error;  // why it does not serve
};

// Waits until one viewer gets a picture of the camera from the server; when none does, what the
// last try got goes to the standard error.
bool Serves(const Server& s, int ms) {
  ViewerFigures last;
  const bool served = WaitFor(
      [&] {
        ViewerSet probe(1, s.port, s.path, *s.camera);
        const bool got = WaitFor([&] { return probe.WithPicture() == 1; }, 3000, 20);
        last = probe.Figures().front();
        return got;
      },
      ms, 500);
  if (!served) {
    std::fprintf(stderr, "webcast_bench: 127.0.0.1:%d%s answered status %d, %llu other pictures, %s\n", s.port, s.path.c_str(),
                 last.status, static_cast<unsigned long long>(last.others), last.cut ? "then closed" : "still open");
  }
  return served;
}

class Bench {
 public:
  std::string error;
  std::vector<RunFigures> runs;
  std::string settings;  // what each side ran with, for the report

  void Run() {
    char pattern[] = "/tmp/tamrel-webcast-XXXXXX";
    if (!::mkdtemp(pattern)) return Fail("no temporary folder");
    m_root = pattern;
    // Apache serves as another account when started as root; it must reach the web folder.
    ::chmod(m_root.c_str(), 0755);
    bench::UseRuntimeFolder();
    ::setenv("TAMREL_REGISTRY", (m_root / "registry.db").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("TAMREL_MESSAGEBOX_ANSWER", "escape", 1);
    RegisterSuiteMessages(SuiteProgram::Tamrel);
    for (int c = 0; c < kCodes; ++c) m_frames.push_back(CodedJpeg(c, kCameraQuality));
    const std::string tag = "tamrel-webcast-" + std::to_string(::getpid());
    for (int s = 0; s < kSides; ++s) {
      m_servers[s].camera = std::make_unique<Camera>(m_frames);
      m_servers[s].group = std::make_unique<bench::Cgroup>(tag + "-" + kSideNames[s]);
      if (!m_servers[s].group->Ok()) return Fail("a cgroup v2 hierarchy writable by the benchmark is needed (run as root)");
      if (m_servers[s].camera->Port() == 0) return Fail("the camera cannot listen");
    }
    if (!Install()) return;
    if (!StartSuite()) return;
    if (!StartMotion()) return;
    if (!StartFloor()) return;
    for (const int count : ViewerCounts()) {
      runs.push_back(Measure(count, 0));
      Print(runs.back());
    }
    if (!BudgetRun()) return;
    // The budget lowered as the Web Services page stores it; read by the console at its start.
    if (!QuitSuite()) return Fail("tamrel did not end for the budget's run");
    if (Reg({"add", std::string(kProductKey) + "\\Webcast", "/v", "Used Bandwidth", "/t", "REG_DWORD", "/d",
             std::to_string(kBudgetKbps), "/f"}) != 0)
      return Fail("tmreg could not store the budget");
    if (!StartSuite()) return;
    runs.push_back(Measure(kBudgetViewers, kBudgetKbps));
    Print(runs.back());
    QuitSuite();
  }

  ~Bench() {
    m_tamrel.Stop(SIGKILL);
    m_motion.Stop(SIGTERM);
    m_floor.Stop(SIGKILL);
    m_xvfb.Stop();
    if (!m_root.empty() && !std::getenv("TAMREL_WEBCAST_BENCH_KEEP")) {
      std::error_code ignored;
      fs::remove_all(m_root, ignored);
    }
  }

 private:
  void Fail(const std::string& why) { error = why; }

  int Reg(const std::vector<std::string>& args) {
    std::vector<std::string> line{(m_install / "programs" / "tmreg").string()};
    line.insert(line.end(), args.begin(), args.end());
    return RunProgram(line, m_root / "tmreg.log");
  }

  // The installation as a new operator has it: `cmake --install`, then what scripts/run
  // registers, then the camera as the README adds one.
  bool Install() {
    m_install = m_root / "install";
    if (RunProgram({"cmake", "--install", BuildDir().string(), "--prefix", m_install.string()}, m_root / "install.log") != 0) {
      Fail("cmake --install failed: see " + (m_root / "install.log").string());
      return false;
    }
    const std::string key = kProductKey;
    const int failed = Reg({"add", key, "/v", "Installed Dir", "/t", "REG_SZ", "/d", m_install.string(), "/f"}) |
                       Reg({"add", key + "\\Manager", "/f"}) |
                       Reg({"add", key, "/v", "Use TWS", "/t", "REG_DWORD", "/d", "1", "/f"}) |
                       // Not the first start (the operator has been through it): no wizard, and
                       // webcasting starts when the operator starts it.
                       Reg({"add", key + "\\Manager", "/v", "Setup", "/t", "REG_DWORD", "/d", "1", "/f"}) |
                       Reg({"add", key + "\\Manager", "/v", "NoWarnOnline", "/t", "REG_DWORD", "/d", "1", "/f"}) |
                       Reg({"add", key + "\\Manager", "/v", "NoWarnShutdown", "/t", "REG_DWORD", "/d", "1", "/f"}) |
                       // The start-up box's answer: the host name the pages carry.
                       Reg({"add", key + "\\Dynamic DNS", "/v", "Host Name", "/t", "REG_SZ", "/d", "bench", "/f"});
    char port[16];
    std::snprintf(port, sizeof port, "%08x", m_servers[kSuite].camera->Port());
    char connections[16];
    std::snprintf(connections, sizeof connections, "%08x", kMaxConnections);
    const fs::path reg = m_root / "camera.reg";
    std::ofstream(reg) << "Windows Registry Editor Version 5.00\n\n"
                       << "[" << key << "\\MediaSource1]\n"
                       << "\"CaptureDevice\"=\"31. Network Video Device\"\n\"GroupTitle\"=\"Cameras\"\n"
                       << "\"PrivateStruct\"=hex:08,00,00,00,00,01,00,00,01,00,00,00,01,01,00,00\n\n"
                       << "[" << key << "\\MediaSource1\\Source0]\n"
                       << "\"Title\"=\"Porch\"\n\"Host\"=\"127.0.0.1\"\n\"Port\"=dword:" << port << "\n"
                       << "\"URI\"=\"" << Camera::Path() << "\"\n"
                       << "\"PrivateStruct\"=hex:01,00,00,00,01,00,00,00,01,00,00,00\n"
                       // As the Video Settings sheet stores it: room for every viewer.
                       << "\"Max Connections\"=dword:" << connections << "\n";
    if (failed != 0 || Reg({"import", reg.string()}) != 0) {
      Fail("tmreg could not register the installation: see " + (m_root / "tmreg.log").string());
      return false;
    }
    // The web server's configuration as the Web Services page writes it, on a free port of
    // 127.0.0.1 and listening there alone (the shipped default is port 80 on every address).
    const HttpdConfPaths paths = HttpdConfPaths::FromInstallFolder(m_install.string());
    int written = 0;
    HttpdConfValues values;
    m_suitePort = FreePort();
    if (!WriteDefaultHttpdConf(paths, written).ok || !ParseHttpdConf(paths.Configuration(), values).ok) {
      Fail("the web server's configuration cannot be written");
      return false;
    }
    values.port = m_suitePort;
    if (!RewriteHttpdConf(values, paths, {}).ok) {
      Fail("the web server's configuration cannot be rewritten");
      return false;
    }
    std::ofstream(paths.Configuration(), std::ios::app) << "Listen 127.0.0.1:" << m_suitePort << "\n";
    settings += "suite: " + m_install.string() + " from `cmake --install`; registered as scripts/run does (\"Installed Dir\", " +
                "Manager, \"Use TWS\" 1) with Manager \"Setup\" 1, \"NoWarnOnline\" 1, \"NoWarnShutdown\" 1, " +
                "\"Dynamic DNS\\Host Name\" \"bench\"; the camera imported with `tmreg import` as the README's " +
                "MediaSource1 (31. Network Video Device) with \"Max Connections\" " + std::to_string(kMaxConnections) +
                " on its Source0; web server: the default configuration, Port " + std::to_string(m_suitePort) +
                " and Listen 127.0.0.1; everything else at its default (\"Compression Rate\" 65, so JPEG quality " +
                std::to_string(kSuiteQuality) + "); webcasting started with the console's Start Webcasting command\n";
    return true;
  }

  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
  }

  platform::HWND FindConsole() {
    platform::HWND found = 0;
    platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
      platform::DWORD pid = 0;
      platform::GetWindowThreadProcessId(hwnd, &pid);
      if (static_cast<pid_t>(pid) != m_tamrel.Pid()) return TRUE;
      platform::DWORD_PTR reply = 0;
      if (platform::SendMessageTimeout(hwnd, WM_TAMREL_FINDOTHER, 0, 0, platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, 500,
                                       &reply) &&
          reply == WM_TAMREL_FINDOTHER.Get()) {
        found = hwnd;
        return FALSE;
      }
      return TRUE;
    });
    return found;
  }

  platform::HWND CaptureWindow() {
    platform::DWORD_PTR reply = 0;
    if (!platform::SendMessageTimeout(m_console, WM_TAMREL_GET_PARAM, kParamCaptureWindow, kDevice,
                                      platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, 2000, &reply))
      return 0;
    return static_cast<platform::HWND>(reply);
  }

  // The input the console webcasts (GET_PARAM(12)); 0 when none, 0xFFFFFFFF without an answer.
  platform::DWORD MarkedInput() {
    platform::DWORD_PTR reply = 0;
    if (!platform::SendMessageTimeout(m_console, WM_TAMREL_GET_PARAM, kParamMarkedInput, 0,
                                      platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, 2000, &reply))
      return 0xFFFFFFFF;
    return static_cast<platform::DWORD>(reply);
  }

  bool StartSuite() {
    Server& s = m_servers[kSuite];
    if (m_xvfb.Display().empty() && !m_xvfb.Start(1280, 800, 24, s.group->ProcsFd())) {
      Fail("Xvfb did not start");
      return false;
    }
    if (!m_tamrel.Start({(m_install / "programs" / "tamrel").string()}, -1, true, s.group->ProcsFd())) {
      Fail("tamrel did not start");
      return false;
    }
    if (!WaitFor([&] { return (m_console = FindConsole()) != 0 || !m_tamrel.Running(); }, kStartWaitMs, 100) || !m_console) {
      Fail("tamrel showed no main window");
      return false;
    }
    if (!WaitFor([&] { return CaptureWindow() != 0; }, kStartWaitMs, 100)) {
      Fail("tamrel started no capture program for the camera");
      return false;
    }
    // The user's Start Webcasting (the tray menu's and the webcast panel's switch), once the
    // start-up has shown the window, unless the console webcasts already (a start after a run
    // that webcast resumes it).
    if (!WaitFor([&] { return platform::IsWindowVisible(m_console) != FALSE; }, kStartWaitMs, 100)) {
      Fail("tamrel's start-up did not end");
      return false;
    }
    if (MarkedInput() == 0) platform::PostMessage(m_console, platform::WM_COMMAND, 32848, 0);
    if (!WaitFor([&] { const auto input = MarkedInput(); return input != 0 && input != 0xFFFFFFFF; }, kStartWaitMs, 100)) {
      Fail("the console did not start webcasting");
      return false;
    }
    s.port = m_suitePort;
    s.path = "/cgi/nph-still.exe?-device+31+-video+0";
    if (!Serves(s, kStartWaitMs)) {
      Fail("the suite's camera page stream shows no picture of the camera");
      return false;
    }
    return true;
  }

  bool QuitSuite() {
    if (m_console) platform::PostMessage(m_console, WM_TAMREL_QUIT, kQuitShutdown, 0);
    m_console = 0;
    const bool ended = WaitFor([&] { return !m_tamrel.Running(); }, kStartWaitMs, 100);
    m_tamrel.Stop(SIGKILL);
    // Everything of the suite but the X server ends with it.
    return ended && WaitFor(
                        [&] {
                          for (const pid_t pid : m_servers[kSuite].group->Processes()) {
                            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                            std::string name;
                            std::getline(comm, name);
                            if (name != "Xvfb") return false;
                          }
                          return true;
                        },
                        kStartWaitMs, 100);
  }

  bool StartMotion() {
    Server& s = m_servers[kMotion];
    const fs::path dir = m_root / "motion";
    fs::create_directories(dir / "pictures");
    s.port = FreePort();
    s.path = "/";
    std::ostringstream conf;
    conf << "daemon off\nsetup_mode off\nlog_level 4\n"
         << "log_file " << (dir / "motion.log").string() << "\n"
         << "pid_file " << (dir / "motion.pid").string() << "\n"
         << "target_dir " << (dir / "pictures").string() << "\n"
         << "netcam_url http://127.0.0.1:" << s.camera->Port() << Camera::Path() << "\n"
         << "width " << kWidth << "\nheight " << kHeight << "\nframerate " << kFrameRate << "\n"
         << "pause on\npicture_output off\nmovie_output off\nsnapshot_interval 0\ntimelapse_interval 0\n"
         << "text_changes off\nlocate_motion_mode off\nwebcontrol_port 0\n"
         << "stream_port " << s.port << "\nstream_localhost on\nstream_quality " << kSuiteQuality << "\nstream_maxrate "
         << kFrameRate << "\nstream_motion off\nstream_grey off\nstream_limit 0\nstream_auth_method 0\n";
    std::ofstream(dir / "motion.conf") << conf.str();
    settings += "motion " + MotionVersion() + ": " + OneLine(conf.str()) + "\n";
    if (!m_motion.Start({"motion", "-n", "-c", (dir / "motion.conf").string()}, -1, true, s.group->ProcsFd())) {
      Fail("motion is not installed (bench/setup installs it)");
      return false;
    }
    if (!Serves(s, kStartWaitMs)) {
      Fail("motion's stream shows no picture of the camera");
      return false;
    }
    return true;
  }

  static std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ';');
    return text;
  }
  std::string MotionVersion() {
    const fs::path out = m_root / "motion-version.txt";
    RunProgram({"dpkg-query", "-W", "-f=${Version}", "motion"}, out);
    std::ifstream in(out);
    std::string version;
    std::getline(in, version);
    return version;
  }

  bool StartFloor() {
    Server& s = m_servers[kFloor];
    const fs::path portFile = m_root / "floor.port";
    if (!m_floor.Start({(BuildDir() / "bench" / "webcast_floor").string(), std::to_string(s.camera->Port()), Camera::Path(),
                        portFile.string()},
                       -1, false, s.group->ProcsFd()) ||
        !WaitFor([&] { return fs::exists(portFile) && fs::file_size(portFile) > 0; }, kStartWaitMs)) {
      Fail("the forwarding floor did not start");
      return false;
    }
    std::ifstream(portFile) >> s.port;
    s.path = "/";
    if (!Serves(s, kStartWaitMs)) {
      Fail("the forwarding floor shows no picture");
      return false;
    }
    settings += "floor: bench/webcast_floor, the camera's parts unchanged\n";
    return true;
  }

  RunFigures Measure(int count, int budget) {
    RunFigures run;
    run.viewers = count;
    run.budgetKbps = budget;
    // The start-up probes and the run before have left.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::unique_ptr<ViewerSet> sets[kSides];
    for (int s = 0; s < kSides; ++s) run.sides[s].pssNoneKb = m_servers[s].group->PssKb();
    for (int s = 0; s < kSides; ++s) {
      sets[s] = std::make_unique<ViewerSet>(count, m_servers[s].port, m_servers[s].path, *m_servers[s].camera);
    }
    WaitFor(
        [&] {
          for (auto& set : sets) {
            if (set->WithPicture() < count) return false;
          }
          return true;
        },
        10000);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::uint64_t cpu0[kSides];
    std::map<pid_t, std::pair<std::string, double>> programs0[kSides];
    for (int s = 0; s < kSides; ++s) {
      sets[s]->Begin();
      cpu0[s] = m_servers[s].group->UsageUs();
      programs0[s] = ProcessCpu(*m_servers[s].group);
    }
    const auto machine0 = MachineJiffies();
    const double load0 = LoadAverage();
    const auto start = std::chrono::steady_clock::now();
    // The memory halfway, with every viewer streaming.
    std::this_thread::sleep_for(std::chrono::milliseconds(Seconds() * 500));
    for (int s = 0; s < kSides; ++s) run.sides[s].pssWithKb = m_servers[s].group->PssKb();
    std::this_thread::sleep_until(start + std::chrono::seconds(Seconds()));
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
      const std::string name = entry.path().filename().string();
      if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++run.machineProcesses;
    }
    for (int s = 0; s < kSides; ++s) {
      run.sideProcesses[s] = static_cast<int>(m_servers[s].group->Processes().size());
      const auto programs1 = ProcessCpu(*m_servers[s].group);
      const std::uint64_t cpu1 = m_servers[s].group->UsageUs();
      sets[s]->End();
      SideFigures& f = run.sides[s];
      f.ran = true;
      f.cpuSeconds = static_cast<double>(cpu1 - cpu0[s]) / 1e6;
      f.viewers = sets[s]->Figures();
      f.span = sets[s]->SpanSeconds();
      f.secondBytes = sets[s]->SecondBytes();
      for (const ViewerFigures& v : f.viewers) f.frames += static_cast<double>(v.frames);
      double counted = 0;
      for (const auto& [pid, program] : programs1) {
        const auto before = programs0[s].find(pid);
        const double used = program.second - (before == programs0[s].end() ? 0.0 : before->second.second);
        f.byProgram[program.first] += used;
        counted += used;
      }
      f.byProgram["(ended)"] = std::max(0.0, f.cpuSeconds - counted);
    }
    const auto machine1 = MachineJiffies();
    const double all = machine1.second - machine0.second;
    run.machineBusyCores = all > 0 ? (machine1.first - machine0.first) / all * std::thread::hardware_concurrency() : 0;
    run.load = (load0 + LoadAverage()) / 2;
    for (auto& set : sets) set->Stop();
    return run;
  }

  void Print(const RunFigures& run) {
    const int n = run.viewers;
    if (&run == &runs.front()) {
      std::fprintf(stderr, "fps: new pictures of the camera per second of the span, least and median viewer; cut: streams "
                           "the server ended; starved: viewers that went 1 s or more without a new picture; no pic: viewers "
                           "that never got a picture of the camera; other: viewers sent a picture not of the camera (the "
                           "busy or the no-picture image); age: camera send to viewer receipt of every new picture; "
                           "first: connect to the first picture; CPU ms/frame: the side's cgroup's CPU time over the pictures "
                           "delivered; PSS/viewer: the side's processes' PSS halfway through the span minus before the "
                           "viewers came, per viewer; kbit/s: what all viewers received\n");
    }
    std::fprintf(stderr, "\n== %d viewer%s of a %d frames/s camera, %d s%s\n", n, n == 1 ? "" : "s", kFrameRate, Seconds(),
                 run.budgetKbps ? (", budget " + std::to_string(run.budgetKbps) + " kbit/s").c_str() : "");
    std::fprintf(stderr, "%-7s %8s %8s %4s %7s %6s %5s %8s %8s %8s %9s %9s %12s %11s %9s\n", "side", "fps min", "fps med", "cut",
                 "starved", "no pic", "other", "age p50", "age p95", "age max", "first med", "first max", "CPU ms/frame", "PSS/viewer",
                 "kbit/s");
    double cpuPerFrame[kSides] = {};
    for (int s = 0; s < kSides; ++s) {
      const SideFigures& f = run.sides[s];
      std::vector<float> fps, ages, firsts;
      int cut = 0, starved = 0, none = 0, other = 0;
      std::uint64_t bytes = 0;
      for (const ViewerFigures& v : f.viewers) {
        fps.push_back(static_cast<float>(static_cast<double>(v.frames) / f.span));
        ages.insert(ages.end(), v.agesMs.begin(), v.agesMs.end());
        if (v.firstNs) firsts.push_back(static_cast<float>(v.firstNs - v.connectNs) / 1e6f);
        none += v.firstNs ? 0 : 1;
        other += v.others > 0 ? 1 : 0;
        cut += v.cut ? 1 : 0;
        starved += v.longestGapNs > 1000000000 ? 1 : 0;
        bytes += v.bytes;
      }
      cpuPerFrame[s] = f.CpuMsPerFrame();
      const double kbps = static_cast<double>(bytes) * 8 / 1000 / f.span;
      std::fprintf(stderr, "%-7s %8.2f %8.2f %4d %7d %6d %5d %5.0f ms %5.0f ms %5.0f ms %6.0f ms %6.0f ms %12.3f %8.0f kB %9.0f\n",
                   kSideNames[s], Percentile(fps, 0), Percentile(fps, 0.5), cut, starved, none, other, Percentile(ages, 0.5),
                   Percentile(ages, 0.95), Percentile(ages, 1), Percentile(firsts, 0.5), Percentile(firsts, 1), cpuPerFrame[s],
                   static_cast<double>(f.pssWithKb - f.pssNoneKb) / n, kbps);
    }
    std::fprintf(stderr, "CPU per delivered frame, suite/motion: %.2f (floor/motion %.2f); CPU ms per s: suite %.0f, "
                         "motion %.0f, floor %.0f; PSS with none: suite %ld kB, motion %ld kB, floor %ld kB\n",
                 cpuPerFrame[kMotion] > 0 ? cpuPerFrame[kSuite] / cpuPerFrame[kMotion] : 0,
                 cpuPerFrame[kMotion] > 0 ? cpuPerFrame[kFloor] / cpuPerFrame[kMotion] : 0,
                 run.sides[kSuite].cpuSeconds * 1000 / run.sides[kSuite].span,
                 run.sides[kMotion].cpuSeconds * 1000 / run.sides[kMotion].span,
                 run.sides[kFloor].cpuSeconds * 1000 / run.sides[kFloor].span, run.sides[kSuite].pssNoneKb,
                 run.sides[kMotion].pssNoneKb, run.sides[kFloor].pssNoneKb);
    std::fprintf(stderr, "the reply's first bytes (median over viewers):");
    for (int s = 0; s < kSides; ++s) {
      std::vector<float> firstBytes;
      for (const ViewerFigures& v : run.sides[s].viewers) {
        if (v.firstByteNs) firstBytes.push_back(static_cast<float>(v.firstByteNs - v.connectNs) / 1e6f);
      }
      std::fprintf(stderr, " %s %.0f ms", kSideNames[s], Percentile(firstBytes, 0.5));
    }
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, "the suite's CPU ms per s by program:");
    for (const auto& [name, seconds] : run.sides[kSuite].byProgram) {
      std::fprintf(stderr, " %s %.1f", name.c_str(), seconds * 1000 / run.sides[kSuite].span);
    }
    std::fprintf(stderr, "\n");
    const double sidesCores =
        (run.sides[kSuite].cpuSeconds + run.sides[kMotion].cpuSeconds + run.sides[kFloor].cpuSeconds) / run.sides[kSuite].span;
    std::fprintf(stderr, "load: %u processors; the machine busy %.1f cores in the span, the three sides %.1f of them, "
                         "everything else (this process's viewers and cameras, other work) %.1f; load average %.1f; "
                         "%d processes on the machine, of which suite %d, motion %d, floor %d\n",
                 std::thread::hardware_concurrency(), run.machineBusyCores, sidesCores, run.machineBusyCores - sidesCores,
                 run.load, run.machineProcesses, run.sideProcesses[kSuite], run.sideProcesses[kMotion],
                 run.sideProcesses[kFloor]);
    if (run.budgetKbps) {
      const SideFigures& f = run.sides[kSuite];
      double worst5 = 0, total = 0;
      for (std::size_t i = 0; i < f.secondBytes.size(); ++i) total += static_cast<double>(f.secondBytes[i]);
      // The fullest and emptiest 5 s of whole seconds (the last second is partial).
      double best5 = 1e18;
      for (std::size_t i = 0; i + 5 < f.secondBytes.size(); ++i) {
        double sum = 0;
        for (std::size_t j = i; j < i + 5; ++j) sum += static_cast<double>(f.secondBytes[j]);
        worst5 = std::max(worst5, sum);
        best5 = std::min(best5, sum);
      }
      const double fair = static_cast<double>(run.budgetKbps) / n;
      double shareMin = 1e18, shareMax = 0, oldest = 0;
      for (const ViewerFigures& v : f.viewers) {
        const double kbps = static_cast<double>(v.bytes) * 8 / 1000 / f.span;
        shareMin = std::min(shareMin, kbps / fair);
        shareMax = std::max(shareMax, kbps / fair);
        for (const float age : v.agesMs) oldest = std::max(oldest, static_cast<double>(age));
      }
      if (best5 > 1e17) best5 = 0;
      std::fprintf(stderr, "budget %d kbit/s: the suite's viewers took %.0f kbit/s over the span (%.2f of the budget), "
                           "%.0f-%.0f kbit/s over any 5 s (%.2f-%.2f); each viewer %.2f-%.2f of the fair share (%.0f kbit/s); "
                           "oldest picture %.0f ms\n",
                   run.budgetKbps, total * 8 / 1000 / f.span, total * 8 / 1000 / f.span / run.budgetKbps, best5 * 8 / 1000 / 5,
                   worst5 * 8 / 1000 / 5, best5 * 8 / 1000 / 5 / run.budgetKbps, worst5 * 8 / 1000 / 5 / run.budgetKbps, shareMin,
                   shareMax, fair, oldest);
    }
    std::fflush(stderr);
  }

  fs::path m_root, m_install;
  std::vector<std::vector<unsigned char>> m_frames;
  Server m_servers[kSides];
  int m_suitePort = 0;
  bench::Xvfb m_xvfb;
  bench::Child m_tamrel, m_motion, m_floor;
  platform::HWND m_console = 0;
};

const Bench& Results() {
  // Ended at the program's exit: its destructor ends what the suite left running.
  static const std::unique_ptr<Bench> bench = [] {
    auto b = std::make_unique<Bench>();
    b->Run();
    std::fprintf(stderr, "\nsettings:\n%s", b->settings.c_str());
    if (!b->error.empty()) std::fprintf(stderr, "webcast_bench: %s\n", b->error.c_str());
    std::fflush(stderr);
    return b;
  }();
  return *bench;
}

void Report(benchmark::State& state, Side side, int count, int budget) {
  const Bench& b = Results();
  const RunFigures* run = nullptr;
  for (const RunFigures& r : b.runs) {
    if (r.viewers == count && r.budgetKbps == budget) run = &r;
  }
  const bool ok = run && run->sides[side].frames > 0;
  for (auto _ : state) {
    if (!ok) {
      state.SkipWithError(run ? "no frame delivered" : !b.error.empty() ? b.error.c_str() : "not run");
      break;
    }
    state.SetIterationTime(run->sides[side].cpuSeconds / run->sides[side].frames);
  }
  if (!ok) return;
  const SideFigures& f = run->sides[side];
  state.counters["frames"] = f.frames;
  state.counters["ms_per_frame"] = f.CpuMsPerFrame();
  double least = 1e9;
  for (const ViewerFigures& v : f.viewers) least = std::min(least, static_cast<double>(v.frames) / f.span);
  state.counters["fps_per_viewer_min"] = least;
  state.counters["fps_per_viewer_mean"] = f.frames / f.span / count;
  state.counters["cpu_ms_per_s"] = f.cpuSeconds / f.span * 1000.0;
}

const bool kRegistered = [] {
  auto add = [](const std::string& group, const char* variant, Side side, int count, int budget) {
    benchmark::RegisterBenchmark((group + "/" + variant + "/" + std::to_string(count)).c_str(),
                                 [=](benchmark::State& state) { Report(state, side, count, budget); })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMicrosecond);
  };
  for (const int count : ViewerCounts()) {
    add("Webcast", "peer", kMotion, count, 0);
    add("Webcast", "tamrel", kSuite, count, 0);
    add("Webcast", "floor", kFloor, count, 0);
  }
  if (BudgetRun()) {
    add("WebcastBudget", "peer", kMotion, kBudgetViewers, kBudgetKbps);
    add("WebcastBudget", "tamrel", kSuite, kBudgetViewers, kBudgetKbps);
  }
  return true;
}();

}  // namespace
