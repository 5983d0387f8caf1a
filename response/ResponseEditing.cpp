/*
 * Chooses the dialog's pages, builds the description, and writes or deletes what editing leaves in
 * the store. WriteDescription works inside one profile's key and takes its mutex through
 * CProfileKey. WriteLastId and DeleteProfileKey open the parent key instead, and only the deletion
 * takes the profile's mutex.
 */
#include "response/ResponseEditing.h"

#include <cstdio>

#include "common/RegKeyEntry.h"
#include "response/ProfileKey.h"
#include "response/ResponseProfile.h"

using namespace platform;

std::vector<ResponseAction> SheetActions(ResponseActionMask pageMask) {
  std::vector<ResponseAction> actions{ResponseAction::Sound};
  // A mask of 10 (2 + 8) gives sound, e-mail and program; the sound bit itself is not looked at.
  for (ResponseAction action : {ResponseAction::Email, ResponseAction::Ftp, ResponseAction::Program}) {
    if ((pageMask & ActionBit(action)) != 0) actions.push_back(action);
  }
  return actions;
}

std::string ResponseDescription(const std::vector<std::pair<ResponseAction, bool>>& pages) {
  std::string description;
  for (const auto& [action, active] : pages) {
    if (!active) continue;
    // With sound and FTP active the result is "Play Sound, FTP Files".
    if (!description.empty()) description += ", ";
    description += ActionTitle(action);
  }
  return description.empty() ? kNoCustomizedResponse : description;
}

bool WriteDescription(int profileId, const std::string& description) {
  CProfileKey key;
  if (key.Create(profileId) != ProfileKeyStatus::Ok) return false;
  return key.Key().SetString(ResponseValue::kDescription, description.c_str()) == ERROR_SUCCESS;
}

bool WriteLastId(int profileId) {
  const std::string path = ResponseKeyPath();
  CRegKeyEntry key;
  if (path.empty() ||
      key.Create(HKEY_LOCAL_MACHINE, path.c_str(), REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE) != 0) {
    return false;
  }
  return key.SetDword(ResponseValue::kLastId, static_cast<DWORD>(profileId)) == ERROR_SUCCESS;
}

bool DeleteProfileKey(int profileId) {
  // An id below 0 has no key, so there is nothing to delete and this counts as success.
  if (profileId < 0) return true;
  const std::string path = ResponseKeyPath();
  if (path.empty()) return false;
  // The mutex keeps a runner from reading the record while it goes; a holder that keeps it past
  // the wait does not keep the unconfirmed profile alive.
  NamedMutex mutex;
  bool owned = false;
  if (mutex.Create(ProfileMutexName(profileId)) == ERROR_SUCCESS) {
    const DWORD wait = mutex.Wait(kProfileMutexWaitMs);
    owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED_0;
  }
  CRegKeyEntry key;
  bool deleted = false;
  // The parent is opened because the profile is removed as a subkey by its decimal name.
  if (key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE) == 0) {
    char name[16];
    std::snprintf(name, sizeof name, "%d", profileId);
    deleted = key.DeleteSubkeyTree(name) == ERROR_SUCCESS;
  }
  // Released only after the deletion, and only if the wait gave ownership.
  if (owned) mutex.Release();
  return deleted;
}
