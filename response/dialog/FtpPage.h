#pragma once
// CFtpPage: the "FTP Files" page (template 109): the event's picture uploaded to a server.

#include "response/dialog/ExtPropPage.h"
#include "response/FtpAction.h"

class CFtpPage : public CExtPropPage {
 public:
  CFtpPage(CResponseDlg* owner, int profileId);

  bool SaveProfile() override;

  const FtpSettings& Settings() const { return m_settings; }

 protected:
  platform::BOOL OnInitDialog() override;
  void ResetValues() override;
  void ReadValues(CRegKeyEntry& key) override;
  bool Filled() const override;
  std::vector<int> Fields() const override;
  int TestButton() const override;

 private:
  void OnTest();
  FtpSettings FieldSettings() const;

  FtpSettings m_settings;
};

// The Test's report: "FTP test successful", or "FTP test failed : <reason>".
std::string FtpTestReport(const FtpOutcome& outcome);
