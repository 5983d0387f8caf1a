#pragma once
// CProfileKey: a response profile's key held under its key mutex. Every read or write of a
// profile's key by the response program goes through one, from any thread: the mutex
// "{1C8E9F20-EAB7-11d3-BE18-0080AD42E26C}:<id>" is shared by name between the runner, its
// workers and an editing instance, so a record is never read half-written.
//
// The object owns the mutex from a successful Open or Create until Close (or destruction), on
// the thread that opened it; it is never held across a message or a wait for the user.

#include <string>

#include "common/RegKeyEntry.h"
#include "platform/kernel/NamedMutex.h"

inline constexpr const char kProfileMutexBase[] = "{1C8E9F20-EAB7-11d3-BE18-0080AD42E26C}";
inline constexpr platform::DWORD kProfileMutexWaitMs = 10000;

// "{1C8E9F20-EAB7-11d3-BE18-0080AD42E26C}:<id>".
std::string ProfileMutexName(int id);

enum class ProfileKeyStatus {
  Ok,
  MutexFailed,   // the mutex cannot be created           ("Unable to load settings.")
  MutexTimeout,  // another holder kept it past the wait  ("Unable to load settings.")
  InvalidId,     // an id below 0                         ("Invalid response key" when reading)
  KeyMissing,    // Open: the key does not exist or cannot be opened ("Unable to load settings.")
  KeyFailed,     // Create: the key cannot be created (silent)
};

class CProfileKey {
 public:
  explicit CProfileKey(platform::DWORD waitMs = kProfileMutexWaitMs) : m_waitMs(waitMs) {}
  ~CProfileKey() { Close(); }
  CProfileKey(const CProfileKey&) = delete;
  CProfileKey& operator=(const CProfileKey&) = delete;

  // Takes the mutex and opens the existing key (for reading) with read, create-subkey and
  // set-value rights. On failure nothing is held.
  ProfileKeyStatus Open(int id);
  // Takes the mutex and creates or opens the key (for writing) with the same rights.
  ProfileKeyStatus Create(int id);
  // Closes the key, releases the mutex and closes its handle; nothing when not open.
  void Close();

  bool IsOpen() const { return m_key.IsOpen(); }
  CRegKeyEntry& Key() { return m_key; }

 private:
  ProfileKeyStatus Acquire(int id, bool create);

  platform::DWORD m_waitMs;
  platform::NamedMutex m_mutex;
  bool m_owned = false;
  CRegKeyEntry m_key;
};
