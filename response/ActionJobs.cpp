/*
 * Hands one job to the run for its action and returns when that run returns. Settings come from
 * the copies in the job; the e-mail and FTP runs also get the profile id, because they look up the
 * file to send in the profile's key themselves.
 */
#include "response/ActionJobs.h"

#include "response/EmailAction.h"
#include "response/FtpAction.h"
#include "response/ProgramAction.h"

void RunActionJob(const ActionJob& job, const ActionEnvironment& environment) {
  switch (job.action) {
    case ResponseAction::Sound:
      RunSoundAction(job.profile.sound, environment.play);
      break;
    case ResponseAction::Email: {
      EmailJob email;
      email.profileId = job.profileId;
      email.settings = job.profile.email;
      email.owner = job.profile.owner;
      RunEmailAction(email, environment.messageBox);
      break;
    }
    case ResponseAction::Ftp: {
      // A file it may not send is said; the other failures of an upload are not reported.
      const FtpOutcome outcome = RunFtpAction(job.profileId, job.profile.ftp, environment.ftp);
      // The box may be empty, so it is tested before the call.
      if (outcome.code == kFtpNotEventFile && environment.messageBox) {
        environment.messageBox(kFtpNotEventFileText + outcome.file, kFtpErrorCaption);
      }
      break;
    }
    case ResponseAction::Program:
      StartProgram(job.profile.program);
      break;
  }
}
