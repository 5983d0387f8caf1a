#include "publishing/dialogs/HostNameDlg.h"

#include <QApplication>
#include <QWidget>

#include "platform/ui/MessageBox.h"
#include "publishing/DynDnsClient.h"
#include "publishing/dialogs/BusyDlg.h"

using namespace platform;

namespace {

// The outcome of an update as the user sees it: nothing for a cancel, the result's text, or
// "<name>.<domain> = <address>". The result.
int RunAndReport(Wnd* parent, const char* caption, const std::string& name, CDynDnsUpdater& updater) {
  CBusyDlg busy(parent, kBusyModeDynDns, caption, updater);
  const int result = busy.RunHostNameUpdate(name);
  if (result == kBusyCancelled) return result;
  if (result != 0) {
    MessageBox(parent, busy.GetResultText(), kUpdateIpCaption, MB_OK | MB_ICONEXCLAMATION);
    return result;
  }
  MessageBox(parent, HostNameAssignedText(name, updater.Client().GetDomain(), busy.CurrentAddress()),
             kUpdateIpCaption, MB_OK | MB_ICONINFORMATION);
  return result;
}

}  // namespace

CHostNameDlg::CHostNameDlg(Wnd* parent, CDynDnsUpdater& updater) : Dialog(kTemplateId, parent), m_updater(updater) {
  Map(this)
      .Notify(kName, EN_CHANGE, &CHostNameDlg::OnNameChange)
      .Notify(kSetHostName, BN_CLICKED, &CHostNameDlg::OnSetHostName);
}

BOOL CHostNameDlg::OnInitDialog() {
  // The domain follows the name after a dot; without a domain setting there is nothing to show
  // there, not a lone ".".
  const std::string domain = m_updater.Client().GetDomain();
  SetDlgItemText(kDomain, domain.empty() ? std::string() : "." + domain);
  if (QWidget* label = GetDlgItem(kDomain)) label->setVisible(!domain.empty());
  SetDlgItemText(kName, "");
  EnableDlgItem(kSetHostName, false);
  // Above the other programs' windows, but never above a box of this program's that is up
  // already: that box holds the keys and the mouse until it is answered.
  QWidget* modal = QApplication::activeModalWidget();
  SetTopmost(!(modal && modal->isVisible()));
  GotoDlgCtrl(kName);
  return FALSE;
}

void CHostNameDlg::OnNameChange() { EnableDlgItem(kSetHostName, !GetDlgItemText(kName).empty()); }

void CHostNameDlg::OnSetHostName() {
  const std::string name = LowerHostName(GetDlgItemText(kName));
  if (!IsValidHostName(name)) {
    MessageBox(this, kInvalidHostNameText, kUpdateIpCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (RunAndReport(this, "Setting Host Name...", name, m_updater) != 0) return;
  m_hostName = name;
  EndDialog(IDOK);
}

int UpdateIpAddress(Wnd* mainWindow, const std::string& storedHostName, CDynDnsUpdater& updater) {
  if (storedHostName.empty()) {
    MessageBox(mainWindow, kNoHostNameText, kUpdateIpCaption, MB_OK | MB_ICONINFORMATION);
    return kBusyWrongMode;
  }
  return RunAndReport(mainWindow, "Updating IP Address...", storedHostName, updater);
}
