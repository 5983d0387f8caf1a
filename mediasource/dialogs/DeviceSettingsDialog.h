#pragma once
// The frame every settings dialog of a capture device shares: the caption "<device>
// Properties", one tab with the page, OK, Cancel and Apply, and the place (30, 30) of the
// parent window. A page builds its controls from the device and applies them in Apply.
// GUI thread only.

#include <QDialog>
#include <QString>

class QLabel;
class QTabWidget;
class QWidget;
namespace platform {
class VideoDevice;
}

class CDeviceSettingsDialog : public QDialog {
 public:
  // `device` must outlive the dialog. The page is added by the subclass through SetPage.
  CDeviceSettingsDialog(platform::VideoDevice& device, const QString& pageTitle, QWidget* parent);

  // Writes the page's values to the device. False, with the reason shown on the page, when
  // the device refused something; OK then keeps the dialog open.
  virtual bool Apply() = 0;

  // The text of the status line (empty when all went well).
  QString StatusText() const;

 protected:
  platform::VideoDevice& Device() { return m_device; }
  // Puts the page's widget (owned by the dialog from now on) into the tab.
  void SetPage(QWidget* page);
  void SetStatus(const QString& text);

 private:
  platform::VideoDevice& m_device;
  QString m_pageTitle;
  QTabWidget* m_tabs = nullptr;
  QLabel* m_status = nullptr;
};
