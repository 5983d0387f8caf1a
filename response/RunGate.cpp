/*
 * Decides under the profile's key mutex whether an action may run, and records the run time in the
 * same hold, so two starts cannot both pass on the same old time.
 */
#include "response/RunGate.h"

using namespace platform;

bool RunGateOpen(DWORD runTime, DWORD minWait, std::int64_t now) {
  if (static_cast<std::int64_t>(runTime) > now) return true;
  // With runTime 1000 and minWait 5 the gate opens at 1300; 64-bit arithmetic keeps large DWORD
  // values from wrapping.
  return now >= static_cast<std::int64_t>(runTime) + 60 * static_cast<std::int64_t>(minWait);
}

GateResult PassRunGate(int id, ResponseAction action, std::int64_t now, ResponseProfile& profile, DWORD waitMs) {
  CProfileKey key(waitMs);
  if (key.Open(id) != ProfileKeyStatus::Ok) return GateResult::NoProfile;
  // Reads leave missing values untouched, so the caller's old contents must go first.
  profile = ResponseProfile{};
  ReadProfile(key.Key(), profile);
  if (action != ResponseAction::Sound && (profile.pageMask & ActionBit(action)) == 0) return GateResult::NoPage;
  ActionCommon& common = profile.Common(action);
  if (!RunGateOpen(common.runTime, common.minWait, now)) return GateResult::TooSoon;
  common.runTime = static_cast<DWORD>(now);
  // A run time that cannot be stored does not stop the action, as before.
  key.Key().SetDword(ActionValueName(action, ResponseValue::kRunTime).c_str(), common.runTime);
  return common.active ? GateResult::Run : GateResult::Inactive;
}
