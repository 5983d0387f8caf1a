#pragma once
// The single-instance probe of tamrel, QuorMotDet and QuorResp: the program's named mutex tells
// that another copy runs; the other copy's window is the first top-level window that answers the
// program's FINDOTHER message with that message's own number.
//
//   SingleInstance instance;
//   switch (instance.Claim(kTamrelInstance)) {
//     case SingleInstance::Result::First: break;                                   // go on
//     case SingleInstance::Result::OtherFound: PostMessage(instance.OtherWindow(), WM_TAMREL_SHOW_FROM_OTHER, 0, 0); return false;
//     case SingleInstance::Result::OtherNotFound: ... message 2458 ...; return false;
//     case SingleInstance::Result::Failed: ...
//   }
//
// The answering side maps FINDOTHER to a handler that returns the message's number.

#include <string>

#include "common/RegisteredMessage.h"
#include "common/SuiteMessages.h"
#include "platform/base/Win32.h"
#include "platform/kernel/NamedMutex.h"

struct InstanceProbe {
  const char* mutexName;
  const RegisteredMessage* findOther;
  int rounds;  // enumerations of the top-level windows, 1000 ms apart
};

inline constexpr InstanceProbe kTamrelInstance{kTamrelInstanceMutex, &WM_TAMREL_FINDOTHER, 10};
inline constexpr InstanceProbe kMotDetInstance{kMotDetInstanceMutex, &WM_MOTDET_FINDOTHER, 10};
inline constexpr InstanceProbe kRespInstance{kRespInstanceMutex, &WM_RESP_FINDOTHER, 2};

// Each window is asked with SendMessageTimeout(SMTO_BLOCK | SMTO_ABORTIFHUNG, this long), so a
// hung window costs at most this per round.
inline constexpr platform::DWORD kFindOtherTimeoutMs = 200;
inline constexpr platform::DWORD kProbeRoundGapMs = 1000;

// Up to `rounds` enumerations, gapMs apart (no wait after the last): the first window whose reply
// is the message's number. 0 when none answered (or the message could not be registered). The
// calling thread handles no sent messages meanwhile. Any thread.
platform::HWND FindOtherInstance(platform::UINT findOther, int rounds, platform::DWORD gapMs = kProbeRoundGapMs);

class SingleInstance {
 public:
  enum class Result {
    First,          // no other copy: this process now holds the mutex
    OtherFound,     // another copy runs; OtherWindow() is its window
    OtherNotFound,  // the mutex is held but no window answered
    Failed,         // the mutex could not be made (no runtime directory)
  };

  // Creates the program's mutex (not owned; it stays while this object lives) and, when it existed
  // already, probes. gapMs: the pause between rounds (tests shorten it).
  Result Claim(const InstanceProbe& probe, platform::DWORD gapMs = kProbeRoundGapMs);
  platform::HWND OtherWindow() const { return m_other; }
  // Lets the mutex go (a program that hands over and ends keeps it until it ends anyway).
  void Release() { m_mutex.Close(); }

 private:
  platform::NamedMutex m_mutex;
  platform::HWND m_other = 0;
};
