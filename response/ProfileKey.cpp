/*
 * Opens or creates a profile's key while holding the mutex named after its id. Acquire takes the
 * mutex first and the key second, and Close undoes them in reverse, so the key is open only while
 * the mutex is held.
 */
#include "response/ProfileKey.h"

#include <cstdio>

#include "response/ResponseProfile.h"

using namespace platform;

namespace {
constexpr REGSAM kProfileAccess = KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
}

std::string ProfileMutexName(int id) {
  char name[64];
  std::snprintf(name, sizeof name, "%s:%d", kProfileMutexBase, id);
  return name;
}

ProfileKeyStatus CProfileKey::Open(int id) { return Acquire(id, false); }
ProfileKeyStatus CProfileKey::Create(int id) { return Acquire(id, true); }

ProfileKeyStatus CProfileKey::Acquire(int id, bool create) {
  // Reusing an object first gives up the profile it held.
  Close();
  if (m_mutex.Create(ProfileMutexName(id)) != ERROR_SUCCESS) return ProfileKeyStatus::MutexFailed;
  // An abandoned mutex is ours all the same: the record it guards is read or rewritten whole.
  const DWORD wait = m_mutex.Wait(m_waitMs);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0) {
    // The wait did not give ownership, so the handle is closed without a release.
    m_mutex.Close();
    return ProfileKeyStatus::MutexTimeout;
  }
  m_owned = true;
  ProfileKeyStatus status = ProfileKeyStatus::Ok;
  const std::string path = ProfileKeyPath(id);
  if (id < 0) {
    status = ProfileKeyStatus::InvalidId;
  } else if (create) {
    if (path.empty() || m_key.Create(HKEY_LOCAL_MACHINE, path.c_str(), REG_OPTION_NON_VOLATILE, kProfileAccess) != 0) {
      status = ProfileKeyStatus::KeyFailed;
    }
  } else if (path.empty() || m_key.Open(HKEY_LOCAL_MACHINE, path.c_str(), kProfileAccess) != 0) {
    status = ProfileKeyStatus::KeyMissing;
  }
  // m_owned is already set here, so Close also releases the mutex after a bad id or key.
  if (status != ProfileKeyStatus::Ok) Close();
  return status;
}

void CProfileKey::Close() {
  m_key.Close();
  if (m_owned) {
    m_mutex.Release();
    m_owned = false;
  }
  m_mutex.Close();
}
