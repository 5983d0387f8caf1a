/*
 * Settles whether this process runs a request or passes it to a runner already there.
 * ClaimOrHandOver claims the instance first and calls SendRequest only when another window was
 * found; every outcome but a failed claim or an accepted request makes this process the runner.
 */
#include "response/RunnerHandover.h"

#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"

using namespace platform;

bool SendRequest(HWND runner, int profileId, ResponseActionMask mask, DWORD timeoutMs) {
  // Starts as a refusal, so a reply that was never filled in cannot pass for acceptance.
  DWORD_PTR reply = kRequestRefused;
  const LRESULT sent = SendMessageTimeout(runner, WM_RESP_STARTPROFILE, static_cast<WPARAM>(profileId),
                                          static_cast<LPARAM>(mask == 0 ? kActionAll : mask),
                                          SMTO_BLOCK | SMTO_ABORTIFHUNG, timeoutMs, &reply);
  return sent != 0 && reply == static_cast<DWORD_PTR>(kRequestTaken);
}

RunStart ClaimOrHandOver(SingleInstance& instance, int profileId, ResponseActionMask mask,
                         const HandoverOptions& options) {
  switch (instance.Claim(kRespInstance, options.gapMs)) {
    case SingleInstance::Result::Failed:
      return RunStart::Failed;
    case SingleInstance::Result::OtherFound:
      if (SendRequest(instance.OtherWindow(), profileId, mask, options.requestTimeoutMs)) return RunStart::HandedOver;
      return RunStart::Runner;
    case SingleInstance::Result::First:
    case SingleInstance::Result::OtherNotFound:
      break;
  }
  return RunStart::Runner;
}
