#include "response/RunnerHandover.h"

#include <chrono>
#include <thread>

#include "platform/bus/Bus.h"

using namespace platform;

bool RespMessages::Register() {
  findOther = RegisterWindowMessage(kFindOtherName);
  startProfile = RegisterWindowMessage(kStartProfileName);
  return findOther != 0 && startProfile != 0;
}

HWND FindRunner(const RespMessages& messages, const HandoverOptions& options) {
  HWND found = 0;
  EnumWindows([&](HWND hwnd) -> BOOL {
    DWORD_PTR reply = 0;
    if (SendMessageTimeout(hwnd, messages.findOther, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, options.probeTimeoutMs,
                           &reply) != 0 &&
        reply == messages.findOther) {
      found = hwnd;
      return FALSE;
    }
    return TRUE;
  });
  return found;
}

HandoverResult HandOver(const RespMessages& messages, int profileId, ResponseActionMask mask,
                        const HandoverOptions& options) {
  for (int round = 0; round < options.rounds; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.pauseMs));
    const HWND runner = FindRunner(messages, options);
    if (runner == 0) continue;
    DWORD_PTR reply = kRequestRefused;
    const LRESULT sent = SendMessageTimeout(runner, messages.startProfile, static_cast<WPARAM>(profileId),
                                            static_cast<LPARAM>(mask == 0 ? kActionAll : mask),
                                            SMTO_BLOCK | SMTO_ABORTIFHUNG, options.requestTimeoutMs, &reply);
    return sent != 0 && reply == static_cast<DWORD_PTR>(kRequestTaken) ? HandoverResult::Taken
                                                                        : HandoverResult::Refused;
  }
  return HandoverResult::NoRunner;
}

RunStart ClaimOrHandOver(CInstanceMutex& mutex, const RespMessages& messages, int profileId, ResponseActionMask mask,
                         const HandoverOptions& options) {
  if (mutex.Create() != ERROR_SUCCESS) return RunStart::Failed;
  if (!mutex.AlreadyExisted()) return RunStart::Runner;
  return HandOver(messages, profileId, mask, options) == HandoverResult::Taken ? RunStart::HandedOver
                                                                              : RunStart::Runner;
}

LONG CInstanceMutex::Create() { return m_mutex.Create(kRespInstanceMutex); }
