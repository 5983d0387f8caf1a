#pragma once
// The supervisor's hidden window "Quorvex Server": it answers the suite's messages (QUIT,
// IDENTIFY, PING_PONG), the end of the session, and its commands (WM_COMMAND), runs the
// one-second timer that refreshes the log windows, asks for a restart after configuration
// changes and watches the web server, and opens the configuration sheet, the About box and the
// log windows.
//
// Senders: 40009 and WM_CLOSE (which stops as 40009 does) come also from the pre-installation
// program; every other command only from the main program (or this process). A new main window
// is taken only when the server link's block names it; the port is then reported to it.
//
// GUI thread only.

#include <memory>

#include "common/ServerLink.h"
#include "platform/ui/Wnd.h"
#include "webserverconf/ServerContext.h"
#include "webserverconf/ServerLog.h"
#include "webserverconf/WebServerControl.h"
#include "webserverconf/server/LogWindows.h"

class CConfigurationSheet;

class CServerWnd : public platform::Wnd {
 public:
  static constexpr platform::UINT_PTR kTimerId = 1026;
  static constexpr platform::UINT kTimerMs = 1000;

  // Commands (WM_COMMAND wParam).
  static constexpr platform::UINT kRestartPrompt = 32771;
  static constexpr platform::UINT kExit = 40009;
  static constexpr platform::UINT kAbout = 40010;
  static constexpr platform::UINT kStartServer = 40011;
  static constexpr platform::UINT kStopServer = 40012;
  static constexpr platform::UINT kOpenSheet = 40056;

  // Every argument must outlive the window. `link` may be closed (no main program).
  CServerWnd(CServerContext& context, CWebServerControl& control, CServerLog& log, CServerLink& link);
  ~CServerWnd() override;

  // Creates the window, never shown; class and title are string 1 "Quorvex Server".
  bool Create();

  platform::HWND MainWindow() const { return m_mainWindow; }
  // Takes `main` as the main window; a different one is told the port at once.
  void SetMainWindow(platform::HWND main);
  // WM_TAMREL_SET_PARAM(257, current port) to the main window, when one is known.
  void ReportPort();

  CConfigurationSheet* Sheet() const { return m_sheet.get(); }
  CLogWindows& Logs() { return m_logs; }
  bool PromptOpen() const { return m_promptOpen; }

 private:
  platform::LRESULT OnTamrelQuit(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnIdentify(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnPingPong(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnClose(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnQueryEndSession(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnEndSession(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnDestroy(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnCommand(platform::WPARAM wParam, platform::LPARAM lParam);
  void OnTimer(platform::UINT_PTR id);

  void RunCommand(platform::UINT id);
  // The message being handled came from the main program or from this process.
  bool FromMainProgram() const;
  bool FromThisProcess() const;
  // Stops the server completely and tells the main program that the supervisor ends.
  void StopAndTellMain();
  void TellMainEnded();
  // 40009: stops the server, ends the window and the program.
  void Exit();
  void OpenConfigurationSheet();
  void PromptRestart();
  // The server ended unasked: tells the main program, ends the window, tells the user how it
  // ended, and ends the program.
  void EndWithServer(WebServerEnd end);

  CServerContext& m_context;
  CWebServerControl& m_control;
  CServerLog& m_log;
  CServerLink& m_link;
  platform::HWND m_mainWindow = 0;
  std::unique_ptr<CConfigurationSheet> m_sheet;
  CLogWindows m_logs;
  bool m_promptOpen = false;
};
