/*
 * Claims a named mutex and, if it existed already, asks the top-level windows in rounds until one
 * gives the expected reply; the repeated rounds give a copy that is still starting time to open
 * its window.
 */
#include "common/InstanceProbe.h"

#include <chrono>
#include <thread>

#include "platform/bus/Bus.h"

using platform::HWND;

HWND FindOtherInstance(platform::UINT findOther, int rounds, platform::DWORD gapMs) {
  // Windows commonly reply 0 to a message they do not handle, so with number 0 the comparison
  // below would accept an unrelated window.
  if (findOther == 0) return 0;
  for (int round = 0; round < rounds; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    HWND found = 0;
    platform::EnumWindows([&](HWND hwnd) -> platform::BOOL {
      platform::DWORD_PTR reply = 0;
      if (platform::SendMessageTimeout(hwnd, findOther, 0, 0, platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG,
                                       kFindOtherTimeoutMs, &reply) &&
          reply == findOther) {
        found = hwnd;
        // Ends the enumeration at the first match.
        return FALSE;
      }
      return TRUE;
    });
    if (found) return found;
  }
  return 0;
}

SingleInstance::Result SingleInstance::Claim(const InstanceProbe& probe, platform::DWORD gapMs) {
  // Cleared first, so a repeated claim cannot report an earlier window.
  m_other = 0;
  if (m_mutex.Create(probe.mutexName, platform::InitialOwner::No) != platform::ERROR_SUCCESS) return Result::Failed;
  if (!m_mutex.AlreadyExisted()) return Result::First;
  m_other = FindOtherInstance(probe.findOther->Get(), probe.rounds, gapMs);
  return m_other ? Result::OtherFound : Result::OtherNotFound;
}
