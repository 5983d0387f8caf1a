#pragma once
// The notification-area icon of a window (QSystemTrayIcon), with the Windows callback model:
// mouse actions on the icon arrive as the window's callback message with wParam the icon's id
// and lParam the mouse message (WM_LBUTTONDOWN / WM_LBUTTONUP for a click, WM_LBUTTONDBLCLK /
// WM_LBUTTONUP for a double click, WM_RBUTTONDOWN / WM_RBUTTONUP for the context click,
// WM_MBUTTONDOWN / WM_MBUTTONUP for the middle button), posted in that order.
//
//   m_tray.Add(this, 998, 0x800F, LoadIcon(128), "Tamrel");
//   ... LRESULT OnTrayNotify(WPARAM id, LPARAM mouse) { if (mouse == WM_RBUTTONUP) ShowTrayMenu(); }
//
// The icon re-registers itself when the desktop's panel restarts (the "TaskbarCreated" case).
// GUI thread only.

#include <memory>
#include <string>

#include <QIcon>
#include <QSystemTrayIcon>

#include "platform/ui/UiConstants.h"

namespace platform {

class Wnd;

class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();  // removes the icon
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Shows the icon. False when it is shown already or the window has no handle. A desktop
  // without a notification area keeps the icon invisible (IsSystemTrayAvailable) and still
  // accepts the calls.
  bool Add(Wnd* notify, UINT id, UINT callbackMessage, const QIcon& icon, const std::string& tip);
  bool SetIcon(const QIcon& icon);
  bool SetTip(const std::string& tip);
  // A balloon message; false when the icon is not shown.
  bool ShowBalloon(const std::string& title, const std::string& text, UINT timeoutMs = 10000);
  void Delete();
  bool IsAdded() const { return m_icon != nullptr; }
  std::string Tip() const;
  // Where the panel shows the icon (screen coordinates); empty when it is not shown.
  QRect Geometry() const { return m_icon ? m_icon->geometry() : QRect(); }

  // Whether the desktop has a notification area, or what a test stood in for it.
  static bool IsSystemTrayAvailable();
  // For tests on platforms that have none (offscreen): 1 stands one in, 0 takes it away, -1
  // asks the desktop again.
  static void SetSystemTrayAvailableForTesting(int available);

  // Delivers a mouse action as the panel would (the QSystemTrayIcon signal lands here); public
  // for tests on desktops without a panel.
  void DeliverActivation(QSystemTrayIcon::ActivationReason reason);

 private:
  std::unique_ptr<QSystemTrayIcon> m_icon;
  HWND m_notify = 0;
  UINT m_id = 0;
  UINT m_callback = 0;
};

}  // namespace platform
