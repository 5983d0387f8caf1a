/*
 * A settings page that keeps the last loaded or saved program values apart from what its controls
 * currently show.
 */
#pragma once
// CRunProgPage: the "Run Program" page (template 110): a program started with parameters.

#include "response/dialog/ExtPropPage.h"

class CRunProgPage : public CExtPropPage {
 public:
  CRunProgPage(CResponseDlg* owner, int profileId);

  bool SaveProfile() override;

  // Does not reflect edits still in the controls; those reach it only through a successful
  // SaveProfile.
  const ProgramSettings& Settings() const { return m_settings; }

 protected:
  platform::BOOL OnInitDialog() override;
  void ResetValues() override;
  void ReadValues(CRegKeyEntry& key) override;
  bool Filled() const override;
  std::vector<int> Fields() const override;
  int TestButton() const override;
  std::vector<int> TooltipControls() const override;

 private:
  void OnBrowse();
  void OnTest();
  ProgramSettings FieldSettings() const;

  ProgramSettings m_settings;
};
