#include "webserverconf/server/ServerWnd.h"

#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "webserverconf/server/ConfigurationSheet.h"
#include "webserverconf/server/ServerAboutDlg.h"

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

constexpr UINT kTitleString = 1;
constexpr UINT kConfigurationChanged = 19;
constexpr UINT kRejectedConfiguration = 25;
constexpr WPARAM kPortParam = 257;
constexpr UINT kTopmostBox = platform::MB_TOPMOST | platform::MB_SETFOREGROUND;

}  // namespace

CServerWnd::CServerWnd(CServerContext& context, CWebServerControl& control, CServerLog& log, CServerLink& link)
    : m_context(context), m_control(control), m_log(log), m_link(link), m_logs(context.Paths().serverRoot) {
  Map(this)
      .Message(WM_TAMREL_QUIT, &CServerWnd::OnTamrelQuit)
      .Message(WM_TAMREL_IDENTIFY, &CServerWnd::OnIdentify)
      .Message(WM_TAMREL_PING_PONG, &CServerWnd::OnPingPong)
      .Message(platform::WM_CLOSE, &CServerWnd::OnClose)
      .Message(platform::WM_QUERYENDSESSION, &CServerWnd::OnQueryEndSession)
      .Message(platform::WM_ENDSESSION, &CServerWnd::OnEndSession)
      .Message(platform::WM_DESTROY, &CServerWnd::OnDestroy)
      .Message(platform::WM_COMMAND, &CServerWnd::OnCommand)
      .Timer(&CServerWnd::OnTimer);
  m_context.SetPortListener([this](int port) {
    m_control.SetCurrentPort(port);
    ReportPort();
  });
}

CServerWnd::~CServerWnd() {
  m_context.SetPortListener({});
  DestroyWindow();
}

bool CServerWnd::Create() {
  const std::string name = platform::LoadString(kTitleString);
  if (!CreateEx(name, name)) return false;
  SetTimer(kTimerId, kTimerMs);
  return true;
}

void CServerWnd::SetMainWindow(HWND main) {
  if (main == m_mainWindow) return;
  m_mainWindow = main;
  ReportPort();
}

void CServerWnd::ReportPort() {
  if (m_mainWindow != 0) platform::PostMessage(m_mainWindow, WM_TAMREL_SET_PARAM, kPortParam, m_context.CurrentPort());
}

bool CServerWnd::FromThisProcess() const {
  platform::MessageSender sender;
  return platform::GetMessageSender(&sender) && sender.sameProcess;
}

bool CServerWnd::FromMainProgram() const { return FromThisProcess() || m_link.IsFromMainProgram(); }

void CServerWnd::TellMainEnded() {
  if (m_mainWindow != 0) {
    platform::PostMessage(m_mainWindow, WM_TAMREL_QUIT, static_cast<WPARAM>(ModuleKind::WebServerSupervisor),
                          static_cast<LPARAM>(GetSafeHwnd()));
  }
}

void CServerWnd::StopAndTellMain() {
  m_control.StopWebServer(true);
  TellMainEnded();
}

LRESULT CServerWnd::OnTamrelQuit(WPARAM wParam, LPARAM lParam) {
  m_log.WriteEndedByQuit(wParam, lParam);
  StopAndTellMain();
  platform::PostQuitMessage(0);
  return 0;
}

LRESULT CServerWnd::OnIdentify(WPARAM, LPARAM lParam) {
  const HWND candidate = static_cast<HWND>(lParam);
  if (m_link.IsMainWindow(candidate)) SetMainWindow(candidate);
  return 0;
}

LRESULT CServerWnd::OnPingPong(WPARAM, LPARAM lParam) {
  const HWND candidate = static_cast<HWND>(lParam);
  // A main program that came back asks around: the link announces this program to it now
  // rather than at its next round.
  if (candidate != m_mainWindow) m_link.WakeWatch();
  if (m_link.IsMainWindow(candidate)) SetMainWindow(candidate);
  return 0;
}

LRESULT CServerWnd::OnClose(WPARAM, LPARAM) {
  // Ends as 40009 does: a supervisor that told the main program it ended, yet went on living,
  // would keep every later one from starting.
  m_log.WriteEnded("WM_CLOSE");
  StopAndTellMain();
  Exit();
  return 0;
}

LRESULT CServerWnd::OnQueryEndSession(WPARAM, LPARAM) {
  if (!FromThisProcess()) return TRUE;
  m_log.WriteEnded("WM_QUERYENDSESSION");
  StopAndTellMain();
  return TRUE;
}

LRESULT CServerWnd::OnEndSession(WPARAM wParam, LPARAM lParam) {
  if (!FromThisProcess()) return 0;
  m_log.WriteEnded("WM_ENDSESSION");
  StopAndTellMain();
  if (wParam == TRUE) return OnQueryEndSession(wParam, lParam);
  return 0;
}

LRESULT CServerWnd::OnDestroy(WPARAM, LPARAM) {
  m_logs.CloseAll();
  m_sheet.reset();
  return 0;
}

LRESULT CServerWnd::OnCommand(WPARAM wParam, LPARAM) {
  const UINT id = platform::LOWORD(wParam);
  // Anyone of the user may end the supervisor (the installer does); the rest is the main program's.
  if (id != kExit && !FromMainProgram()) return 0;
  RunCommand(id);
  return 0;
}

void CServerWnd::RunCommand(UINT id) {
  switch (id) {
    case kRestartPrompt:
      if (m_control.Running() && !m_promptOpen) PromptRestart();
      return;
    case kExit: Exit(); return;
    case kAbout: {
      CServerAboutDlg about;
      about.DoModal();
      return;
    }
    case kStartServer:
      // A server that ended since the last tick counts as ended now.
      m_control.CheckRunning();
      if (!m_control.Running()) m_control.StartWebServer();
      return;
    case kStopServer:
      m_control.CheckRunning();
      if (m_control.HasProcess()) m_control.StopWebServer(true);
      return;
    case kOpenSheet: OpenConfigurationSheet(); return;
    default: break;
  }
  if (const int show = CLogWindows::EntryOfShowCommand(id); show >= 0) m_logs.Show(show);
  if (const int clear = CLogWindows::EntryOfClearCommand(id); clear >= 0) m_logs.Clear(clear);
}

void CServerWnd::Exit() {
  m_control.StopWebServer(true);
  DestroyWindow();
  platform::PostQuitMessage(0);
}

void CServerWnd::OpenConfigurationSheet() {
  if (!m_sheet) m_sheet = std::make_unique<CConfigurationSheet>(m_context);
  m_sheet->Open();
}

void CServerWnd::OnTimer(platform::UINT_PTR id) {
  if (id != kTimerId) return;
  m_logs.RefreshOpen();
  if (m_control.Running() && m_context.Changes() != 0 && !m_promptOpen) PromptRestart();
  m_control.CheckRunning();
  if (const WebServerEnd end = m_control.TakeUnaskedEnd(); end != WebServerEnd::None) EndWithServer(end);
}

void CServerWnd::EndWithServer(WebServerEnd end) {
  // An ended server is not started again, and a supervisor without one would only keep the
  // console offering to stop what no longer runs: it ends, so that the console's start (the
  // Web Services page) starts both anew. The window goes before the box, so that a start the
  // user makes while it is open finds no supervisor in the way.
  KillTimer(kTimerId);
  StopAndTellMain();
  DestroyWindow();
  if (end == WebServerEnd::NotStarted) {
    platform::MessageBox("The web server could not be started.", "ERROR!", platform::MB_OK | platform::MB_ICONSTOP | kTopmostBox);
  } else {
    platform::MessageBox("The web server has stopped. The web pages are not served until it is started again.",
                         "Tamrel Error", platform::MB_OK | platform::MB_ICONEXCLAMATION | kTopmostBox);
  }
  platform::PostQuitMessage(0);
}

void CServerWnd::PromptRestart() {
  // Taken before asking: a change made while the box is open asks again afterwards.
  m_context.TakeChanges();
  m_promptOpen = true;
  const int answer = platform::MessageBox(platform::LoadString(kRestartPrompt), platform::LoadString(kConfigurationChanged),
                                          platform::MB_YESNO | platform::MB_ICONQUESTION | kTopmostBox);
  m_promptOpen = false;
  if (answer != platform::IDYES || !GetSafeHwnd()) return;
  const WebServerSignalResult result = m_control.SignalWebServer(true);
  if (result.result == WebServerSignal::Rejected) {
    platform::MessageBox(platform::LoadString(kRejectedConfiguration) + result.messages,
                         platform::LoadString(kConfigurationChanged), platform::MB_OK | platform::MB_ICONEXCLAMATION | kTopmostBox);
  }
}
