#pragma once
// The settings store: a registry of keys and typed values with the shape of the Win32 registry
// functions, kept in one SQLite database per user.
//
// Store: $TAMREL_REGISTRY, else $XDG_DATA_HOME/tamrel/registry.db (XDG_DATA_HOME defaults to
// ~/.local/share). A missing store is created (mode 0600, parent folders 0700); a file that is
// not a store is never replaced: every call then fails with ERROR_BADDB (or
// ERROR_REGISTRY_CORRUPT / ERROR_REGISTRY_IO_FAILED) and one line on stderr says why.
//
// Names: key names (one path component) up to 255 bytes, value names up to 16383 bytes, both
// compared without regard to ASCII case and stored with the case they were created with. A key
// path separates components with '\'; empty components are ignored. The empty value name (or a
// null one) is the key's default value.
//
// Order: subkeys enumerate by name without regard to case, values in the order they were first
// set (overwriting a value keeps its place). Both are stable while the key is not changed.
//
// Results are Win32 codes (platform/base/Win32.h). Every call is atomic and safe from any
// thread; several processes may use the store at once. A handle to a key that was deleted (by
// this or another process) answers ERROR_KEY_DELETED. Handles are process-local and never
// reused, so a stale handle answers ERROR_INVALID_HANDLE instead of naming another key.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/Win32.h"

namespace platform {

// A key handle. Opaque: only this module interprets it. The predefined roots point at the
// entries of kRegHives (so they are true constants, usable by any static initialiser); other
// handles are numbers handed out by RegOpenKey and RegCreateKey.
struct RegKeyHandle {
  int hive;
};
using HKEY = const RegKeyHandle*;
using REGSAM = DWORD;

inline constexpr RegKeyHandle kRegHives[7] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}};

// The predefined roots (hives). Always open; closing one does nothing.
inline constexpr HKEY HKEY_CLASSES_ROOT = &kRegHives[0];
inline constexpr HKEY HKEY_CURRENT_USER = &kRegHives[1];
inline constexpr HKEY HKEY_LOCAL_MACHINE = &kRegHives[2];
inline constexpr HKEY HKEY_USERS = &kRegHives[3];
inline constexpr HKEY HKEY_PERFORMANCE_DATA = &kRegHives[4];
inline constexpr HKEY HKEY_CURRENT_CONFIG = &kRegHives[5];
inline constexpr HKEY HKEY_DYN_DATA = &kRegHives[6];

// Value types. Any other number is kept and returned as it was set.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights of a handle. Reads need KEY_QUERY_VALUE (values, key information) or
// KEY_ENUMERATE_SUB_KEYS (subkey enumeration); writes need KEY_SET_VALUE (set, delete a value,
// delete a handle's own content) or KEY_CREATE_SUB_KEY (create a new subkey). Missing rights
// give ERROR_ACCESS_DENIED, as does asking for write rights on a store this process may not
// write.
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Create options (volatile keys are kept like the others) and dispositions.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Limits, in bytes without the terminating zero; longer names or data give
// ERROR_INVALID_PARAMETER.
inline constexpr DWORD kRegMaxKeyNameLength = 255;
inline constexpr DWORD kRegMaxValueNameLength = 16383;
inline constexpr DWORD kRegMaxValueDataSize = 16u * 1024 * 1024;
// Keys nest at most this many levels below their root (HKEY_CURRENT_USER\a is 1 level deep).
// A call that would create a deeper key, or names a deeper path, gives ERROR_INVALID_PARAMETER.
inline constexpr DWORD kRegMaxKeyDepth = 512;

// Opens parent\subKey (null or empty: a new handle to parent itself). ERROR_FILE_NOT_FOUND when
// a component is missing, ERROR_KEY_DELETED when parent was deleted. *result is null on failure.
LONG RegOpenKey(HKEY parent, const char* subKey, REGSAM access, HKEY* result);

// Opens parent\subKey, creating every missing component in one transaction. disposition (may be
// null) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LONG RegCreateKey(HKEY parent, const char* subKey, DWORD options, REGSAM access, HKEY* result,
                  DWORD* disposition);

// Closes a handle. Predefined roots: nothing. Unknown handle: ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY key);

// Reads a value. type and data may be null. *size is the buffer's capacity on entry and the
// value's size on return. A value larger than the buffer gives ERROR_MORE_DATA with the needed
// size and leaves data untouched; with data null the size alone is returned (0). A missing
// value gives ERROR_FILE_NOT_FOUND.
LONG RegQueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);

// Writes a value with exactly these bytes (a REG_SZ should include its terminating zero).
// data may be null only when size is 0. A new value goes after the existing ones.
LONG RegSetValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);

// Deletes one value; ERROR_FILE_NOT_FOUND when there is none.
LONG RegDeleteValue(HKEY key, const char* name);

// Deletes parent\subKey, which must have no subkeys (else ERROR_ACCESS_DENIED); its values go
// with it. An empty subKey or a predefined root is refused with ERROR_INVALID_PARAMETER.
LONG RegDeleteKey(HKEY parent, const char* subKey);

// Deletes parent\subKey with its whole subtree in one transaction. With subKey null or empty
// the key itself stays and its values and subkeys are deleted.
LONG RegDeleteTree(HKEY parent, const char* subKey);

// The index-th subkey name (0-based, in enumeration order). *nameLength is the buffer's
// capacity including the zero on entry, the name's length without it on return.
// ERROR_NO_MORE_ITEMS past the end; ERROR_MORE_DATA (with the needed length) when it does not
// fit, leaving the buffer untouched.
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD* nameLength);

// The index-th value: name as RegEnumKey, then type and data as RegQueryValue (each of type,
// data and dataSize may be null). ERROR_MORE_DATA when the name or the data does not fit.
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* type, BYTE* data,
                  DWORD* dataSize);

struct RegKeyInfo {
  DWORD subKeys = 0;
  DWORD maxSubKeyLength = 0;     // longest subkey name, without the zero
  DWORD values = 0;
  DWORD maxValueNameLength = 0;  // longest value name, without the zero
  DWORD maxValueDataSize = 0;    // largest value data
};

// Counts and longest names and data of a key. info may be null: then only checks that the
// handle still names a key (0, ERROR_KEY_DELETED or ERROR_INVALID_HANDLE).
LONG RegQueryInfoKey(HKEY key, RegKeyInfo* info);

// Copies the values and the subkeys of source\subKey (subKey may be null) into destination,
// merging: existing values of the same name are overwritten, other content stays. One
// transaction. A destination equal to the source or inside it is refused with
// ERROR_INVALID_PARAMETER.
LONG RegCopyTree(HKEY source, const char* subKey, HKEY destination);

// Every value of a key in enumeration order, in one pass (RegEnumValue by index costs a scan per
// index): `visit` gets each name, type and data, and stops the walk by returning false. It must
// not call the store. ERROR_KEY_DELETED when the key is gone.
LONG RegForEachValue(HKEY key, const std::function<bool(std::string_view name, DWORD type, std::string_view data)>& visit);
// Every subkey name of a key in enumeration order, in one pass, as RegForEachValue.
LONG RegForEachSubkey(HKEY key, const std::function<bool(std::string_view name)>& visit);

// The full path of an open key, beginning with the root's name ("HKEY_LOCAL_MACHINE\...").
// Components have their stored case.
LONG RegGetKeyPath(HKEY key, std::string* path);

// Runs every store call made by this thread while it lives as one transaction: all of them take
// effect at Commit, or none (destruction without Commit rolls back). Other threads of this
// process wait for it to end; other processes' writers wait (busy time-out 10 s), readers see
// the state before it. Transactions nest: an inner one commits into the outer one, and an outer
// rollback undoes it. Keep them short.
class RegTransaction {
 public:
  RegTransaction();
  ~RegTransaction();
  RegTransaction(const RegTransaction&) = delete;
  RegTransaction& operator=(const RegTransaction&) = delete;

  // 0 when the transaction began; otherwise every call inside still runs, but on its own.
  LONG Status() const { return m_status; }
  // Makes the changes take effect (into the outer transaction when nested). Once only.
  LONG Commit();

 private:
  LONG m_status = 0;
  int m_depth = 0;
  bool m_done = false;
};

// The path of the store this process uses (resolved at the first call that needs it).
std::string RegStorePath();

}  // namespace platform
