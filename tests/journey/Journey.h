#pragma once
// The suite as a user runs it, for tests that follow a user's journey through the real programs:
// the install folder of the test process laid out as `cmake --install` lays it out, its instance
// key in the test's settings store, a private X server with a moving picture on it, and the real
// `tamrel` started from that folder with all the children it starts itself.
//
//   tamrel::testing::Journey suite;
//   ASSERT_TRUE(suite.Install()) << suite.Error();
//   suite.AddScreenSource();                        // media source 1, device 12
//   ASSERT_TRUE(suite.AddCameraSource(2, "Porch")) << suite.Error();   // device 31, fake camera
//   ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
//   ... suite.ProcessesNamed("tmvidcap"), suite.Boxes(), suite.Screenshot("after-kill") ...
//   EXPECT_TRUE(suite.Quit());                      // WM_TAMREL_QUIT, then every program gone
//
// Message boxes are answered by the programs themselves (TAMREL_MESSAGEBOX_ANSWER, "escape"
// unless set otherwise) and written to the log, where Boxes() reads them. Whatever of the suite
// still runs when the object goes away is killed.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PythonPeer.h"
#include "TestSupport.h"
#include "Xvfb.h"
#include "common/RegKeyTree.h"
#include "platform/base/Win32.h"
#include "webserverconf/tests/LoopbackHttpdConf.h"

namespace tamrel::testing {

// A value of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long StatusKb(pid_t pid, const std::string& name);

// A 320 x 240 JPEG of one colour (0xRRGGBB) in a new temporary folder, for the fake camera to
// serve (`AddCameraSource(..., {"--frames", path})`): a picture no other of the suite has.
std::filesystem::path SolidCameraFrame(long colour);

// A process of the suite: a program of the install folder's programs/, or the web server that
// runs from the install folder's configuration.
struct SuiteProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;  // the program's file name ("tmvidcap", "apache2", ...)
};

// A rectangle of the X screen (of a window: its client area, as xdotool reports it).
struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ScreenRect&) const = default;
};
// "WxH+X+Y", for failure messages.
inline std::string Describe(const ScreenRect& r) {
  return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

class Journey {
 public:
  static constexpr int kScreenDevice = 12;
  static constexpr int kCameraDevice = 31;
  // The bound of every wait on the programs (stretched in the ThreadSanitizer build, ScaledMs).
  static constexpr int kWaitMs = ScaledMs(30000);
  // The bound of a wait for a camera's first picture of the largest size to reach its view: on a
  // busy machine (load 30) an 8000 x 8000 one takes 20-25 s.
  static constexpr int kBigPictureWaitMs = ScaledMs(60000);
  // The command of the tray menu's and the webcast panel's Start/Stop Webcasting switch.
  static constexpr platform::UINT kStartStopWebcast = 32848;

  Journey() = default;
  Journey(const Journey&) = delete;
  Journey& operator=(const Journey&) = delete;
  ~Journey();

  // Starts the X server (1280 x 800) with a window whose white square moves across it, installs
  // the built programs and the shipped data into InstallDir() and registers the installation
  // under ProductKey() ("Start Delay" 100 ms, the web server off). False, with Error(), when a
  // step fails.
  bool Install();

  // Turns the web server on: a configuration on a free port of 127.0.0.1 with at most `workers`
  // workers (kDefaultFileWorkers: as many as the default file gives), "Use TWS" 1. The port.
  int UseWebServer(int workers = kTestServerWorkers);

  // Media source 1 on the screen (device 12), one input "Desktop" capturing `window`
  // ("left top width height served-width served-height scale").
  void AddScreenSource(const std::string& window = "0 0 640 480 640 480 1");
  // Media source `number` on a fake multipart camera (device 31) with one input `title`,
  // serving 320 x 240 frames at `path`; started here, stopped with the journey. Extra arguments
  // go to tests/fakes/netcam/netcam_fake.py.
  bool AddCameraSource(int number, const std::string& title, const std::string& path = "/video",
                       const std::vector<std::string>& cameraArgs = {});
  // Media source `number` on a network camera that nobody answers for (a free port of 127.0.0.1).
  void AddUnreachableCameraSource(int number, const std::string& title);

  // The Local Display of the camera of media source `mediaSource` (device 31, input 0), stored as
  // open at (900, 100), 340 x 300 unless told another place, so that tamrel opens it at its start
  // (view id 1).
  void OpenCameraViewAtStart(int mediaSource, const ScreenRect& place = {900, 100, 340, 300});

  // Motion profile 1, `description`, on input 1 of `device`, without responses, started with the
  // console (its record in "Autostarts").
  void AddAutostartProfile(const std::string& description, int device);

  // Starts `tamrel` from the install folder (its output to LogPath()) and waits for its main
  // window. `env` entries ("NAME=value") are added to its environment.
  bool StartTamrel(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {});
  // StartTamrel's two halves, for a start that something else must answer first (the wizard of
  // a fresh installation): the start, and the wait for its main window (false, with Error(),
  // when tamrel ended or showed none in the time).
  void SpawnTamrel(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {});
  bool WaitForConsole(int timeoutMs = kWaitMs);
  // Waits until the start-up has shown the main window, its last step (the splash screen, which
  // goes by the same title, has gone by then). False when that does not happen within the time.
  bool WaitConsoleShown(int timeoutMs = kWaitMs) const;
  // Asks the running tamrel to shut down (WM_TAMREL_QUIT) and waits until it has exited and no
  // process of the suite is left. False when either does not happen within `timeoutMs`.
  bool Quit(int timeoutMs = kWaitMs);
  // Waits for tamrel to exit and returns its status (see Process::Wait).
  int WaitTamrel(int timeoutMs);

  platform::HWND Console() const { return m_console; }
  Process& Tamrel() { return m_tamrel; }
  pid_t TamrelPid() const { return m_tamrel.Pid(); }

  // The capture window tamrel has recorded for a device (GET_PARAM(8, device)); 0 when none.
  platform::HWND CaptureWindow(int device) const;

  // Every process of this installation that runs now, and those of one program.
  std::vector<SuiteProcess> Processes() const;
  std::vector<SuiteProcess> ProcessesNamed(const std::string& name) const;
  // True once no process of the installation runs (within the time).
  bool WaitNoProcesses(int timeoutMs) const;
  // Kills (SIGKILL) every process of the installation until none is left.
  void KillAll();

  // What tamrel and its children wrote, and the message boxes they answered ("caption: text").
  std::filesystem::path LogPath() const;
  std::string Log() const;
  std::vector<std::string> Boxes() const;

  // A PNG of the whole X screen in /tmp/shots/journey/<test>-<name>.png; empty on failure.
  std::filesystem::path Screenshot(const std::string& name) const;
  // The colour (0xRRGGBB) at a point of the X screen now; -1 when it cannot be read.
  long PixelAt(int x, int y) const;
  // How many colours the top-level window titled `title` shows on the screen now; 0 when there
  // is no such window (a picture of a camera shows thousands, a dialog alone a few dozen).
  std::size_t ColoursOfWindow(const std::string& title) const;
  // The colours (0xRRGGBB) of a rectangle of the X screen now, row by row; empty when it cannot
  // be read.
  std::vector<long> PixelsIn(int x, int y, int width, int height) const;

  // Clicks the row of the main window's tree at (x, y) of the window, as the mouse does, and
  // waits until the tree shows it selected (the row's band in the selection's colour), so that a
  // command sent next acts on it. False when that does not happen within the time.
  bool SelectConsoleRow(int x, int y) const;

  // Runs xdotool with `args` on the journey's X server; what it printed.
  std::string Xdo(const std::string& args) const;
  // Activates `window` and presses `keys` in it until `done` holds: keys that came before the
  // window had the keyboard (a loaded window manager hands it over late) are pressed again,
  // sent to that window alone, so that they never reach the window after it. False when `done`
  // does not hold within the time.
  bool PressUntil(unsigned long window, const std::string& keys, const std::function<bool()>& done) const;
  // The newest visible X window whose title matches the pattern; 0 when none.
  unsigned long XWindow(const std::string& title) const;
  // The same, waited for: the X server (and a window manager) map a window that a program has
  // shown a little later. 0 when none came within the time.
  unsigned long WaitXWindow(const std::string& title, int timeoutMs = kWaitMs) const;
  // Where an X window is on the screen; all 0 when it cannot be read.
  ScreenRect Geometry(unsigned long window) const;
  // Where the window's frame is on the screen: its client area (in `client` when given) with the
  // window manager's decorations around it (_NET_FRAME_EXTENTS; none without a window manager).
  // Read from X itself, also where a window manager has reparented the window.
  ScreenRect Frame(unsigned long window, ScreenRect* client = nullptr) const;

  // Starts a window manager (openbox) on the journey's X server and waits until it manages the
  // screen; it ends with the journey. False, with Error(), when it does not start.
  bool StartWindowManager();

  CRegKeyTree& Store() { return m_store; }
  const std::filesystem::path& InstallFolder() const { return m_install; }
  std::filesystem::path Programs() const { return m_install / "programs"; }
  const std::string& Display() const { return m_x.Display(); }
  // Ends the X server, as when the desktop session's display goes away.
  void StopDisplay() { m_x.Stop(); }
  const std::string& Error() const { return m_error; }
  PythonPeer& Camera(std::size_t index = 0) { return *m_cameras.at(index); }

  // The instance key of the installation, below HKEY_LOCAL_MACHINE.
  static const std::string& ProductKey();

 private:
  bool Fail(const std::string& why);
  void WriteCameraSource(int number, const std::string& title, int port, const std::string& path);

  XvfbServer m_x;
  Process m_painter;
  Process m_windowManager;
  Process m_tamrel;
  platform::HWND m_console = 0;
  std::filesystem::path m_install;
  CRegKeyTree m_store;
  std::vector<std::unique_ptr<PythonPeer>> m_cameras;
  std::string m_error;
};

// The first window of the message bus that the process `pid` owns; 0 when it has none (yet).
platform::HWND WindowOfProcess(pid_t pid);

// What a shell command prints on the journey's X server (bounded: ScaledMs(20000)).
std::string OnDisplay(const Journey& suite, const std::string& command);

// A notification area on the journey's screen, as a desktop's panel has one (trayer at the
// bottom right); a tray host that gives up on the display at once (as trayer now and then does
// on a loaded machine) is started again.
Process StartTrayHost(const Journey& suite);

// The key of the first input tamrel shows webcasting (GET_PARAM(12)); 0 when none, 0xFFFFFFFF
// when the console does not answer.
platform::DWORD WebcastInput(const Journey& suite);

// What `read` gives once it has come to rest: read until two readings `quietMs` apart are the
// same (a window being placed, drawn or repainted after a change), within `timeoutMs`. The
// reading to compare later ones with, taken when it no longer depends on how busy the machine is.
template <class Read>
auto Settled(Read read, int quietMs = 300, int timeoutMs = Journey::kWaitMs) -> decltype(read()) {
  auto last = read();
  WaitUntil(
      [&] {
        ::usleep(static_cast<useconds_t>(quietMs) * 1000);
        auto now = read();
        const bool same = now == last;
        last = std::move(now);
        return same;
      },
      timeoutMs);
  return last;
}

}  // namespace tamrel::testing
