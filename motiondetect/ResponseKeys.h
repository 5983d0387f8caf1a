#pragma once
// The detector's access to the response program's records ("%s\Response\%d" of the product
// key): every read or write of a response profile's key is made under the response program's
// own key mutex for that id, so that the two programs never see a record half-written; the
// "%s\Response" counter is taken under its own mutex. Keys are opened, never re-created, except
// where a new response profile is made.

#include <string>

#include "common/RegKeyEntry.h"
#include "platform/kernel/NamedMutex.h"

// "{1C8E9F20-EAB7-11d3-BE18-0080AD42E26C}:<id>", the response program's key mutex.
std::string ResponseKeyMutexName(int id);
// Serialises the "MaxID" counter of "%s\Response" among its users.
inline constexpr const char kResponseIdMutexName[] = "{ABC6CB40-EB66-11d3-BE18-0080AD42E26C}";
inline constexpr platform::DWORD kResponseMutexWaitMs = 10000;

// A response profile's key held under its key mutex, from Open or Create until Close (or the
// end of the object). Any thread; the mutex is released on the thread that took it.
class CResponseKey {
 public:
  CResponseKey() = default;
  ~CResponseKey() { Close(); }
  CResponseKey(const CResponseKey&) = delete;
  CResponseKey& operator=(const CResponseKey&) = delete;

  // False (nothing held) for an id below 0, no product key, the mutex not had within the wait,
  // or the key missing (Open) or not creatable (Create).
  bool Open(int id);
  bool Create(int id);
  void Close();
  CRegKeyEntry& Key() { return m_key; }

 private:
  bool Acquire(int id, bool create);

  platform::NamedMutex m_mutex;
  bool m_owned = false;
  CRegKeyEntry m_key;
};

// The "_Description" of a response profile; false when its key or the value is missing.
bool ReadResponseDescription(int id, std::string& description);

// A new response profile for a detection level: its id is one above "MaxID" of "%s\Response"
// (a missing or unreadable "MaxID" counts as 0, none made yet) and above every numeric subkey
// there, written back as "MaxID" before the counter's mutex is released; it starts as a copy of
// "LastID"'s values and gets "_Response Mask" -1, "_Owner" "Quorvex Motion Detector" and
// "E-mail Can Attach" 1. -1 when "MaxID" cannot be written or a mutex is not had; an id taken
// stays used when the later steps fail.
int CreateResponseProfile();

// Copies every value of profile `source` into `target` (created when missing), each under the
// same name and type; subkeys are not copied. False when either id is -1, the source is missing,
// or a value cannot be read or written.
bool CopyResponseProfile(int source, int target);

// Deletes a response profile's key with everything in it, under its mutex. False when it is
// still there afterwards.
bool DeleteResponseProfile(int id);
