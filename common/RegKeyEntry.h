#pragma once
// CRegKeyEntry: one open registry key with the parent and path it was opened by; typed reads
// with defaults, writes, enumeration, deletion and moving a key's whole content.
//
// Results are Win32 codes: 0, the store's own codes, and ERROR_BADKEY (no open key),
// ERROR_CANTREAD (no output buffer or a zero size), ERROR_CANTWRITE (no text to write).
// Outputs are always filled: with the value, the default, or empty; string buffers are always
// terminated. An entry is used by one thread at a time; the parent key must stay open while
// the entry uses it (DeleteSelf, RecreateEmpty).

#include <string>
#include <vector>

#include "platform/registry/Registry.h"

class CRegKeyEntry {
 public:
  // The cursor index of an idle (or finished) enumeration.
  static constexpr int kCursorIdle = -256;

  CRegKeyEntry() = default;
  virtual ~CRegKeyEntry();  // closes the key
  CRegKeyEntry(const CRegKeyEntry&) = delete;
  CRegKeyEntry& operator=(const CRegKeyEntry&) = delete;

  // Closes any open key, then opens parent\path with the access. On failure the entry stays
  // closed (parent, handle and path cleared). Win32 result.
  platform::LONG Open(platform::HKEY parent, const char* path, platform::REGSAM access);
  // The same with create-or-open. options: REG_OPTION_*; securityAttributes is ignored (the
  // store's file permissions guard it). disposition (may be null): created or opened.
  platform::LONG Create(platform::HKEY parent, const char* path, platform::DWORD options, platform::REGSAM access,
                        const void* securityAttributes = nullptr, platform::DWORD* disposition = nullptr);
  // Closes the key and clears parent, handle and path; nothing when closed.
  void Close();

  bool IsOpen() const { return m_hKey != nullptr; }
  platform::HKEY Handle() const { return m_hKey; }
  platform::HKEY Parent() const { return m_hParent; }
  const std::string& Path() const { return m_path; }
  platform::REGSAM Access() const { return m_access; }

  // Deletes this key with its whole subtree (by parent and path). 0 when closed. On success the
  // entry is closed; on failure it stays open and the code is returned.
  platform::LONG DeleteSelf();
  // Deletes this key's subtree and creates it again, empty, with the same access. 0 when closed.
  platform::LONG RecreateEmpty();
  // Deletes the named subkey with its subtree. 0 when closed; ERROR_INVALID_PARAMETER for no
  // name (which would empty this key).
  platform::LONG DeleteSubkeyTree(const char* name);
  // Deletes one value. 0 when closed.
  platform::LONG DeleteValue(const char* name);

  // Moves every value and subkey of this key into destination, as one store transaction:
  // everything is copied, then this key is emptied (it stays). clear: the destination is
  // emptied first; otherwise the content is merged into it. ERROR_BADKEY when either entry is
  // closed; ERROR_INVALID_PARAMETER when the two keys are the same or one lies inside the other.
  // On failure nothing changes.
  platform::LONG MoveContentTo(CRegKeyEntry& destination, bool clear);

  // Subkey cursor: FirstSubkey starts it and reads the first name; NextSubkey reads the next
  // (false, cursor idle, at the end or on an error, whose code SubkeyStatus() keeps);
  // TakeSubkey hands out the current name and steps (false when the cursor is idle).
  bool FirstSubkey();
  bool NextSubkey();
  bool TakeSubkey(std::string& name);
  // Appends every subkey name, in enumeration order; the number appended.
  int EnumSubkeys(std::vector<std::string>& names);
  // The same over value names.
  bool FirstValue();
  bool NextValue();
  bool TakeValue(std::string& name);
  int EnumValues(std::vector<std::string>& names);
  platform::LONG SubkeyStatus() const { return m_subkeys.status; }
  platform::LONG ValueStatus() const { return m_values.status; }

  // Raw query (see platform::RegQueryValue). ERROR_BADKEY when closed.
  platform::LONG QueryValue(const char* name, platform::DWORD* type, void* data, platform::DWORD* size);
  // The value's data size in bytes; 0 on any failure.
  platform::DWORD QueryValueSize(const char* name);
  // 0 when a 4-byte REG_DWORD was read. Otherwise *value takes the default and the result is the
  // query's code (0 for a value of another type). No output: ERROR_CANTREAD.
  platform::LONG QueryDword(const char* name, platform::DWORD* value, platform::DWORD defaultValue);
  // 0 when a string (REG_SZ, REG_EXPAND_SZ) and its terminating zero fitted in buffer. Otherwise
  // with a default: the default, cut to size - 1, and 0; without: the buffer emptied and the
  // query's code (0 for a value of another type, ERROR_MORE_DATA when it did not fit).
  // No buffer or size 0: ERROR_CANTREAD.
  platform::LONG QueryStringBuffer(const char* name, char* buffer, platform::DWORD size, const char* defaultText);
  // The same into a string of any length; the output is emptied first.
  platform::LONG QueryString(const char* name, std::string& value, const char* defaultText);
  // Fills buffer with the default's first min(size, defaultSize) bytes (when given), then
  // overlays a REG_BINARY of at most size bytes (0; only its own bytes are written; *readSize
  // gets their count). Otherwise, with a default 0, without one the query's code (0 for another
  // type) and the buffer untouched. No buffer or size 0: ERROR_CANTREAD.
  platform::LONG QueryBinary(const char* name, void* buffer, platform::DWORD size, const void* defaultBytes = nullptr,
                             platform::DWORD defaultSize = 0, platform::DWORD* readSize = nullptr);
  // The value or the default.
  platform::DWORD GetDwordDefault(const char* name, platform::DWORD defaultValue);
  // The text or the default (empty when neither).
  std::string GetStringDefault(const char* name, const char* defaultText);

  // Raw write (see platform::RegSetValue). ERROR_BADKEY when closed.
  platform::LONG SetValue(const char* name, platform::DWORD type, const void* data, platform::DWORD size);
  // REG_DWORD of 4 little-endian bytes.
  platform::LONG SetDword(const char* name, platform::DWORD value);
  // REG_SZ of the text and its terminating zero; ERROR_CANTWRITE for no text.
  platform::LONG SetString(const char* name, const char* text);
  // REG_BINARY of the given bytes.
  platform::LONG SetBinary(const char* name, const void* data, platform::DWORD size);

  // The Win32 result of the last store call made through this entry (0 before any). Lets an
  // owner notice ERROR_KEY_DELETED behind an operation that answered with a default.
  platform::LONG LastResult() const { return m_lastResult; }

  // From the key's information; 0 on failure.
  platform::DWORD MaxSubkeyNameLength();
  platform::DWORD MaxValueNameLength();
  platform::DWORD MaxValueDataLength();

  // The path compared without regard to case; false for no prefix or name.
  bool PathStartsWith(const char* prefix) const;
  bool PathEquals(const char* name) const;

 private:
  struct Cursor {
    int index = kCursorIdle;
    platform::LONG status = 0;
    std::string name;
  };
  bool Step(Cursor& cursor, bool values);
  bool Take(Cursor& cursor, bool values, std::string& name);
  void ResetCursors();

  platform::HKEY m_hParent = nullptr;
  platform::HKEY m_hKey = nullptr;
  std::string m_path;
  platform::REGSAM m_access = 0;
  platform::LONG m_lastResult = 0;
  Cursor m_subkeys;
  Cursor m_values;
};
