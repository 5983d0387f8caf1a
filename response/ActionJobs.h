#pragma once
// What a worker of the run mode does with its job: the action's own run (SoundAction.h,
// EmailAction.h, FtpAction.h, ProgramAction.h) on the copies the job holds. Failures are silent,
// except the mailer's error box, which the e-mail action shows through the environment, and an
// upload's file that is not an event file of the profile, which the FTP action shows there.

#include "platform/inet/FtpConnection.h"
#include "response/ResponseRunner.h"
#include "response/SoundAction.h"
#include "response/mailer/SmtpMailer.h"

struct ActionEnvironment {
  SmtpMessageBox messageBox;     // shows the mailer's errors; empty shows nothing
  SoundPlay play = PlaySoundFile;
  platform::FtpOptions ftp;      // time-outs; the action always uses active mode
};

// Runs the job's action to its end, on the calling (worker) thread.
void RunActionJob(const ActionJob& job, const ActionEnvironment& environment);
