#pragma once
// The run gate that spaces repeated runs of one action of a response profile: an action that
// ran at T does not run again before T + 60 x "MinWait" seconds. Passing the gate stores the
// time as P "Run Time", also for an inactive action, so a later activation waits for it too.
// A run time in the future (the clock was set back) counts as stale: the gate is open.

#include <cstdint>

#include "platform/base/Win32.h"
#include "response/ProfileKey.h"
#include "response/ResponseProfile.h"

// True when an action last run at `runTime` with `minWait` minutes may run at `now`.
bool RunGateOpen(platform::DWORD runTime, platform::DWORD minWait, std::int64_t now);

enum class GateResult {
  Run,        // the gate passed and the action is active
  Inactive,   // the gate passed (the run time was stored) but the action is not active
  TooSoon,    // the gate is closed; nothing was written
  NoPage,     // the profile's "_Response Mask" has no page for the action; nothing was written
  NoProfile,  // the profile's key cannot be read (missing, invalid id, mutex busy)
};

// Under one hold of the profile's key mutex: reads the whole record into `profile`, checks that
// the profile has the action's page (the sound page it always has), decides the gate of
// `action` at `now` and stores the run time when it passes. Any thread.
GateResult PassRunGate(int id, ResponseAction action, std::int64_t now, ResponseProfile& profile,
                       platform::DWORD waitMs = kProfileMutexWaitMs);
