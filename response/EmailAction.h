#pragma once
// The e-mail action: one mail through CSmtpMailer, with the event's picture attached when the
// profile asks for it, and the page's Test.

#include <string>

#include "response/ResponseProfile.h"
#include "response/mailer/SmtpMailer.h"

// The action could not read "E-mail File" (the profile's key mutex or key failed): no mail.
inline constexpr int kEmailNoProfileKey = 1;

struct EmailJob {
  int profileId = 0;
  EmailSettings settings;  // copies taken when the action starts
  std::string owner;       // "_Owner", the sender's display name
  int connectTimeoutMs = CSmtpMailer::kDefaultConnectTimeoutMs;
  int replyTimeoutMs = CSmtpMailer::kDefaultReplyTimeoutMs;
};

// Sets server and port, sender, display name, recipients (To), subject and message.
void ConfigureMailer(CSmtpMailer& mailer, const EmailSettings& settings, const std::string& owner);

// The page's Test with the values on screen: sends at once without attachment, not quiet (the
// mailer shows its own error through `box`). The mailer's result code.
int SendTestEmail(const EmailSettings& settings, const std::string& owner, const SmtpMessageBox& box,
                  const CSmtpMailerTexts& texts = {});

// The action, on a worker thread: when attach is set, "E-mail File" is read under the profile's
// key mutex and attached when it is an event file of this profile (EventFile.h); an empty path
// sends the mail without attachment, a missing or refused one sends nothing and shows the
// mailer's "cannot open attachment" error. Sends not quiet. The mailer's result code, or
// kEmailNoProfileKey.
int RunEmailAction(const EmailJob& job, const SmtpMessageBox& box);
