#include "platform/ui/Application.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "platform/process/CommandLine.h"
#include "platform/ui/BusPump.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"

namespace platform {
namespace {

Application* g_current = nullptr;

// SIGTERM and SIGINT reach the GUI thread through a pipe, since a signal handler may do no more
// than write a byte.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

// Set while the main loop runs; the thread that runs it.
std::atomic<bool> g_inLoop{false};
std::thread::id g_loopThread;

std::unique_ptr<QApplication>& QtApp() {
  static std::unique_ptr<QApplication> app;
  return app;
}

}  // namespace

// Registered with atexit once the loop is about to run, so that it comes before the exit-time
// destructors of everything Qt made until then: an exit() from inside the loop ends the program
// here, rather than in destructors of Qt objects whose thread storage is already gone.
void EndFromLoop() {
  Application* app = g_current;
  if (!app || std::this_thread::get_id() != g_loopThread || !g_inLoop.exchange(false)) return;
  const int code = app->OnDisplayLost();
  std::fflush(nullptr);
  ::_exit(code);
}

Application::Application(std::string resourceProgram) {
  if (g_current) std::fprintf(stderr, "platform_ui: a second application object\n");
  g_current = this;
  if (!resourceProgram.empty()) SetResourceProgram(resourceProgram);
}

Application::~Application() {
  RemoveBusPump();
  SetThreadMessageHandler(nullptr);
  if (QtApp()) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QtApp().reset();
  }
  if (g_current == this) g_current = nullptr;
}

Application* Application::Current() { return g_current; }

void Application::ForgetWindow(const Wnd* wnd) {
  if (m_mainWnd == wnd) m_mainWnd = nullptr;
}

void Application::OnTerminateRequest() { PostQuitMessage(0); }

int Application::Main(int argc, char** argv) {
  m_arguments.assign(argv, argv + argc);
  m_commandLine.clear();
  for (std::size_t i = 1; i < m_arguments.size(); ++i) {
    if (i > 1) m_commandLine += ' ';
    m_commandLine += QuoteArgument(m_arguments[i]);
  }

  // QApplication keeps a reference to argc for its whole life.
  m_qtArgc = argc;
  QtApp() = std::make_unique<QApplication>(m_qtArgc, argv);
  // Hidden windows are normal here; only WM_QUIT ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  InstallBusPump();
  SetThreadMessageHandler([this](const MSG& msg) { OnThreadMessage(msg); });

  std::unique_ptr<QSocketNotifier> signalNotifier;
  struct sigaction oldTerm {}, oldInt {};
  const bool signalsHooked = ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0;
  if (signalsHooked) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &oldTerm);
    ::sigaction(SIGINT, &action, &oldInt);
    signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [this] {
      char bytes[16];
      while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
      }
      OnTerminateRequest();
    });
  }

  if (InitInstance()) {
    int code = 0;
    // A quit taken by a loop inside InitInstance (a modal dialog) stands: the main loop then
    // does not start.
    if (QuitReceived(&code)) {
      m_exitCode = code;
    } else {
      static const bool endFromLoopHooked = std::atexit(EndFromLoop) == 0;
      (void)endFromLoopHooked;
      // exit() destroys the calling thread's thread storage before it runs the atexit handlers,
      // newest first: a guard made now, after the bus's state of this thread, ends the program
      // while that state still stands.
      struct LoopExitGuard {
        ~LoopExitGuard() { EndFromLoop(); }
      };
      thread_local LoopExitGuard loopExitGuard;
      (void)loopExitGuard;
      g_loopThread = std::this_thread::get_id();
      g_inLoop = true;
      m_exitCode = QApplication::exec();
      g_inLoop = false;
      if (QuitReceived(&code)) m_exitCode = code;
    }
  } else if (int code = 0; QuitReceived(&code)) {
    m_exitCode = code;
  }
  // No box can show any more: workers still asking get their answer at once.
  CloseMessageBoxes();
  const int result = ExitInstance();

  if (signalsHooked) {
    signalNotifier.reset();
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
  }
  // Widgets whose windows ended inside a handler were left for the loop to delete.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return result;
}

}  // namespace platform
