#pragma once
// CRegKeyTree: a root key with a cache of subkeys opened below it, through which values are
// read and written by (subkey, value name). The main program keeps one as its settings store,
// opened on the product root.
//
// Subkey names are paths relative to the root ("Manager\LocalViews"); NULL or "" is the root.
// Reads never create a key: a missing subkey reads as empty (the default, or
// ERROR_FILE_NOT_FOUND as for a missing value). Writes create the subkey. A cached key that
// was deleted behind the tree's back (ERROR_KEY_DELETED) is forgotten and opened again, once
// per call. Results are Win32 codes; ERROR_BADKEY when there is no root or a subkey cannot be
// had. One thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "common/RegKeyEntry.h"

class CRegKeyTree {
 public:
  // Empty; levels != 0 opens the product root right away (OpenProductRoot).
  explicit CRegKeyTree(int levels = 0, platform::REGSAM access = platform::KEY_READ);
  virtual ~CRegKeyTree();  // closes every cached key
  CRegKeyTree(const CRegKeyTree&) = delete;
  CRegKeyTree& operator=(const CRegKeyTree&) = delete;

  // Closes everything, builds the product key (InitProductKey) and opens it under
  // HKEY_LOCAL_MACHINE with the access, which every later subkey uses. True when a root is open.
  bool OpenProductRoot(int levels, platform::REGSAM access);
  // The same with an explicit path under HKEY_LOCAL_MACHINE; false for no path.
  bool OpenRoot(const char* path, platform::REGSAM access);
  // Closes and drops every cached entry, the root included.
  void CloseAll();

  bool HasRoot() const { return m_pRoot != nullptr; }
  // The root's path under HKEY_LOCAL_MACHINE; empty without a root.
  std::string RootPath() const;

  // The cached entry for the subkey, opened (create false: NULL when it does not exist) or
  // created on first use. NULL or "" gives the root entry. A cached entry whose key is gone is
  // dropped and opened again. NULL when there is no root or the subkey cannot be had. The entry
  // belongs to the tree and lives until it is forgotten, deleted or the tree closes.
  CRegKeyEntry* GetSubkey(const char* name, bool create);
  // Closes and drops every cached entry whose path begins with the name (without regard to
  // case), never the root; with no name every entry, the root included.
  void ForgetSubkey(const char* name);
  // Forgets the subkey's entries, then deletes it with its subtree. ERROR_BADKEY without a
  // root; ERROR_INVALID_PARAMETER for no name.
  platform::LONG DeleteSubkey(const char* name);
  // Deletes one value of a subkey. ERROR_INVALID_PARAMETER without a root or a value name;
  // ERROR_FILE_NOT_FOUND when the subkey does not exist.
  platform::LONG DeleteValue(const char* subkey, const char* valueName);
  // Moves the subkey's whole content into destinationName (NULL: the same name) of the
  // destination tree (may be this tree), then deletes the subkey; all one store transaction.
  // clear: the destination is emptied first. ERROR_BADKEY for no name or when either key
  // cannot be had; ERROR_INVALID_PARAMETER when the two are the same key or one lies inside
  // the other. No cached entry of either tree points into the moved keys afterwards.
  platform::LONG MoveSubkey(const char* name, CRegKeyTree& destination, const char* destinationName, bool clear);

  // Reads through the subkey's entry (see CRegKeyEntry::QueryDword and the others). A missing
  // subkey acts as an empty key. ERROR_BADKEY without a root (outputs take their defaults).
  platform::LONG GetDword(const char* subkey, const char* name, platform::DWORD* value, platform::DWORD defaultValue);
  platform::LONG GetStringBuffer(const char* subkey, const char* name, char* buffer, platform::DWORD size,
                                 const char* defaultText);
  platform::LONG GetString(const char* subkey, const char* name, std::string& value, const char* defaultText);
  platform::LONG GetBinary(const char* subkey, const char* name, void* buffer, platform::DWORD size,
                           const void* defaultBytes = nullptr, platform::DWORD defaultSize = 0,
                           platform::DWORD* readSize = nullptr);
  // The value or the default, also when the subkey cannot be had.
  platform::DWORD GetDwordDefault(const char* subkey, const char* name, platform::DWORD defaultValue);
  std::string GetStringDefault(const char* subkey, const char* name, const char* defaultText);

  // Writes through the subkey's entry, creating the subkey. ERROR_BADKEY when it cannot be had.
  platform::LONG SetDword(const char* subkey, const char* name, platform::DWORD value);
  platform::LONG SetString(const char* subkey, const char* name, const char* text);
  platform::LONG SetBinary(const char* subkey, const char* name, const void* data, platform::DWORD size);

  // Appends the subkey's subkey or value names; the number appended (0 for a missing subkey),
  // ERROR_BADKEY without a root.
  int EnumSubkeys(const char* subkey, std::vector<std::string>& names);
  int EnumValues(const char* subkey, std::vector<std::string>& names);

 private:
  CRegKeyEntry* FindCached(const char* name);
  CRegKeyEntry* OpenSubkey(const char* name, bool create);
  bool ReopenRoot();
  // Runs op on the subkey's entry, once more after a deleted cached key was forgotten.
  // missing: the result when the subkey does not exist (reads only).
  template <class Op>
  platform::LONG WithSubkey(const char* subkey, bool create, Op op, platform::LONG missing);

  CRegKeyEntry* m_pRoot = nullptr;
  std::vector<std::unique_ptr<CRegKeyEntry>> m_cache;  // the root first, then subkeys in order of first use
  platform::REGSAM m_access = platform::KEY_READ;
};
