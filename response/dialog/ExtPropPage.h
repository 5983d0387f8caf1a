#pragma once
// CExtPropPage: the base of the response dialog's four action pages. A page loads its share of
// the profile record when it is constructed and saves it on OK, each time under the profile's
// key mutex (ProfileKey.h); it keeps the action's active box, its delay field ("MinWait"), its
// tab image, its message boxes, its tool tips and its help topic.
//
// Pages live in the dialog's sheet, on the GUI thread, and exist in edit mode only: a run is
// judged by the record itself (ResponseRunner.h), so no page's message box ever stands in the
// way of an unattended run.

#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "response/ProfileKey.h"
#include "response/ResponseProfile.h"

class CResponseDlg;
class QTabWidget;

// WM_TAMREL_HELP topics of the pages; 0: the page's help does nothing.
inline constexpr int kHelpResponseAudio = 20;
inline constexpr int kHelpResponseEmail = 21;
inline constexpr int kHelpResponseFtp = 22;

class CExtPropPage : public platform::Dialog {
 public:
  struct Ids {
    platform::UINT templateId;
    int activeBox;   // the action's check box
    int waitField;   // the delay field, minutes
    int helpTopic;
  };

  CExtPropPage(const Ids& ids, CResponseDlg* owner, ResponseAction action, int profileId);

  // Creates the page's window inside a tab of the sheet.
  bool CreatePage(QWidget* container);

  ResponseAction Action() const { return m_action; }
  const std::string& Title() const { return m_title; }
  bool IsActive() const { return m_active; }
  // "_Response Mask" as loaded (the sound page's decides the sheet).
  ResponseActionMask PageMask() const { return m_pageMask; }
  const std::string& OwnerName() const { return m_ownerName; }

  // Reads the page's values from the record, in one hold of the key; a failure (shown once)
  // leaves the defaults.
  void LoadProfile();
  // Writes the page's values; false when the page has no window or a write fails.
  virtual bool SaveProfile();

  // The tab this page sits in and the image it shows while its action is active.
  void SetTabInfo(QTabWidget* tabs, int position, int image);
  void ShowTabIcon();
  void UpdateTabIcon(bool show);

  // How long a page waits for the profile's key mutex (tests shorten it).
  static void SetKeyWaitMs(platform::DWORD waitMs);

 protected:
  platform::BOOL OnInitDialog() override;

  // Enables the action's fields by `on`, then validates (derived pages list their fields).
  virtual void EnableControls(bool on);
  // Required fields filled: Test is enabled when `on` and filled, the page is valid when filled
  // or its box is not checked.
  virtual void Validate(bool on);
  virtual bool Filled() const = 0;
  virtual std::vector<int> Fields() const = 0;  // enabled with the box, the delay field included
  virtual int TestButton() const = 0;
  // The controls whose tool tip is the string of their id.
  virtual std::vector<int> TooltipControls() const { return {}; }

  // The page's own values: their defaults, and reading them from the open key.
  virtual void ResetValues() = 0;
  virtual void ReadValues(CRegKeyEntry& key) = 0;

  // The key for reading (it must exist) and for writing, under the mutex, with the messages
  // the original shows ("Unable to load settings.", "Invalid response key"). Pages make their
  // keys with KeyWaitMs().
  static platform::DWORD KeyWaitMs();
  bool OpenProfileKey(CProfileKey& key);
  bool CreateProfileKey(CProfileKey& key);

  bool BoxChecked() const { return IsDlgButtonChecked(m_ids.activeBox) == platform::BST_CHECKED; }
  void OnActiveClicked();
  void OnRequiredChanged();
  // "<title> Error", the caption of the Test failures of the sound page.
  std::string ErrorCaption() const;

  CResponseDlg* m_owner;
  ResponseAction m_action;
  int m_profileId;
  Ids m_ids;
  std::string m_ownerName;
  ActionCommon m_common;
  bool m_active = false;
  ResponseActionMask m_pageMask = kActionAll;
  std::string m_title;

 private:
  platform::LRESULT OnHelp(platform::WPARAM, platform::LPARAM);

  QTabWidget* m_tabs = nullptr;
  int m_tabPosition = -1;
  int m_tabImage = -1;
  bool m_tabIconEnabled = false;
};

// Posts WM_TAMREL_HELP(topic, 0) to the main program's window, found through a look-up link.
void PostHelpToMainProgram(int topic);
