/*
 * Installs the built programs in a temporary folder, writes their settings to the registry, runs
 * them on an X display started for the test and watches them through /proc, window messages,
 * xdotool and Xlib. Install comes first, since it sets the install folder and opens the settings
 * store that the source and profile methods write through. Starting tamrel then fills in its
 * process and the console's window handle, which the message-based calls need. Steps that can fail
 * leave a text for Error and return false, and most lookups give an empty or zero result instead.
 * Quit checks for an orderly end; the destructor kills what is left.
 */
#include "Journey.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include "PainterChild.h"
#include "TamrelTestInstall.h"
#include "capture/netcam/tests/NetCamTestSupport.h"
#include "common/SuiteMessages.h"
#include "console/localview/LocalViewRecord.h"
#include "mediasource/PrivateStruct.h"
#include "mediasource/tests/ScreenSourceRecord.h"
#include "platform/bus/Bus.h"
#include "platform/imaging/tests/JpegTestSupport.h"
#include "platform/registry/Registry.h"
#include "webserverconf/tests/LoopbackHttpdConf.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tamrel::testing {

namespace fs = std::filesystem;

namespace {

// The file name of a process's program, and its parent; false when the process is gone.
bool ReadProcess(pid_t pid, std::string* exe, pid_t* parent) {
  // Processes come and go during a scan of /proc, so the overload that reports through an error
  // code is used: a vanished one gives false, not an exception.
  std::error_code error;
  const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  // A process that has ended but has not been reaped has no exe link either, so it counts as gone.
  if (error) return false;
  *exe = target.string();
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // The process can also end between the two reads, which leaves no line to parse.
  if (!std::getline(stat, line)) return false;
  // pid (comm) state ppid ...: the name may hold spaces and parentheses, so read after the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  // For "42 (a) b) S 7 1" the rest is " S 7 1", which gives the state S and the parent 7.
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  rest >> state >> *parent;
  return true;
}

// The kernel ends each argument with a zero byte; turned into spaces, the arguments can be
// searched as one text. A process that is gone gives an empty string.
std::string CommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

// The comparison takes in the "=", so "QT" does not match "QT_QPA_PLATFORM=xcb".
bool HasEntry(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& entry : env) {
    if (entry.compare(0, name.size() + 1, name + "=") == 0) return true;
  }
  return false;
}

}  // namespace

// Built at the first call and kept until the test program ends, so the returned reference stays
// valid.
const std::string& Journey::ProductKey() {
  static const std::string key = "Software\\Quorvex, Inc.\\Tamrel\\1";
  return key;
}

// The order matters: the suite's programs go before the cameras and the display they use, and the
// painter and the window manager, which are clients of the X server, go before the server.
Journey::~Journey() {
  KillAll();
  m_cameras.clear();
  m_painter.Kill();
  m_windowManager.Kill(SIGTERM);
  m_x.Stop();
}

// Returns false so that a caller can write `return Fail(...)`. A later success does not clear the
// text, so it means something only after a failed call.
bool Journey::Fail(const std::string& why) {
  m_error = why;
  return false;
}

// Stops at the first failure and undoes nothing; what was started by then is left to the
// destructor.
bool Journey::Install() {
  RegisterSuiteMessages(SuiteProgram::Tamrel);
  // The pixel readers below mask with 0xFFFFFF, which fits this depth of 24 bits.
  if (!m_x.Start(1280, 800, 24)) return Fail(m_x.Error());
  m_painter = SpawnChild("Painter", {"1280", "800"}, {"QT_QPA_PLATFORM=xcb"});

  // The layout `cmake --install` makes: the programs (copies: each finds its installation by the
  // folder it runs from) and the shipped data.
  m_install = fs::canonical(InstallDir());
  std::error_code error;
  fs::create_directories(Programs(), error);
  // This iterator has no error code and throws when the build has no programs folder: without
  // programs there is nothing to test.
  for (const auto& entry : fs::directory_iterator(BinaryDir() / "programs")) {
    if (!entry.is_regular_file()) continue;
    fs::copy_file(entry.path(), Programs() / entry.path().filename(), fs::copy_options::overwrite_existing, error);
    if (error) return Fail("cannot copy " + entry.path().string() + ": " + error.message());
  }
  fs::copy(SourceDir() / "install", m_install, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  if (error) return Fail("cannot copy the shipped data: " + error.message());
  // The web server's frame programs, in the web root's cgi folder.
  fs::create_directories(m_install / "webcast/cgi", error);
  // With an error code a missing folder gives an empty range, so a build without frame programs
  // still installs.
  for (const auto& entry : fs::directory_iterator(BinaryDir() / "webcast/cgi", error)) {
    fs::copy_file(entry.path(), m_install / "webcast/cgi" / entry.path().filename(), fs::copy_options::overwrite_existing, error);
    if (error) return Fail("cannot copy " + entry.path().string() + ": " + error.message());
  }
  // Folders that the copy has already made are left as they are.
  for (const char* folder : {"programs/conf", "programs/templates", "webcast", "logs", "users", "temp"})
    fs::create_directories(m_install / folder, error);
  // Started as root, the web server serves as another account, which must reach the folders.
  if (::geteuid() == 0) ::chmod(TempRoot().c_str(), 0755);

  // Values left by an earlier test would mix with this one's, so the whole key goes before it is
  // made again.
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, ProductKey().c_str());
  platform::HKEY key = nullptr;
  if (platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, (ProductKey() + "\\Manager").c_str(), 0,
                             platform::KEY_ALL_ACCESS, &key, nullptr) != platform::ERROR_SUCCESS)
    return Fail("cannot create the instance key");
  platform::RegCloseKey(key);
  // The store stays open on the product key; the paths given to it later are relative to that key.
  if (!m_store.OpenRoot(ProductKey().c_str(), platform::KEY_READ | platform::KEY_WRITE))
    return Fail("cannot open the instance key");
  m_store.SetString(nullptr, "Installed Dir", m_install.c_str());
  m_store.SetString(nullptr, "Start Delay", "100");
  // Off by default; UseWebServer sets it to 1 once a configuration is written. Calling that before
  // Install would lose the setting here.
  m_store.SetDword(nullptr, "Use TWS", 0);
  return true;
}

// A port of 0 means that no configuration was written, and the setting then stays as it was.
int Journey::UseWebServer(int workers) {
  const int port = WriteLoopbackHttpdConf(HttpdConfPaths::FromInstallFolder(m_install.string()), workers);
  if (port != 0) m_store.SetDword(nullptr, "Use TWS", 1);
  return port;
}

void Journey::AddScreenSource(const std::string& window) {
  mediasourcetest::SaveScreenMediaSource(ProductKey(), window);
}

// Makes a 320 by 240 picture of one colour, given as 0xRRGGBB. JPEG is lossy, so a check of the
// shown colour has to allow for small differences.
std::filesystem::path SolidCameraFrame(long colour) {
  std::vector<std::uint8_t> rgb(320 * 240 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    // The shift binds tighter than the mask: 0x308DC8 gives the bytes 0x30, 0x8D and 0xC8.
    rgb[i] = colour >> 16 & 0xFF;
    rgb[i + 1] = colour >> 8 & 0xFF;
    rgb[i + 2] = colour & 0xFF;
  }
  const auto jpeg = platform::testing::EncodeJpeg(rgb, 320, 240, TJPF_RGB, TJSAMP_420);
  const std::filesystem::path frame = MakeTempDir("camera") / "solid.jpg";
  WriteFile(frame, std::string(jpeg.begin(), jpeg.end()));
  return frame;
}

// For "VmRSS:   1234 kB" and the name "VmRSS", stol skips the blanks and stops before the unit,
// giving 1234. A missing process or field gives -1. The field must be numeric, since stol throws
// on text.
long StatusKb(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// The fake camera starts before the settings are written, because they need the port it got. If it
// does not start, no source is stored.
bool Journey::AddCameraSource(int number, const std::string& title, const std::string& path,
                              const std::vector<std::string>& cameraArgs) {
  const fs::path frame = MakeTempDir("camera") / "frame.jpg";
  const auto jpeg = platform::testing::EncodeJpeg(platform::testing::PatternRgb(320, 240), 320, 240, TJPF_RGB, TJSAMP_420);
  WriteFile(frame, std::string(jpeg.begin(), jpeg.end()));
  auto camera = std::make_unique<PythonPeer>();
  std::vector<std::string> args{"--frames", frame.string()};
  args.insert(args.end(), cameraArgs.begin(), cameraArgs.end());
  if (!camera->Start("netcam/netcam_fake.py", args)) return Fail(camera->Error());
  WriteCameraSource(number, title, camera->Port(), path);
  // The fixture owns the camera from here on, so it keeps serving until the destructor clears the
  // list.
  m_cameras.push_back(std::move(camera));
  return true;
}

// Stores the same settings as for a working camera but starts no peer for the port.
void Journey::AddUnreachableCameraSource(int number, const std::string& title) {
  WriteCameraSource(number, title, FreeTcpPort(), "/video");
}

// Number 1 gives the key "MediaSource1" with the camera itself under "MediaSource1\Source0".
void Journey::WriteCameraSource(int number, const std::string& title, int port, const std::string& path) {
  const std::string media = "MediaSource" + std::to_string(number);
  m_store.SetString(media.c_str(), "CaptureDevice", ("31. Network Video Device:" + title).c_str());
  m_store.SetString(media.c_str(), "GroupTitle", title.c_str());
  PrivateStructBytes record{};
  InitPrivateStruct(record, 1, 0x101);
  // The netcamtest helpers take the full key, unlike m_store, whose paths begin below the product
  // key.
  netcamtest::SetRaw(ProductKey() + "\\" + media, "PrivateStruct", platform::REG_BINARY,
                     std::string(reinterpret_cast<const char*>(record.data()), record.size()));
  netcamtest::MakeCamera(ProductKey() + "\\" + media + "\\Source0", "127.0.0.1", static_cast<platform::DWORD>(port), path);
  m_store.SetString((media + "\\Source0").c_str(), "Title", title.c_str());
}

// No window is opened here: the place is only stored, with the record marked open. The value's
// name is fixed, so a second call replaces the first view.
void Journey::OpenCameraViewAtStart(int mediaSource, const ScreenRect& place) {
  LocalViewRecord view;
  view.left = place.x;
  view.top = place.y;
  view.width = place.w;
  view.height = place.h;
  view.device = kCameraDevice;
  view.mediaSource = mediaSource;
  view.video = 0;
  view.open = 1;
  const auto bytes = EncodeLocalViewRecord(view);
  m_store.SetBinary("Manager\\LocalViews", "1", bytes.data(), static_cast<platform::DWORD>(bytes.size()));
}

// The profile's key is fixed too, so a test has one such profile and a second call overwrites it.
void Journey::AddAutostartProfile(const std::string& description, int device) {
  m_store.SetString("MotDet\\1", "Description", description.c_str());
  // The device goes in the upper 16 bits and 1 in the lower: device 2 gives 0x00020001.
  m_store.SetDword("MotDet\\1", "Source", static_cast<platform::DWORD>(device << 16 | 1));
  m_store.SetDword("MotDet\\1", "Autostart", 1);
  for (const char* response : {"Response_1", "Response_2", "Response_3"}) m_store.SetDword("MotDet\\1", response, 0xFFFFFFFF);
  const std::uint8_t autostart[] = {8, 1, 0, 0, 0};  // the profile node (type 8, id 1)
  m_store.SetBinary("Manager", "Autostarts", autostart, sizeof autostart);
}

fs::path Journey::LogPath() const { return m_install.parent_path() / "tamrel.log"; }

// Reads the whole file anew at each call, so it also shows what a running program has written so
// far. It is empty before the first start.
std::string Journey::Log() const {
  std::ifstream in(LogPath());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Journey::Boxes() const {
  // Each answered box is one line: MessageBox "caption": text -> result
  std::vector<std::string> boxes;
  std::istringstream log(Log());
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("MessageBox \"", 0) != 0) continue;
    // 12 is the length of the opening `MessageBox "`. From `MessageBox "Tamrel": Stop now? -> 6`
    // comes "Tamrel: Stop now?". The last arrow is taken, so the text may hold one itself.
    const auto close = line.find("\": ", 12);
    const auto result = line.rfind(" -> ");
    // An arrow found before the caption's end would make the length below negative, so such a line
    // is skipped.
    if (close == std::string::npos || result == std::string::npos || result < close) continue;
    boxes.push_back(line.substr(12, close - 12) + ": " + line.substr(close + 3, result - close - 3));
  }
  return boxes;
}

bool Journey::StartTamrel(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  SpawnTamrel(args, env);
  return WaitForConsole();
}

void Journey::SpawnTamrel(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> environment = env;
  // Defaults only: an entry the caller passed for the same name wins.
  for (const char* entry : {"QT_QPA_PLATFORM=xcb", "TAMREL_MESSAGEBOX_ANSWER=escape"}) {
    const std::string text = entry;
    if (!HasEntry(environment, text.substr(0, text.find('=')))) environment.push_back(text);
  }
  // The program and its arguments reach the shell as "$0" and "$@", so they need no quoting. The
  // exec replaces the shell, which makes the child's pid tamrel's own, as WaitForConsole needs.
  // The log is appended to, so a restart keeps the earlier run's lines.
  std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >>'" + LogPath().string() + "' 2>&1",
                                (Programs() / "tamrel").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // A handle from an earlier run must not pass for the new program's window.
  m_console = 0;
  m_tamrel = SpawnProgram(argv, environment);
}

bool Journey::WaitForConsole(int timeoutMs) {
  const pid_t pid = m_tamrel.Pid();
  const bool found = WaitUntil(
      [&] {
        const platform::HWND window = FindTamrelWindow();
        platform::DWORD owner = 0;
        if (window) platform::GetWindowThreadProcessId(window, &owner);
        // A window of another tamrel, such as one that is just ending, is not taken: its owner has
        // to be the process started here.
        if (window && static_cast<pid_t>(owner) == pid) m_console = window;
        return m_console != 0 || m_tamrel.Wait(0) != -1;
      },
      timeoutMs);
  // The wait also ends when the program exits, so its success alone does not mean that there is a
  // window.
  if (!found || !m_console) return Fail("tamrel showed no main window; its log:\n" + Log());
  return true;
}

// A window can be found before it is visible, so this is a second wait after WaitForConsole.
// Without a console it fails at once.
bool Journey::WaitConsoleShown(int timeoutMs) const {
  return m_console && WaitUntil([&] { return platform::IsWindowVisible(m_console) != FALSE; }, timeoutMs);
}

int Journey::WaitTamrel(int timeoutMs) { return m_tamrel.Wait(timeoutMs); }

// Waits first for tamrel and then for the programs it started, each for up to timeoutMs, so the
// call can take twice that long.
bool Journey::Quit(int timeoutMs) {
  if (!m_console || !platform::PostMessage(m_console, WM_TAMREL_QUIT, kQuitShutdown, 0)) return Fail("no console to quit");
  if (m_tamrel.Wait(timeoutMs) == -1) return Fail("tamrel did not exit");
  // The window went with its process; a second Quit now fails instead of posting to a dead handle.
  m_console = 0;
  if (!WaitNoProcesses(timeoutMs)) {
    std::string left;
    for (const auto& p : Processes()) left += " " + p.name + "(" + std::to_string(p.pid) + ")";
    return Fail("left running:" + left);
  }
  return true;
}

// The time limit keeps a hung console from hanging the test. 0 stands for no console, no answer in
// time or an answer of 0.
platform::HWND Journey::CaptureWindow(int device) const {
  if (!m_console) return 0;
  platform::DWORD_PTR reply = 0;
  if (!platform::SendMessageTimeout(m_console, WM_TAMREL_GET_PARAM, kParamCaptureWindow, static_cast<platform::LPARAM>(device),
                                    platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, ScaledMs(2000), &reply))
    return 0;
  return static_cast<platform::HWND>(reply);
}

std::vector<SuiteProcess> Journey::Processes() const {
  std::vector<SuiteProcess> found;
  // The destructor comes here even when Install failed early. Without a folder no process can be
  // told to be the suite's, and KillAll must not touch others.
  if (m_install.empty()) return found;
  // Install made the folder's path canonical, so it matches the resolved path behind a process's
  // exe link. The closing slash keeps out folders whose names merely begin the same.
  const std::string programs = Programs().string() + "/";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only the numeric names in /proc are processes; this also keeps stol from throwing.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    std::string exe;
    pid_t parent = 0;
    if (!ReadProcess(pid, &exe, &parent)) continue;
    if (exe.rfind(programs, 0) == 0) {
      std::string program = exe.substr(programs.size());
      // Linux adds this to the link when the program's file has been removed; the process still
      // counts under its plain name.
      if (const auto deleted = program.find(" (deleted)"); deleted != std::string::npos) program.resize(deleted);
      found.push_back({pid, parent, program});
    } else if (fs::path(exe).filename() == "apache2" && CommandLine(pid).find(m_install.string()) != std::string::npos) {
      // The server's program lies outside the install folder, so the folder's path on its command
      // line is what ties it to this suite. Another apache2 on the machine is left alone.
      found.push_back({pid, parent, "apache2"});
    }
  }
  return found;
}

std::vector<SuiteProcess> Journey::ProcessesNamed(const std::string& name) const {
  std::vector<SuiteProcess> named;
  for (const auto& p : Processes()) {
    if (p.name == name) named.push_back(p);
  }
  return named;
}

bool Journey::WaitNoProcesses(int timeoutMs) const {
  return WaitUntil([&] { return Processes().empty(); }, timeoutMs);
}

// Goes round again because a program may start another between the scan and the kill. The pauses
// limit it to about five seconds (100 times 50 ms) plus the scans.
void Journey::KillAll() {
  for (int round = 0; round < 100; ++round) {
    const auto left = Processes();
    if (left.empty()) break;
    for (const auto& p : left) ::kill(p.pid, SIGKILL);
    ::usleep(50 * 1000);
  }
  // Before its exec the child is still the shell, whose program is not in the install folder, so
  // the scan misses it.
  if (m_tamrel.Running()) m_tamrel.Kill(SIGKILL);
}

// Gives the file's path, or an empty path when the screen could not be read or the picture not
// saved.
fs::path Journey::Screenshot(const std::string& name) const {
  const fs::path dir = "/tmp/shots/journey";
  std::error_code error;
  fs::create_directories(dir, error);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no test info and no prefix. Within one, the names of suite and
  // test keep two tests' pictures apart.
  std::string prefix = test ? std::string(test->test_suite_name()) + "." + test->name() + "-" : std::string();
  std::replace(prefix.begin(), prefix.end(), '/', '-');  // the instance and case of a parameterised test
  const fs::path file = dir / (prefix + name + ".png");
  // Read and written here: a program started for each picture costs more than the picture.
  ::Display* display = XOpenDisplay(m_x.Display().c_str());
  if (!display) return {};
  bool saved = false;
  const ::Window root = DefaultRootWindow(display);
  XWindowAttributes screen;
  if (XGetWindowAttributes(display, root, &screen)) {
    if (XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(screen.width), static_cast<unsigned>(screen.height),
                                  AllPlanes, ZPixmap)) {
      // The server's 24-bit screen comes as 32-bit pixels, blue first: Qt's RGB32 on this machine.
      if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        // The QImage uses the XImage's memory without copying it, so the picture has to be saved
        // before XDestroyImage.
        const QImage picture(reinterpret_cast<const uchar*>(image->data), image->width, image->height, image->bytes_per_line,
                             QImage::Format_RGB32);
        // Quality 80: the fastest compression but one, for a file a person looks at later.
        saved = picture.save(QString::fromStdString(file.string()), "PNG", 80);
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return saved ? file : fs::path();
}

// Colours run from 0 to 0xFFFFFF, so -1 can stand for a failed read.
long Journey::PixelAt(int x, int y) const {
  const std::vector<long> pixel = PixelsIn(x, y, 1, 1);
  return pixel.empty() ? -1 : pixel.front();
}

// Clicks at a point of the console's window and waits until that row shows the selection's colour.
bool Journey::SelectConsoleRow(int x, int y) const {
  constexpr int kBandX = 300;  // right of the rows' texts, within the tree
  // The tree's selection band (0x308DC8), give or take its shading.
  const auto selected = [](long rgb) {
    // Each channel may be off by 12: red 0x30 is 48, so 36 to 60 passes.
    const auto near = [](long value, long to) { return value >= to - 12 && value <= to + 12; };
    return rgb >= 0 && near((rgb >> 16) & 0xFF, 0x30) && near((rgb >> 8) & 0xFF, 0x8D) && near(rgb & 0xFF, 0xC8);
  };
  // The title is a pattern; the anchors keep out other windows that merely have the word in
  // theirs.
  const unsigned long console = WaitXWindow("^Tamrel$");
  if (console == 0) return false;
  const ScreenRect at = Geometry(console);
  Xdo("mousemove --window " + std::to_string(console) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  // The click is relative to the window but the pixel is read from the screen. For a window at
  // (100, 50) and y = 40 that is the pixel (400, 90).
  return WaitUntil([&] { return selected(PixelAt(at.x + kBandX, at.y + y)); }, kWaitMs);
}

// A slow reaction brings the same keys again, up to four times in all, so they must do no harm
// when repeated.
bool Journey::PressUntil(unsigned long window, const std::string& keys, const std::function<bool()>& done) const {
  const std::string id = std::to_string(window);
  // Without a window manager nobody answers an activation (xdotool gives up before the keys): the
  // window takes the keyboard focus itself.
  const std::string focus = m_windowManager.Running() ? "windowactivate --sync " : "windowfocus --sync ";
  Xdo(focus + id + " key " + keys);
  for (int again = 0; again < 3; ++again) {
    if (WaitUntil(done, ScaledMs(5000))) return true;
    // Naming the window makes xdotool send the keys to it directly, not to whatever holds the
    // focus.
    Xdo(focus + id + " key --window " + id + " " + keys);
  }
  return WaitUntil(done, kWaitMs);
}

// The text goes through a shell, so callers quote their own arguments. Error output is dropped,
// and a failed command shows only as missing output.
std::string Journey::Xdo(const std::string& args) const {
  const std::string command = "DISPLAY=" + m_x.Display() + " xdotool " + args + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// The title is a pattern and must hold no single quote, which would end the shell's quoting. Of
// several matches the last one listed is returned, and 0 when there is none.
unsigned long Journey::XWindow(const std::string& title) const {
  std::istringstream ids(Xdo("search --onlyvisible --name '" + title + "'"));
  unsigned long id = 0;
  for (unsigned long each = 0; ids >> each;) id = each;
  return id;
}

unsigned long Journey::WaitXWindow(const std::string& title, int timeoutMs) const {
  unsigned long id = 0;
  WaitUntil([&] { return (id = XWindow(title)) != 0; }, timeoutMs);
  return id;
}

// xdotool prints lines such as "WIDTH=640". Without output the rectangle keeps its initial values.
ScreenRect Journey::Geometry(unsigned long window) const {
  std::istringstream shell(Xdo("getwindowgeometry --shell " + std::to_string(window)));
  ScreenRect r;
  for (std::string line; std::getline(shell, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") r.x = value;
    if (key == "Y") r.y = value;
    if (key == "WIDTH") r.w = value;
    if (key == "HEIGHT") r.h = value;
  }
  return r;
}

ScreenRect Journey::Frame(unsigned long window, ScreenRect* client) const {
  ScreenRect r;
  ::Display* display = XOpenDisplay(m_x.Display().c_str());
  if (!display) return r;
  XWindowAttributes attributes;
  ::Window child = 0;
  // A window manager puts the window inside a frame, and the attributes' own x and y are relative
  // to that parent; translating the corner to the root gives its place on the screen.
  if (XGetWindowAttributes(display, window, &attributes) &&
      XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &r.x, &r.y, &child)) {
    r.w = attributes.width;
    r.h = attributes.height;
  }
  // The caller's client rectangle is taken before the borders are added; without the property
  // below both are the same.
  if (client) *client = r;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      count == 4 && format == 32) {
    // Xlib hands out 32-bit properties as an array of long, also where long has 64 bits. A client
    // of 640 by 480 at (105, 130) with borders 5, 5, 30, 5 gives a frame of 650 by 515 at (100,
    // 100).
    const auto* extents = reinterpret_cast<const long*>(data);  // left, right, top, bottom
    r.x -= static_cast<int>(extents[0]);
    r.y -= static_cast<int>(extents[2]);
    r.w += static_cast<int>(extents[0] + extents[1]);
    r.h += static_cast<int>(extents[2] + extents[3]);
  }
  if (data) XFree(data);
  XCloseDisplay(display);
  return r;
}

bool Journey::StartWindowManager() {
  const std::string openbox = FindExecutable("openbox");
  if (openbox.empty()) return Fail("no openbox to manage the windows");
  // Its own configuration only: nothing of the user's desktop session.
  m_windowManager = SpawnProgram({openbox, "--sm-disable"}, {"DISPLAY=" + m_x.Display(), "HOME=" + TempRoot().string(),
                                                             "XDG_CONFIG_HOME=" + TempRoot().string()});
  ::Display* display = XOpenDisplay(m_x.Display().c_str());
  if (!display) return Fail("cannot open the display");
  // A window manager sets this property on the root window when it has taken over the screen, so
  // its presence tells that openbox is ready.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const bool managed = WaitUntil(
      [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool set = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                                            &format, &count, &after, &data) == Success &&
                         count == 1;
        if (data) XFree(data);
        // An openbox that has exited ends the wait too, which is why it is checked again
        // afterwards.
        return set || m_windowManager.Wait(0) != -1;
      },
      kWaitMs);
  XCloseDisplay(display);
  if (!managed || !m_windowManager.Running()) return Fail("openbox did not take the screen");
  return true;
}

// Counts the different colours in the first visible window with exactly this title. Only direct
// children of the root are searched, so a window inside a window manager's frame is not found. 0
// means no such window or no picture.
std::size_t Journey::ColoursOfWindow(const std::string& title) const {
  ::Display* display = XOpenDisplay(m_x.Display().c_str());
  if (!display) return 0;
  std::unordered_set<unsigned long> colours;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && colours.empty(); ++i) {
      char* name = nullptr;
      XWindowAttributes attributes;
      const bool named = XFetchName(display, children[i], &name) && name && title == name;
      if (name) XFree(name);
      // Reading the image of an unmapped window is an X error, and Xlib's default handler ends the
      // program on one.
      if (!named || !XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      if (XImage* image = XGetImage(display, children[i], 0, 0, static_cast<unsigned>(attributes.width),
                                    static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
        for (int y = 0; y < attributes.height; ++y) {
          for (int x = 0; x < attributes.width; ++x) colours.insert(XGetPixel(image, x, y) & 0xFFFFFF);
        }
        XDestroyImage(image);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return colours.size();
}

// Returns the pixels row by row: the one at (column, row) is at row * width + column. The
// rectangle must lie on the screen, as the X server refuses one that reaches beyond it.
std::vector<long> Journey::PixelsIn(int x, int y, int width, int height) const {
  std::vector<long> colours;
  // An empty rectangle would be an X error too.
  if (width <= 0 || height <= 0) return colours;
  ::Display* display = XOpenDisplay(m_x.Display().c_str());
  if (!display) return colours;
  if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
    colours.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column)
        colours.push_back(static_cast<long>(XGetPixel(image, column, row) & 0xFFFFFF));
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return colours;
}

platform::HWND WindowOfProcess(pid_t pid) {
  platform::HWND window = 0;
  platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
    platform::DWORD owner = 0;
    platform::GetWindowThreadProcessId(hwnd, &owner);
    if (static_cast<pid_t>(owner) == pid) window = hwnd;
    // Returning false stops the enumeration at the first window of the process. With none found
    // the result is 0, so a caller can poll.
    return window == 0;
  });
  return window;
}

// The redirection is added to the end of the text, so of several commands joined by ";" it catches
// only the last one's output. A command still running after the wait gives what it has written so
// far.
std::string OnDisplay(const Journey& suite, const std::string& command) {
  const fs::path out = MakeTempDir("x") / "out";
  auto shell = SpawnProgram({"/bin/sh", "-c", command + " > '" + out.string() + "' 2>/dev/null"},
                            {"DISPLAY=" + suite.Display()});
  shell.Wait(ScaledMs(20000));
  return ReadFile(out);
}

// Tries up to three times and returns the last process even if that one ended as well, so the
// caller has to check it.
Process StartTrayHost(const Journey& suite) {
  Process tray;
  for (int attempt = 0; attempt < 3; ++attempt) {
    tray = SpawnProgram({"/usr/bin/trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"},
                        {"DISPLAY=" + suite.Display()});
    bool ended = false;
    const bool shown = WaitUntil(
        [&] { return (ended = tray.Wait(0) != -1) || !OnDisplay(suite, "xdotool search --class trayer").empty(); },
        Journey::kWaitMs);
    // The wait also succeeds when the tray has ended, so only a tray still running stops the
    // attempts.
    if (shown && !ended) break;
  }
  return tray;
}

// 0xFFFFFFFF stands for no answer, which keeps it apart from an answer of 0.
platform::DWORD WebcastInput(const Journey& suite) {
  platform::DWORD_PTR reply = 0;
  if (!platform::SendMessageTimeout(suite.Console(), WM_TAMREL_GET_PARAM, kParamMarkedInput, 0,
                                    platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, 2000, &reply))
    return 0xFFFFFFFF;
  return static_cast<platform::DWORD>(reply);
}

}  // namespace tamrel::testing
