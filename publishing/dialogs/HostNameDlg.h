#pragma once
// "Enter Tamrel Host Name" (template 199): the user types a host name, which is checked,
// lower-cased and registered with the dynamic DNS service through the busy dialog; the dialog
// ends with OK once the service took it (the client stores it as "Host Name"). Also the main
// window's "Update IP Address", which updates the stored name the same way. GUI thread.

#include <string>

#include "platform/ui/Dialog.h"
#include "publishing/DynDnsUpdate.h"

inline constexpr char kUpdateIpCaption[] = "Tamrel Update IP";
inline constexpr char kInvalidHostNameText[] =
    "The displayed host name is invalid.\nOnly letters, numbers, and a dash are allowed with WebPage Address.";
inline constexpr char kNoHostNameText[] =
    "No Tamrel host name is set yet. Choose one on the Dynamic DNS page of the Configure dialog.";

class CHostNameDlg : public platform::Dialog {
 public:
  static constexpr platform::UINT kTemplateId = 199;
  enum Control : int { kName = 1049, kDomain = 1050, kSetHostName = 1047 };

  explicit CHostNameDlg(platform::Wnd* parent, CDynDnsUpdater& updater = GetDynDnsUpdater());

  // The name that was set, once the dialog ended with OK.
  const std::string& HostName() const { return m_hostName; }

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnNameChange();
  void OnSetHostName();

  CDynDnsUpdater& m_updater;
  std::string m_hostName;
};

// "Update IP Address": the stored host name's address updated through the busy dialog, the
// outcome in a message box; with no host name stored only a message (and kBusyWrongMode, as
// nothing was sent). The update's result.
int UpdateIpAddress(platform::Wnd* mainWindow, const std::string& storedHostName,
                    CDynDnsUpdater& updater = GetDynDnsUpdater());
