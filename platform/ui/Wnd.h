#pragma once
// A window of the application framework: one bus window (a handle other processes send and post
// to), an optional Qt widget that shows it, a message map, and window timers.
//
//   class CServerWnd : public platform::Wnd {
//    public:
//     CServerWnd() { Map(this).Message(WM_TAMREL_QUIT, &CServerWnd::OnQuit).Timer(&CServerWnd::OnTimer); }
//     LRESULT OnQuit(WPARAM, LPARAM);
//     void OnTimer(UINT_PTR id);
//   };
//   CServerWnd w;  w.CreateEx("QuorvexServerWnd", "Quorvex Server");  w.SetTimer(1026, 1000);
//
// Every message, whether sent or posted by another process, sent by a thread of this one, or made
// by the framework (WM_COMMAND from a control, WM_TIMER, WM_INITDIALOG, WM_CLOSE from the close
// button), reaches WindowProc on the GUI thread: the message map first, then DefaultProc.
//
// Thread: every member is for the GUI thread (the thread that runs the Qt loop), except that
// GetSafeHwnd may be read anywhere; other threads reach a window by posting to its handle.
//
// Lifetime: DestroyWindow (or WM_CLOSE's default handling) sends WM_DESTROY and WM_NCDESTROY,
// kills the timers, hides and frees the widget, then calls PostNcDestroy, where an object that
// lives on the heap may delete itself. Destroying the object while its window lives destroys the
// window without calling handlers. When the application's main window is destroyed the
// application ends (WM_QUIT 0).
//
// The caption strip and system-menu button that a later window may add to its widget act
// through WM_SYSCOMMAND: SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, SC_CLOSE and SC_CONTEXTHELP
// have their Windows effect in DefaultProc, so such a strip needs no support of its own here.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "platform/bus/Bus.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/UiConstants.h"

class QObject;
class QTimer;

namespace platform {

// Popup: a top-level window (other processes see it in EnumWindows); its parent is its owner.
// Child: a window inside its parent (a property page inside its sheet).
enum class WindowStyle { Popup, Child };

class Wnd {
 public:
  Wnd();
  virtual ~Wnd();
  Wnd(const Wnd&) = delete;
  Wnd& operator=(const Wnd&) = delete;

  // Creates the window. `widget`, when given, becomes the window's widget: this object owns it
  // from now on. The widget's close button, F1 and visibility reach the window as WM_SYSCOMMAND
  // SC_CLOSE, WM_HELP and the bus window's visible flag. False when the window exists already
  // or the bus refuses (last error set; the widget is then freed).
  bool CreateEx(const std::string& className, const std::string& title, QWidget* widget = nullptr,
                Wnd* parent = nullptr, WindowStyle style = WindowStyle::Popup);
  // Destroys the window (see Lifetime above). False when there is none.
  bool DestroyWindow();

  HWND GetSafeHwnd() const { return m_hwnd; }
  QWidget* Widget() const { return m_widget.data(); }
  Wnd* GetParent() const { return m_parent; }

  // This process's window object for a handle, or for a widget and its ancestors; nullptr when
  // none.
  static Wnd* FromHandle(HWND hwnd);
  static Wnd* FromWidget(const QWidget* widget);

  // Through the bus, so that handlers see one sender model; a send to the own window calls
  // WindowProc directly. 0 / FALSE without a window.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // The title, on the bus (FindWindow) and on the widget alike. A title set while there is no
  // window is the title of every window created from then on (a sheet or dialog titled before
  // it runs), in place of the one CreateEx is given.
  void SetWindowText(const std::string& text);
  std::string GetWindowText() const;
  // SW_HIDE, SW_SHOW, SW_SHOWNORMAL, SW_RESTORE, SW_SHOWMINIMIZED, SW_MINIMIZE,
  // SW_SHOWMAXIMIZED, SW_SHOWNA, SW_SHOWNOACTIVATE. Returns TRUE when it was visible before.
  BOOL ShowWindow(int command);
  bool IsWindowVisible() const;
  // Returns TRUE when the window was disabled before, as on Windows.
  BOOL EnableWindow(bool enable);
  bool IsWindowEnabled() const;
  // Keeps the widget above other windows (HWND_TOPMOST) or not.
  void SetTopmost(bool topmost);
  // Shows, raises and activates the widget (the window manager may refuse the activation).
  void SetForegroundWindow();
  // Centres the widget on its parent's widget, else on its screen.
  void CenterWindow();

  // WM_TIMER(id, 0) about every elapseMs (at least 10 ms) until KillTimer or the window's end;
  // setting an id again restarts it with the new period. Returns id (non-zero), or 0 without a
  // window or for id 0. Timers fire in nested modal loops too, as on Windows.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
  BOOL KillTimer(UINT_PTR id);

 protected:
  // The map of this window; derived classes add their entries in their constructors.
  template <class T>
  MessageMapBuilder<T> Map(T* self) {
    return MessageMapBuilder<T>(self, &m_messageMap);
  }

  // Every message: the message map, then DefaultProc. Override only for a catch-all.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // What the map did not take: WM_CLOSE destroys the window; WM_SYSCOMMAND SC_CLOSE sends
  // WM_CLOSE, SC_MINIMIZE / SC_MAXIMIZE / SC_RESTORE change the widget, SC_CONTEXTHELP starts
  // the "What's This" mode; WM_HELP goes on to the parent window; everything else returns 0.
  // Handlers call it for the default handling of their message.
  virtual LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Called once the window is gone; the object may delete itself here.
  virtual void PostNcDestroy() {}

  // For subclasses that make their own controls: routes a Qt signal's meaning as
  // WM_COMMAND(MAKEWPARAM(id, code), 0) to this window. Connections made through Track are
  // dropped when the window ends.
  void SendCommand(UINT id, WORD code);
  void Track(QMetaObject::Connection connection);
  // Lets a control's "What's This" click reach this window as WM_HELP.
  void WatchControl(QWidget* control);

 private:
  friend class WidgetBridge;
  LRESULT Receive(UINT message, WPARAM wParam, LPARAM lParam);
  void AfterDestroy();
  void ReleaseWidget();
  void SendHelp(const QWidget* control);

  HWND m_hwnd = 0;
  Wnd* m_parent = nullptr;
  QPointer<QWidget> m_widget;
  QObject* m_bridge = nullptr;
  MessageMap m_messageMap;
  std::map<UINT_PTR, std::unique_ptr<QTimer>> m_timers;
  std::vector<QMetaObject::Connection> m_connections;
  std::shared_ptr<bool> m_alive;
};

// Any thread. Brings a top-level window of any of the user's processes to the front and
// activates it, as Wnd::SetForegroundWindow: a window of this process at once, another
// process's when its owning thread next looks at its queue. FALSE when the window does not
// exist.
BOOL SetForegroundWindow(HWND hwnd);

}  // namespace platform
