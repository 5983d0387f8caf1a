#pragma once
// CAudioPage: the "Play Sound" page (template 106): a ".wav" file played a number of times.

#include "response/dialog/ExtPropPage.h"

class CAudioPage : public CExtPropPage {
 public:
  CAudioPage(CResponseDlg* owner, int profileId);

  bool SaveProfile() override;

  const SoundSettings& Settings() const { return m_settings; }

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

  SoundSettings m_settings;
};
