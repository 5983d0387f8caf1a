#pragma once
// The application object: one per program, over QApplication.
//
//   class CVidCapApp : public platform::Application {
//    public:
//     CVidCapApp() : Application("tmvidcap") {}
//     bool InitInstance() override;   // parse CommandLine(), create the main window ...
//     int ExitInstance() override;    // clean up; the result is the process's exit code
//   };
//   int main(int argc, char** argv) { CVidCapApp app; return app.Main(argc, argv); }
//
// Main makes the QApplication (offscreen when QT_QPA_PLATFORM says so), hooks the GUI thread's
// bus queue into Qt's loop, calls InitInstance, runs the loop until WM_QUIT (PostQuitMessage,
// the main window's end), then returns ExitInstance's result. When InitInstance returns false
// the loop does not run and ExitInstance still gives the exit code, as in the original
// framework. SIGTERM and SIGINT call OnTerminateRequest on the GUI thread.

#include <string>
#include <vector>

#include "platform/bus/Bus.h"

namespace platform {

class Wnd;

class Application {
 public:
  // `resourceProgram`: the resource set of the program (Resources.h); empty keeps the default.
  explicit Application(std::string resourceProgram = {});
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the program; returns its exit code. Call once, from main.
  int Main(int argc, char** argv);

  // The one application object, or nullptr.
  static Application* Current();

  // The arguments as the program got them (argv[0] included), and the command line after the
  // program name as one string, quoted by the Windows rules (what WinMain gets as lpCmdLine):
  // "3 CP:0x00012345:0".
  const std::vector<std::string>& Arguments() const { return m_arguments; }
  const std::string& CommandLine() const { return m_commandLine; }

  // The main window: its end ends the application. Usually set in InitInstance.
  Wnd* GetMainWnd() const { return m_mainWnd; }
  void SetMainWnd(Wnd* wnd) { m_mainWnd = wnd; }

  // The code of the WM_QUIT that ended the loop (0 before).
  int ExitCode() const { return m_exitCode; }

 protected:
  virtual bool InitInstance() { return true; }
  // The process's exit code; the default returns ExitCode().
  virtual int ExitInstance() { return m_exitCode; }
  // A thread message (hwnd 0) posted to the GUI thread; the default drops it.
  virtual void OnThreadMessage(const MSG& msg) { (void)msg; }
  // SIGTERM or SIGINT arrived; the default is PostQuitMessage(0).
  virtual void OnTerminateRequest();
  // The program is being ended by exit() from inside its loop, on the GUI thread: Qt's X11
  // plug-in does so when the X server goes away ("The X11 connection broke"). The windows have
  // no display any more and Qt's own exit-time clean-up has begun, so nothing may be shown and
  // nothing after this runs: the process then ends at once with the returned code, without the
  // destructors that could no longer run safely. The default ends nothing in order and returns 1.
  virtual int OnDisplayLost() { return 1; }

 private:
  friend class Wnd;
  friend void EndFromLoop();
  void ForgetWindow(const Wnd* wnd);

  std::vector<std::string> m_arguments;
  std::string m_commandLine;
  Wnd* m_mainWnd = nullptr;
  int m_exitCode = 0;
  int m_qtArgc = 0;
};

}  // namespace platform
