/*
 * Guards the swap of the media sources with one flag, m_active. Begin sets it once a fresh work
 * key exists, Commit refuses to run without it, and Discard clears it, so the destructor deletes
 * the key only if it is still pending. A failed Commit leaves the flag set: the caller may commit
 * again, or let the destructor clean up.
 */
#include "sourcewizard/WizardWorkKey.h"

#include <vector>

#include "common/RegKeyEntry.h"
#include "mediasource/MediaSourceRecords.h"
#include "platform/registry/Registry.h"

namespace {

// At least one digit must follow the prefix and nothing else may: "MediaSource12" matches,
// "MediaSource" and "MediaSource1a" do not.
bool IsMediaSourceKey(const std::string& name) {
  const std::size_t prefix = sizeof kMediaSourcePrefix - 1;
  if (name.size() <= prefix || name.compare(0, prefix, kMediaSourcePrefix) != 0) return false;
  for (std::size_t i = prefix; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

}  // namespace

CWizardWorkKey::CWizardWorkKey(std::string configKey) : m_configKey(std::move(configKey)) {}

CWizardWorkKey::~CWizardWorkKey() {
  if (m_active) Discard();
}

bool CWizardWorkKey::Begin() {
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, kWizardWorkKey);
  CRegKeyEntry work;
  m_active = work.Create(platform::HKEY_LOCAL_MACHINE, kWizardWorkKey, 0, platform::KEY_ALL_ACCESS) == platform::ERROR_SUCCESS;
  return m_active;
}

platform::LONG CWizardWorkKey::Commit() {
  if (!m_active) return platform::ERROR_BADKEY;
  platform::LONG rc = 0;
  {
    // The old media sources go and the new ones come in one store transaction: a failure
    // part-way leaves the configuration key as it was, and the work key too.
    platform::RegTransaction transaction;
    // Returning here, or leaving the block with an error in rc, destroys the transaction
    // uncommitted.
    if (transaction.Status() != 0) return transaction.Status();
    rc = ReplaceMediaSources();
    if (rc == platform::ERROR_SUCCESS) rc = transaction.Commit();
  }
  if (rc == platform::ERROR_SUCCESS) Discard();
  return rc;
}

platform::LONG CWizardWorkKey::ReplaceMediaSources() {
  CRegKeyEntry config;
  if (platform::LONG rc = config.Create(platform::HKEY_LOCAL_MACHINE, m_configKey.c_str(), 0, platform::KEY_ALL_ACCESS); rc != 0)
    return rc;
  std::vector<std::string> names;
  // Collects the names before the first delete, since deleting during an enumeration by index
  // would skip keys.
  config.EnumSubkeys(names);
  for (const std::string& name : names) {
    if (!IsMediaSourceKey(name)) continue;
    if (platform::LONG rc = config.DeleteSubkeyTree(name.c_str()); rc != 0) return rc;
  }
  CRegKeyEntry work;
  if (platform::LONG rc = work.Open(platform::HKEY_LOCAL_MACHINE, kWizardWorkKey, platform::KEY_ALL_ACCESS); rc != 0) return rc;
  return work.MoveContentTo(config, false);
}

void CWizardWorkKey::Discard() {
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, kWizardWorkKey);
  m_active = false;
}
