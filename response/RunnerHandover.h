#pragma once
// The single-instance hand-over between "/run" starts. The first "/run" start takes the
// instance mutex and becomes the runner; a later one finds the mutex, looks for the runner's
// window with WM_RESP_FINDOTHER (SingleInstance, common/InstanceProbe.h) and hands its request
// over with WM_RESP_STARTPROFILE. Only the runner answers the probe and takes requests, never
// an editing instance.
//
// The request is sent, not posted, and the runner's reply says whether it took it: a runner
// that is ending refuses (reply 0), and a start that cannot hand over (no runner found in two
// rounds, a refusal, a runner that died or hung) becomes a runner itself, keeping its handle to
// the mutex so that later starts find it. So no request is dropped while a runner ends. The bus
// lets only processes of the same user send.

#include "common/InstanceProbe.h"
#include "platform/base/Win32.h"
#include "response/ResponseActionMask.h"

// Window messages of the response dialog in run mode: a worker's end (lParam the worker's
// token), and the runner's own scheduling.
inline constexpr platform::UINT WM_RESP_ACTION_DONE = 0x0400 + 100;
inline constexpr platform::UINT WM_RESP_PUMP = 0x0400 + 101;

// STARTPROFILE's replies.
inline constexpr platform::LRESULT kRequestRefused = 0;
inline constexpr platform::LRESULT kRequestTaken = 1;

struct HandoverOptions {
  platform::DWORD gapMs = kProbeRoundGapMs;    // between the two probe rounds
  platform::DWORD requestTimeoutMs = 10000;    // STARTPROFILE to the runner found
};

// Sends the request to the runner's window; true when it took it. A mask of 0 means all.
bool SendRequest(platform::HWND runner, int profileId, ResponseActionMask mask, platform::DWORD timeoutMs);

enum class RunStart {
  Runner,      // this process runs the request itself (and holds the instance mutex)
  HandedOver,  // a runner took it: this process ends
  Failed,      // the instance mutex cannot be created: this process ends
};

// The start of a "/run": claims the instance; the first start is the runner, a later one hands
// the request over, and one that cannot becomes a runner too.
RunStart ClaimOrHandOver(SingleInstance& instance, int profileId, ResponseActionMask mask,
                         const HandoverOptions& options = {});
