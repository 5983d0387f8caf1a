#pragma once
// The single-instance hand-over between "/run" starts. The first "/run" start creates the
// instance mutex and becomes the runner; a later one finds the mutex, looks for the runner's
// window with WM_RESP_FINDOTHER and hands its request over with WM_RESP_STARTPROFILE. Only the
// runner answers the probe and takes requests, never an editing instance.
//
// The request is sent, not posted, and the runner's reply says whether it took it: a runner
// that is ending refuses (reply 0), and a start that cannot hand over (no runner found in two
// rounds, a refusal, a runner that died or hung) becomes a runner itself. So no request is
// dropped while a runner ends. The bus lets only processes of the same user send.

#include "platform/base/Win32.h"
#include "platform/kernel/NamedMutex.h"
#include "response/ResponseActionMask.h"

inline constexpr const char kRespInstanceMutex[] = "{DC5592E0-EACC-11d3-BE18-0080AD42E26C}";
inline constexpr const char kFindOtherName[] = "WM_RESP_FINDOTHER{DC5592E0-EACC-11d3-BE18-0080AD42E26C}";
inline constexpr const char kStartProfileName[] = "WM_RESP_STARTPROFILE{DC5592E0-EACC-11d3-BE18-0080AD42E26C}";

// Window messages of the response dialog: a worker's end (lParam the worker's token), and the
// runner's own scheduling.
inline constexpr platform::UINT WM_RESP_ACTION_DONE = 0x0400 + 100;
inline constexpr platform::UINT WM_RESP_PUMP = 0x0400 + 101;

// STARTPROFILE's replies.
inline constexpr platform::LRESULT kRequestRefused = 0;
inline constexpr platform::LRESULT kRequestTaken = 1;

struct RespMessages {
  platform::UINT findOther = 0;
  platform::UINT startProfile = 0;
  // Registers both names; false when the bus cannot.
  bool Register();
};

struct HandoverOptions {
  int rounds = 2;                          // enumerations of the top-level windows
  platform::DWORD pauseMs = 1000;          // between two rounds
  platform::DWORD probeTimeoutMs = 200;    // FINDOTHER, per window
  platform::DWORD requestTimeoutMs = 10000;  // STARTPROFILE to the runner found
};

// The first top-level window (newest first) that answers FINDOTHER with its registered id; 0
// when none does in one enumeration.
platform::HWND FindRunner(const RespMessages& messages, const HandoverOptions& options);

enum class HandoverResult {
  Taken,     // the runner took the request
  NoRunner,  // no window answered in all rounds
  Refused,   // the runner found is ending, died or did not answer in time
};

// Looks for the runner (up to options.rounds enumerations, options.pauseMs apart) and sends it
// the request. A mask of 0 means all.
HandoverResult HandOver(const RespMessages& messages, int profileId, ResponseActionMask mask,
                        const HandoverOptions& options = {});

class CInstanceMutex;

enum class RunStart {
  Runner,      // this process runs the request itself (and holds the instance mutex)
  HandedOver,  // a runner took it: this process ends
  Failed,      // the instance mutex cannot be created: this process ends
};

// The start of a "/run": creates the instance mutex; a new one makes this process the runner;
// an existing one hands the request over, and a start that cannot hand over becomes a runner
// too (it keeps the mutex handle, so later starts find it).
RunStart ClaimOrHandOver(CInstanceMutex& mutex, const RespMessages& messages, int profileId, ResponseActionMask mask,
                         const HandoverOptions& options = {});

// The instance mutex, created not owned; its handle is held while the process is a runner (or
// a start that is handing over), and closed when the runner ends so that the next start becomes
// the runner itself.
class CInstanceMutex {
 public:
  // ERROR_SUCCESS or the creation's error; AlreadyExisted() tells whether a runner (or a start
  // handing over) holds it.
  platform::LONG Create();
  bool AlreadyExisted() const { return m_mutex.AlreadyExisted(); }
  bool IsHeld() const { return m_mutex.IsValid(); }
  void Close() { m_mutex.Close(); }

 private:
  platform::NamedMutex m_mutex;
};
