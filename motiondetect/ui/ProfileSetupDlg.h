#pragma once
// CProfileSetupDlg: the modal "Detection Profile Setup" dialog over one detection profile, a
// property sheet of the pages General, Custom Responses and Local Logs. The main window sets the
// profile id (-1 for a new one), the new-profile flag and the preset source before DoModal.
//
// OK checks the active page (the others were checked when the user left them) and writes the
// whole profile, the region included when it was edited, in one store transaction; when that
// fails the dialog says why and stays open. OK and Cancel do nothing while the responses page
// waits for the response program. GUI thread.

#include <memory>
#include <string>

#include "motiondetect/ProfileSetupStore.h"
#include "motiondetect/ui/ExtPropPage.h"
#include "platform/ui/PropertySheet.h"

class CResponsePage;

class CGeneralPage : public CExtPropPage {
 public:
  CGeneralPage(ProfileSetupValues& values, const int& profileId);

  platform::BOOL OnKillActive() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnNameChange();
  void OnRegion();
  // Reads the fields into the values and runs the checks; false after a check's message.
  bool SaveFields();

  const int& m_profileId;
  bool m_capturing = false;
};

class CLogLimitsPage : public CExtPropPage {
 public:
  explicit CLogLimitsPage(ProfileSetupValues& values) : CExtPropPage(121, values) {}

  platform::BOOL OnKillActive() override;

 protected:
  platform::BOOL OnInitDialog() override;
};

class CProfileSetupDlg : public platform::PropertySheet {
 public:
  explicit CProfileSetupDlg(platform::Wnd* parent);
  ~CProfileSetupDlg() override;

  // Set by the caller before DoModal; after OK m_profileId is the saved profile's id.
  int m_profileId = -1;
  bool m_newProfile = false;
  bool m_presetGiven = false;
  int m_presetDevice = -1;
  int m_presetInput = 1;

  // Loads the profile (or makes the new one's values) and runs the dialog.
  platform::INT_PTR DoModal();
  // The name the dialog saved.
  std::string ProfileName() const { return m_values.profile.name; }
  const ProfileSetupValues& Values() const { return m_values; }
  // The title from the name as it is being edited.
  void UpdateTitle(const std::string& name);

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnOK();
  void OnCancel();
  platform::LRESULT OnHelp(platform::WPARAM, platform::LPARAM);
  bool ResponsesBusy() const;

  ProfileSetupValues m_values;
  std::unique_ptr<CGeneralPage> m_general;
  std::unique_ptr<CResponsePage> m_responses;
  std::unique_ptr<CLogLimitsPage> m_logs;
};
