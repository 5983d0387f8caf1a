#pragma once
// CEmailPage: the "Send E-mail" page (template 108): one mail over SMTP, with the event's
// picture attached when the detector offers it.

#include "response/dialog/ExtPropPage.h"
#include "response/mailer/SmtpMailer.h"

class CEmailPage : public CExtPropPage {
 public:
  CEmailPage(CResponseDlg* owner, int profileId);

  bool SaveProfile() override;

  const EmailSettings& Settings() const { return m_settings; }

 protected:
  platform::BOOL OnInitDialog() override;
  void ResetValues() override;
  void ReadValues(CRegKeyEntry& key) override;
  void EnableControls(bool on) override;
  bool Filled() const override;
  std::vector<int> Fields() const override;
  int TestButton() const override;
  std::vector<int> TooltipControls() const override;

 private:
  void OnTest();
  // The values on screen; the port field read as SaveProfile reads it.
  EmailSettings FieldSettings() const;

  EmailSettings m_settings;
};

// The mailer's texts from the program's string table.
CSmtpMailerTexts MailerTexts();
// Shows a mailer error in a message box; any thread (a worker's box is shown on the GUI thread).
void ShowMailerMessage(const std::string& text, const std::string& caption);
