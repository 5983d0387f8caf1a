/*
 * Wraps a QSystemTrayIcon that exists only between Add and Delete, so a non-null m_icon is what
 * "added" means to the other methods. Add records the window handle, id and callback message; Qt's
 * activated signal then leads to DeliverActivation, which turns the reason into two posted mouse
 * messages. The setters fail without effect while no icon is added.
 */
#include "platform/ui/TrayIcon.h"

#include "platform/ui/Wnd.h"

namespace platform {

TrayIcon::TrayIcon() = default;

TrayIcon::~TrayIcon() { Delete(); }

bool TrayIcon::Add(Wnd* notify, UINT id, UINT callbackMessage, const QIcon& icon, const std::string& tip) {
  if (m_icon || !notify || !notify->GetSafeHwnd()) return false;
  m_notify = notify->GetSafeHwnd();
  m_id = id;
  m_callback = callbackMessage;
  m_icon = std::make_unique<QSystemTrayIcon>(icon);
  m_icon->setToolTip(QString::fromStdString(tip));
  // The lambda holds this, which is sound because the connection ends with m_icon, and m_icon
  // never outlives this object.
  QObject::connect(m_icon.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) { DeliverActivation(reason); });
  m_icon->show();
  return true;
}

bool TrayIcon::SetIcon(const QIcon& icon) {
  if (!m_icon) return false;
  m_icon->setIcon(icon);
  return true;
}

bool TrayIcon::SetTip(const std::string& tip) {
  if (!m_icon) return false;
  m_icon->setToolTip(QString::fromStdString(tip));
  return true;
}

std::string TrayIcon::Tip() const { return m_icon ? m_icon->toolTip().toStdString() : std::string(); }

bool TrayIcon::ShowBalloon(const std::string& title, const std::string& text, UINT timeoutMs) {
  if (!m_icon) return false;
  m_icon->showMessage(QString::fromStdString(title), QString::fromStdString(text), QSystemTrayIcon::Information,
                      static_cast<int>(timeoutMs));
  return true;
}

// A second call does nothing, so the destructor can follow an explicit Delete, and Add works again
// afterwards.
void TrayIcon::Delete() {
  if (!m_icon) return;
  m_icon->hide();
  m_icon.reset();
  m_notify = 0;
}

namespace {
int g_trayForTesting = -1;
}  // namespace

bool TrayIcon::IsSystemTrayAvailable() {
  return g_trayForTesting >= 0 ? g_trayForTesting != 0 : QSystemTrayIcon::isSystemTrayAvailable();
}

// Reduces the argument to the three states the query knows: -5 becomes -1, 7 becomes 1, 0 stays 0.
void TrayIcon::SetSystemTrayAvailableForTesting(int available) { g_trayForTesting = available < 0 ? -1 : available != 0; }

void TrayIcon::DeliverActivation(QSystemTrayIcon::ActivationReason reason) {
  // A callback message of 0 means the window wants no notifications; the icon is still shown.
  if (!m_icon || !m_notify || m_callback == 0) return;
  UINT down = 0;
  UINT up = 0;
  switch (reason) {
    case QSystemTrayIcon::Trigger: down = WM_LBUTTONDOWN; up = WM_LBUTTONUP; break;
    case QSystemTrayIcon::DoubleClick: down = WM_LBUTTONDBLCLK; up = WM_LBUTTONUP; break;
    case QSystemTrayIcon::Context: down = WM_RBUTTONDOWN; up = WM_RBUTTONUP; break;
    case QSystemTrayIcon::MiddleClick: down = WM_MBUTTONDOWN; up = WM_MBUTTONUP; break;
    default: return;
  }
  // Posted, as the shell does, so the handler runs outside Qt's signal.
  PostMessage(m_notify, m_callback, m_id, static_cast<LPARAM>(down));
  PostMessage(m_notify, m_callback, m_id, static_cast<LPARAM>(up));
}

}  // namespace platform
