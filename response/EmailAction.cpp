#include "response/EmailAction.h"

#include "response/EventFile.h"
#include "response/ProfileKey.h"

void ConfigureMailer(CSmtpMailer& mailer, const EmailSettings& settings, const std::string& owner) {
  mailer.SetServer(settings.server, static_cast<int>(settings.port));
  mailer.SetSender(settings.from);
  mailer.SetDisplayName(owner);
  mailer.SetTo(settings.sendTo);
  mailer.SetSubject(settings.subject);
  mailer.SetMessage(settings.message);
}

int SendTestEmail(const EmailSettings& settings, const std::string& owner, const SmtpMessageBox& box,
                  const CSmtpMailerTexts& texts) {
  CSmtpMailer mailer;
  ConfigureMailer(mailer, settings, owner);
  mailer.SetTexts(texts);
  mailer.SetMessageBox(box);
  return mailer.Send(false);
}

int RunEmailAction(const EmailJob& job, const SmtpMessageBox& box) {
  CSmtpMailer mailer;
  ConfigureMailer(mailer, job.settings, job.owner);
  mailer.SetMessageBox(box);
  mailer.SetTimeouts(job.connectTimeoutMs, job.replyTimeoutMs);
  if (job.settings.attach) {
    std::string file;
    {
      CProfileKey key;
      if (key.Open(job.profileId) != ProfileKeyStatus::Ok) return kEmailNoProfileKey;
      ReadText(key.Key(), ResponseValue::kEmailFile, file);
    }
    if (!file.empty()) {
      const std::string attachment = ResolveEventFile(job.profileId, file);
      // A file that is not this profile's event picture is never opened: the mail fails as for
      // an attachment that cannot be opened. '|' and '*' separate and mark entries of the
      // mailer's attachment list.
      if (attachment.empty() || attachment.find_first_of("|*") != std::string::npos) {
        return mailer.Refuse(SMTP_ATTACH_OPEN, false);
      }
      mailer.SetAttachments(attachment);
    }
  }
  return mailer.Send(false);
}
