/*
 * Joins a window of the message bus to a Qt widget, so that one Wnd answers for both. CreateEx
 * creates the bus window, whose procedure leads to Receive, WindowProc, the message map and last
 * DefaultProc; WidgetBridge feeds the widget's close, help and visibility events into the same
 * path. Destruction runs through WM_NCDESTROY to AfterDestroy, which drops the handle, timers and
 * widget before PostNcDestroy. Since a handler may delete its Wnd, m_alive outlives the object and
 * is checked before members are touched again. The maps and the dispatch depth are shared without
 * a lock.
 */
#include "platform/ui/Wnd.h"

#include <algorithm>
#include <unordered_map>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWhatsThis>
#include <QWidget>

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"

namespace platform {
namespace {

constexpr char kWndProperty[] = "platform.wnd";
// Windows' shortest timer period (USER_TIMER_MINIMUM).
constexpr UINT kShortestTimerMs = 10;

// Handlers running on the GUI thread; a widget whose window ends inside one is deleted by the
// loop afterwards, since Qt may still be inside one of its own signals.
int g_dispatchDepth = 0;

// Stops a timer and frees it; later when its own signal may be running.
void DisposeTimer(std::unique_ptr<QTimer> timer) {
  timer->stop();
  // Drops the timeout lambda and the Wnd pointer it captured, since the Wnd may be gone before
  // deleteLater frees the timer.
  timer->disconnect();
  if (g_dispatchDepth > 0 && QCoreApplication::instance()) {
    timer.release()->deleteLater();
  }
}

// Asks a window of another process to come to the front (SetForegroundWindow below).
UINT ForegroundMessage() {
  static const UINT message = RegisterWindowMessage("platform.SetForegroundWindow");
  return message;
}

// Titles given to windows before they exist (a sheet or dialog titled before it runs): the title
// of every window such an object creates from then on, in place of the one CreateEx is given.
std::unordered_map<const Wnd*, std::string>& TitlesBeforeCreate() {
  static std::unordered_map<const Wnd*, std::string> titles;
  return titles;
}

// Maps bus handles to their Wnd for FromHandle. CreateEx adds the entry; AfterDestroy or the
// destructor removes it, so a found pointer refers to a living window.
std::unordered_map<HWND, Wnd*>& Windows() {
  static std::unordered_map<HWND, Wnd*> windows;
  return windows;
}

}  // namespace

// Carries what happens to the widget (close button, F1, visibility, "What's This" clicks on
// controls) into the window's messages. Lives as a child of the widget.
class WidgetBridge : public QObject {
 public:
  WidgetBridge(Wnd* owner, QWidget* root) : QObject(root), m_owner(owner), m_root(root) {}
  void Detach() { m_owner = nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A detached bridge lets events pass: the widget can wait for deleteLater after its Wnd is
    // gone.
    if (!m_owner) return false;
    const bool onRoot = watched == m_root;
    switch (event->type()) {
      case QEvent::Close:
        if (!onRoot) return false;
        // Route the close button as Windows does: WM_SYSCOMMAND SC_CLOSE, then WM_CLOSE.
        event->ignore();
        // The handlers may end the window and detach this bridge, so m_owner must not be used
        // after this call.
        m_owner->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
      case QEvent::Show:
        // Keeps the bus window's visibility in step when the widget is shown or hidden directly
        // through Qt.
        if (onRoot && m_owner->GetSafeHwnd()) platform::ShowWindow(m_owner->GetSafeHwnd(), SW_SHOW);
        return false;
      case QEvent::Hide:
        if (onRoot && m_owner->GetSafeHwnd()) platform::ShowWindow(m_owner->GetSafeHwnd(), SW_HIDE);
        return false;
      case QEvent::KeyPress:
        if (onRoot && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
          // Qt passes a key press up to the root when the focused control ignores it, so the
          // control is asked for here rather than taken from watched.
          m_owner->SendHelp(m_root->focusWidget());
          return true;
        }
        return false;
      case QEvent::QueryWhatsThis:
        event->accept();
        return true;
      case QEvent::WhatsThis:
        m_owner->SendHelp(qobject_cast<QWidget*>(watched));
        return true;
      default:
        return false;
    }
  }

 private:
  Wnd* m_owner;
  QWidget* m_root;
};

Wnd::Wnd() : m_alive(std::make_shared<bool>(true)) {}

Wnd::~Wnd() {
  // A later Wnd may be given the same address and would otherwise inherit this one's title.
  TitlesBeforeCreate().erase(this);
  *m_alive = false;
  // With *m_alive already false the window procedure returns 0 at once and AfterDestroy does not
  // run, so its clean-up is repeated here.
  if (m_hwnd) {
    // The derived parts are gone: the window ends without calling handlers.
    platform::DestroyWindow(m_hwnd);
    Windows().erase(m_hwnd);
    m_hwnd = 0;
  }
  for (auto& [id, timer] : m_timers) DisposeTimer(std::move(timer));
  m_timers.clear();
  ReleaseWidget();
  if (Application* app = Application::Current()) app->ForgetWindow(this);
}

bool Wnd::CreateEx(const std::string& className, const std::string& title, QWidget* widget, Wnd* parent,
                   WindowStyle style) {
  if (m_hwnd) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  m_parent = parent;
  std::weak_ptr<bool> alive = m_alive;
  WNDPROC proc = [this, alive](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // The closure can outlive the Wnd, so it holds the flag weakly and tests it before it touches
    // this.
    auto live = alive.lock();
    if (!live || !*live) return 0;
    if (!m_hwnd) m_hwnd = hwnd;  // WM_CREATE arrives before CreateWindow returns
    return Receive(message, wParam, lParam);
  };
  // The bus learns of the parent only for child windows; m_parent is kept for other styles too,
  // for help and centring.
  const HWND busParent = style == WindowStyle::Child && parent ? parent->GetSafeHwnd() : 0;
  // Without a title of its own the window takes the widget's, so FindWindow sees what is shown.
  const auto early = TitlesBeforeCreate().find(this);
  const std::string busTitle = early != TitlesBeforeCreate().end() ? early->second
                               : title.empty() && widget          ? widget->windowTitle().toStdString()
                                                                  : title;
  const HWND hwnd = platform::CreateWindow(className, busTitle, std::move(proc), busParent, false);
  // The widget is deleted when the bus window cannot be created, so the caller's pointer dangles
  // after this return.
  if (!hwnd) {
    delete widget;
    return false;
  }
  m_hwnd = hwnd;
  Windows()[hwnd] = this;
  if (widget) {
    m_widget = widget;
    widget->setProperty(kWndProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
    widget->setWindowTitle(QString::fromStdString(busTitle));
    auto* bridge = new WidgetBridge(this, widget);
    widget->installEventFilter(bridge);
    m_bridge = bridge;
    // A widget shown earlier sent its Show event before the filter was installed, so the bus is
    // told here.
    if (widget->isVisible()) platform::ShowWindow(hwnd, SW_SHOW);
  }
  return true;
}

bool Wnd::DestroyWindow() {
  if (!m_hwnd) return false;
  // AfterDestroy clears m_hwnd when WM_NCDESTROY reaches Receive. It may also delete this object,
  // so callers must not touch the Wnd afterwards.
  return platform::DestroyWindow(m_hwnd) != FALSE;
}

Wnd* Wnd::FromHandle(HWND hwnd) {
  auto it = Windows().find(hwnd);
  return it == Windows().end() ? nullptr : it->second;
}

// Walks up from the widget to the nearest ancestor marked by CreateEx, so a control yields the
// window that contains it; null when none is marked.
Wnd* Wnd::FromWidget(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kWndProperty);
    if (v.isValid()) return reinterpret_cast<Wnd*>(v.value<quintptr>());
  }
  return nullptr;
}

LRESULT Wnd::Receive(UINT message, WPARAM wParam, LPARAM lParam) {
  // A local copy, because WindowProc may delete this object; after that call only locals and the
  // global depth are used until *alive is confirmed.
  const std::shared_ptr<bool> alive = m_alive;
  if (message >= 0xC000 && message == ForegroundMessage()) {
    SetForegroundWindow();
    return 0;
  }
  ++g_dispatchDepth;
  const LRESULT result = WindowProc(message, wParam, lParam);
  --g_dispatchDepth;
  if (*alive && message == WM_NCDESTROY) AfterDestroy();
  return result;
}

void Wnd::AfterDestroy() {
  Windows().erase(m_hwnd);
  m_hwnd = 0;
  for (auto& [id, timer] : m_timers) DisposeTimer(std::move(timer));
  m_timers.clear();
  ReleaseWidget();
  bool wasMain = false;
  if (Application* app = Application::Current()) {
    // Read before ForgetWindow, so the answer does not depend on what that call clears.
    wasMain = app->GetMainWnd() == this;
    app->ForgetWindow(this);
  }
  if (wasMain) PostQuitMessage(0);
  PostNcDestroy();  // may delete this: nothing after it
}

void Wnd::ReleaseWidget() {
  // Connections and bridge are cut before the widget is hidden, so its last signals and its Hide
  // event do not reach a window that is ending.
  for (auto& c : m_connections) QObject::disconnect(c);
  m_connections.clear();
  if (m_bridge) {
    static_cast<WidgetBridge*>(m_bridge)->Detach();
    m_bridge = nullptr;
  }
  if (QWidget* widget = m_widget.data()) {
    m_widget.clear();
    widget->setProperty(kWndProperty, QVariant());
    widget->hide();
    if (g_dispatchDepth > 0 || !QCoreApplication::instance()) {
      widget->deleteLater();
    } else {
      delete widget;
    }
  }
}

LRESULT Wnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (m_messageMap.Dispatch(message, wParam, lParam, &result)) return result;
  return DefaultProc(message, wParam, lParam);
}

LRESULT Wnd::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_SYSCOMMAND:
      // Windows reserves the low four bits of this wParam for itself, so they are masked off:
      // 0xF063 is compared as 0xF060.
      switch (wParam & 0xFFF0) {
        // Sent as a message rather than destroying directly, so that a WM_CLOSE handler can keep
        // the window open.
        case SC_CLOSE: SendMessage(WM_CLOSE); break;
        case SC_MINIMIZE: ShowWindow(SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: ShowWindow(SW_RESTORE); break;
        case SC_CONTEXTHELP: QWhatsThis::enterWhatsThisMode(); break;
        default: break;
      }
      return 0;
    case WM_HELP:
      // Unanswered help climbs from parent to parent with the same HELPINFO pointer, which stays
      // valid because these calls are nested.
      if (m_parent && m_parent->GetSafeHwnd()) return m_parent->SendMessage(WM_HELP, wParam, lParam);
      return 0;
    default:
      return 0;
  }
}

void Wnd::SendHelp(const QWidget* control) {
  // The window that owns the control answers, as WM_HELP goes to the control's dialog.
  Wnd* target = control ? FromWidget(control) : this;
  if (!target || !target->GetSafeHwnd()) target = this;
  HELPINFO info;
  info.iCtrlId = ControlId(control);
  info.hItemHandle = target->GetSafeHwnd();
  const QPoint pos = QCursor::pos();
  info.MousePos.x = pos.x();
  info.MousePos.y = pos.y();
  // Must be sent, not posted: info lives on this stack frame.
  target->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

LRESULT Wnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hwnd ? platform::SendMessage(m_hwnd, message, wParam, lParam) : 0;
}

BOOL Wnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hwnd ? platform::PostMessage(m_hwnd, message, wParam, lParam) : FALSE;
}

// The id fills the low word and the code the high word: id 12324 (0x3024) with EN_CHANGE gives
// 0x03003024. Ids above 65535 lose their upper bits.
void Wnd::SendCommand(UINT id, WORD code) { SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), 0); }

void Wnd::Track(QMetaObject::Connection connection) { m_connections.push_back(std::move(connection)); }

// Needs the bridge, so it has no effect until CreateEx has been given a widget. For a control the
// filter acts on What's This events and lets the others pass.
void Wnd::WatchControl(QWidget* control) {
  if (control && m_bridge) control->installEventFilter(m_bridge);
}

void Wnd::SetWindowText(const std::string& text) {
  if (!m_hwnd) {
    TitlesBeforeCreate()[this] = text;
    return;
  }
  platform::SetWindowText(m_hwnd, text);
  if (m_widget) m_widget->setWindowTitle(QString::fromStdString(text));
}

std::string Wnd::GetWindowText() const {
  // The widget's title comes first, so a change made directly through Qt is seen.
  if (m_widget) return m_widget->windowTitle().toStdString();
  if (m_hwnd) return platform::GetWindowText(m_hwnd);
  const auto early = TitlesBeforeCreate().find(this);
  return early != TitlesBeforeCreate().end() ? early->second : std::string();
}

BOOL Wnd::ShowWindow(int command) {
  // Taken before the change, because the result reports the earlier visibility, not success.
  const bool wasVisible = IsWindowVisible();
  if (QWidget* w = m_widget.data()) {
    switch (command) {
      case SW_HIDE: w->hide(); break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE: w->showMinimized(); break;
      case SW_SHOWMAXIMIZED: w->showMaximized(); break;
      case SW_SHOWNORMAL:
      case SW_RESTORE: w->showNormal(); break;
      case SW_SHOWNA:
      case SW_SHOWNOACTIVATE:
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->show();
        // Cleared again so that a later ordinary show activates the window as usual.
        w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        break;
      default: w->show(); break;
    }
  }
  if (m_hwnd) platform::ShowWindow(m_hwnd, command);
  return wasVisible ? TRUE : FALSE;
}

bool Wnd::IsWindowVisible() const {
  if (m_widget) return m_widget->isVisible();
  return m_hwnd && platform::IsWindowVisible(m_hwnd);
}

BOOL Wnd::EnableWindow(bool enable) {
  if (!m_widget) return FALSE;
  return platform::EnableWindow(m_widget.data(), enable);
}

bool Wnd::IsWindowEnabled() const { return !m_widget || m_widget->isEnabled(); }

void Wnd::SetTopmost(bool topmost) {
  QWidget* w = m_widget.data();
  // Leaves early when the flag already matches, which spares the widget being hidden and shown
  // again.
  if (!w || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost) return;
  const bool visible = w->isVisible();
  w->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
  if (visible) w->show();  // changing window flags hides a widget
}

void Wnd::SetForegroundWindow() {
  QWidget* w = m_widget.data();
  if (!w) return;
  // show() alone would leave a minimized window minimized.
  if (w->isMinimized()) w->showNormal();
  w->show();
  w->raise();
  w->activateWindow();
}

void Wnd::CenterWindow() {
  QWidget* w = m_widget.data();
  if (!w) return;
  QRect area;
  if (m_parent && m_parent->Widget() && m_parent->Widget()->isVisible()) {
    area = m_parent->Widget()->frameGeometry();
  } else if (QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  // Puts the widget's middle on the area's middle: a centre of (500, 400) and a 300 by 200 widget
  // give (350, 300).
  if (area.isValid()) w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

UINT_PTR Wnd::SetTimer(UINT_PTR id, UINT elapseMs) {
  // An id of 0 is refused because 0 is the failure result.
  if (!m_hwnd || id == 0) return 0;
  // An id already in use keeps its timer, which is restarted with the new period instead of a
  // second one being added.
  auto& timer = m_timers[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] { SendMessage(WM_TIMER, id, 0); });
  }
  // A period of 1 becomes 10, and the upper bound keeps the cast to int from turning negative.
  timer->start(static_cast<int>(std::clamp<UINT>(elapseMs, kShortestTimerMs, 0x7FFFFFFF)));
  return id;
}

BOOL Wnd::KillTimer(UINT_PTR id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return FALSE;
  // The timer is moved out before the erase, so a WM_TIMER handler can kill its own timer without
  // deleting it in mid-signal.
  DisposeTimer(std::move(it->second));
  m_timers.erase(it);
  return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (Wnd* own = Wnd::FromHandle(hwnd)) {
    own->SetForegroundWindow();
    return TRUE;
  }
  const UINT message = ForegroundMessage();
  // For a handle without a Wnd here, TRUE means that the request was posted, not that the window
  // has come forward.
  return message != 0 && PostMessage(hwnd, message, 0, 0) ? TRUE : FALSE;
}

}  // namespace platform
