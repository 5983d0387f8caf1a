/*
 * Starts and ends the web server supervisor. InitInstance builds the parts in the order they need
 * each other: instance lock, installation folder, configuration file, log, firewall map, server
 * control, window, link to the main program, and last the web server itself. A step that must
 * succeed leaves through Fail, which keeps the exit code for ExitInstance. The window holds
 * references to the context, control, log and link owned here, so it is the first of them to go at
 * the end.
 */
#include "webserverconf/server/QuorvexServerApp.h"

#include <climits>
#include <span>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/firewall/FirewallBackend.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

namespace {

constexpr platform::UINT kServerName = 1;
constexpr platform::UINT kServerProgram = 11;
constexpr int kFolderLevels = 1;
// The main program may hold the link's mutex while it starts: wait for it a minute, never for ever.
constexpr int kLinkMutexRounds = 6;

void ShowError(const std::string& text) {
  platform::MessageBox(text, "ERROR!", platform::MB_OK | platform::MB_ICONSTOP | platform::MB_TOPMOST | platform::MB_SETFOREGROUND);
}

std::string ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer is offered, so a name cut off at the limit still ends in the
  // zero the array began with.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Error";
  return name;
}

}  // namespace

CQuorvexServerApp::CQuorvexServerApp() : Application("QuorvexServer") {}

CQuorvexServerApp::~CQuorvexServerApp() {
  // The window goes before what it uses.
  m_window.reset();
  // Goes before the firewall map it was given.
  m_control.reset();
}

// Returns false so that InitInstance can record the code and give up in one statement.
bool CQuorvexServerApp::Fail(int exitCode) {
  m_exitCode = exitCode;
  return false;
}

bool CQuorvexServerApp::InitInstance() {
  RegisterSuiteMessages(SuiteProgram::Server);
  // The instance lock first: of two supervisors started together only one goes on.
  if (m_instance.Create(kServerInstanceMutex) != platform::ERROR_SUCCESS) return Fail(kServerExitNotInstalled);
  if (m_instance.AlreadyExisted()) return Fail(kServerExitOtherInstance);

  char installed[kProductStringMax] = {};
  if (!ReadProductString("", "Installed Dir", nullptr, installed, sizeof installed) || installed[0] == '\0') {
    ShowError("Web server not installed.");
    return Fail(kServerExitNotInstalled);
  }
  m_context = std::make_unique<CServerContext>(HttpdConfPaths::FromInstallFolder(installed));
  const HttpdConfPaths& paths = m_context->Paths();

  int port = kDefaultWebServerPort;
  if (const HttpdConfResult made = WriteDefaultHttpdConf(paths, port); !made.ok) {
    ShowError(made.message);
    ShowError("Can not create configuration file..");
    return Fail(kServerExitNotInstalled);
  }
  // The context and, further down, the control get the same port, so the first report to the main
  // program and the server agree.
  m_context->SetCurrentPort(port);

  const std::string name = platform::LoadString(kServerName);
  // Looks for the class and title CServerWnd::Create uses, so it must run before this program
  // makes its own window, or it would find itself.
  if (platform::FindWindow(name.c_str(), name.c_str()) != 0) return Fail(kServerExitOtherInstance);

  const std::string logs = InstallPaths::Join(paths.installFolder, "\\logs");
  ::mkdir(logs.c_str(), 0755);
  // A log that cannot be opened does not stop the start.
  if (m_log.Open(InstallPaths::Join(paths.installFolder, "\\logs\\tmserver_httpd.log"))) m_log.WriteStarted();

  m_firewall = std::make_unique<CFirewallPortMap>(platform::CreateDefaultFirewallBackend());
  WebServerSettings settings;
  settings.serverArgv = {InstallPaths::Join(paths.serverRoot, InstallPaths::ProgramFileName(platform::LoadString(kServerProgram)))};
  settings.serverRoot = paths.serverRoot;
  settings.pidFile = paths.PidFile();
  settings.computerName = ComputerName();
  m_control = std::make_unique<CWebServerControl>(std::move(settings), *m_firewall);
  m_control->SetCurrentPort(port);

  m_window = std::make_unique<CServerWnd>(*m_context, *m_control, m_log, m_link);
  if (!m_window->Create()) return Fail(kServerExitNotInstalled);
  SetMainWnd(m_window.get());

  const auto& args = Arguments();
  // Argument 0 is the program itself and is skipped. "CP:0x0001002a" names window 65578; with 0
  // the link stays closed and no port is reported.
  const platform::HWND main =
      args.size() > 1 ? ParseControllerWindow(std::span<const std::string>(args).subspan(1), CpNumberBase::Hexadecimal) : 0;
  if (main != 0) {
    m_link.SetMutexWait(kLinkMutexRounds);
    m_link.Open(m_window->GetSafeHwnd(), MakeIdentifyWord(ModuleKind::WebServerSupervisor), kFolderLevels,
                kServerLinkWindowClient, 0, false);
    // Posts the port at once, which is why the context had to have it by now.
    m_window->SetMainWindow(main);
  }

  // A session manager that ends the session asks first.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(gui, &QGuiApplication::commitDataRequest, [this](QSessionManager&) {
      if (m_window && m_window->GetSafeHwnd()) m_window->SendMessage(platform::WM_QUERYENDSESSION);
    });
  }

  // Last, because the window's timer is what notices a server that ends unasked.
  m_control->StartWebServer();
  return true;
}

void CQuorvexServerApp::OnTerminateRequest() {
  // As the end of the session: the server is stopped and the main program told, then the
  // program ends.
  if (m_window && m_window->GetSafeHwnd()) m_window->SendMessage(platform::WM_ENDSESSION, TRUE);
  // The WM_ENDSESSION handler stops the server but does not end the message loop.
  platform::PostQuitMessage(0);
}

// The timer stops first, so that no tick takes this stop for a change to ask about. The pointers
// are tested because an early Fail leaves them empty. The instance lock is released last, so a new
// supervisor gets in only after the server and window are gone.
int CQuorvexServerApp::ExitInstance() {
  if (m_window) m_window->KillTimer(CServerWnd::kTimerId);
  if (m_control) m_control->StopWebServer(true);
  m_link.Close();
  m_log.Close();
  m_window.reset();
  m_instance.Close();
  // A code kept by Fail wins over the loop's own: -1 stays -1, which the shell sees as 255.
  return m_exitCode != 0 ? m_exitCode : ExitCode();
}
