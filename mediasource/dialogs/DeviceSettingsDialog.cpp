/*
 * Builds the shared frame of the settings dialogs and routes its buttons: OK and Apply both run
 * the subclass's Apply, while Cancel closes without calling it. A subclass creates its controls
 * first and then calls SetPage, because the search for the first focus sees only the children that
 * exist at that moment.
 */
#include "mediasource/dialogs/DeviceSettingsDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/video/VideoDevice.h"

CDeviceSettingsDialog::CDeviceSettingsDialog(platform::VideoDevice& device, const QString& pageTitle,
                                             QWidget* parent)
    : QDialog(parent), m_device(device), m_pageTitle(pageTitle) {
  setWindowTitle(QString::fromUtf8(device.Info().card.c_str()) + " Properties");
  auto* layout = new QVBoxLayout(this);
  m_tabs = new QTabWidget(this);
  layout->addWidget(m_tabs);
  m_status = new QLabel(this);
  m_status->setObjectName("status");
  m_status->setWordWrap(true);
  // Hidden until SetStatus receives a text that is not empty; an empty one hides it again.
  m_status->hide();
  layout->addWidget(m_status);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
  buttons->setObjectName("buttons");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Runs on a click, after construction, so the virtual call reaches the subclass.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Apply()) accept();
  });
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { Apply(); });
  // The property frame's place: (30, 30) of the parent window.
  move(parent != nullptr ? parent->mapToGlobal(QPoint(30, 30)) : QPoint(30, 30));
}

void CDeviceSettingsDialog::SetPage(QWidget* page) {
  m_tabs->addTab(page, m_pageTitle);
  // The page's first control has the focus when the dialog opens, not the lone tab.
  for (QWidget* child : page->findChildren<QWidget*>()) {
    // The policy is a set of flags, so this also matches controls that take focus by click; labels
    // are normally passed over.
    if ((child->focusPolicy() & Qt::TabFocus) != 0) {
      child->setFocus();
      break;
    }
  }
}

void CDeviceSettingsDialog::SetStatus(const QString& text) {
  m_status->setText(text);
  m_status->setVisible(!text.isEmpty());
}

QString CDeviceSettingsDialog::StatusText() const { return m_status->text(); }
