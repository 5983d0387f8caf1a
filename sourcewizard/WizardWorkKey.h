#pragma once
// The key the wizard builds a new configuration in. The media sources stored under the
// configuration key stay as they are while the wizard runs: the new tree is saved into a work
// key of its own, which Commit (at Finish) puts in their place and Discard (at Cancel) drops,
// so that opening and cancelling the wizard leaves the stored configuration untouched.
//
// The work key is HKEY_LOCAL_MACHINE "Software\Quorvex, Inc.\tmConfig Work". One wizard runs
// at a time (it holds the main program's single-instance mutex), so one work key serves; a work
// key left behind by a wizard that died is emptied when the next one begins.

#include <string>

#include "platform/base/Win32.h"

inline constexpr char kWizardWorkKey[] = "Software\\Quorvex, Inc.\\tmConfig Work";

class CWizardWorkKey {
 public:
  // configKey: the configuration key, relative to HKEY_LOCAL_MACHINE.
  explicit CWizardWorkKey(std::string configKey);
  // Drops the work key when neither Commit nor Discard ran.
  ~CWizardWorkKey();
  CWizardWorkKey(const CWizardWorkKey&) = delete;
  CWizardWorkKey& operator=(const CWizardWorkKey&) = delete;

  // Makes the work key anew, empty. False when the store refuses.
  bool Begin();
  const char* Path() const { return kWizardWorkKey; }
  bool Active() const { return m_active; }

  // Deletes the media sources of the configuration key (its subkeys "MediaSource<digits>"),
  // then moves everything of the work key into it (merged with what the key holds besides its
  // media sources), and drops the work key, all in one store transaction. ERROR_SUCCESS, or the
  // store's code: then the configuration key and the work key keep what they had.
  platform::LONG Commit();
  // Drops the work key.
  void Discard();

 private:
  platform::LONG ReplaceMediaSources();

  std::string m_configKey;
  bool m_active = false;
};
