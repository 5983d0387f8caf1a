/*
 * Wraps one registry key handle together with the parent, path and access it was opened with, so
 * that the key can later be deleted or rebuilt by path. The typed reads and writes go through
 * QueryValue and SetValue, which refuse a closed entry and record the last result. Subkeys and
 * values are listed through two separate cursors that read one item ahead of the caller.
 * Operations that could lose data halfway, rebuilding a key and moving its content, run inside a
 * registry transaction. A null handle marks the entry as closed.
 */
#include "common/RegKeyEntry.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

using namespace platform;

namespace {

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

void CopyText(char* buffer, std::size_t size, const char* text) {
  // size must be at least 1, or size - 1 wraps around and the copy overruns the buffer. The caller
  // checks this.
  const std::size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

// True when `inner` is `outer` or lies below it; paths compare without regard to case.
bool PathWithin(const std::string& inner, const std::string& outer) {
  if (inner.size() < outer.size() || strncasecmp(inner.c_str(), outer.c_str(), outer.size()) != 0) return false;
  // The backslash test keeps siblings apart: "Software\AppX" starts with "Software\App" but is not
  // inside it, while "Software\App\Sub" is.
  return inner.size() == outer.size() || inner[outer.size()] == '\\';
}

}  // namespace

CRegKeyEntry::~CRegKeyEntry() { Close(); }

LONG CRegKeyEntry::Open(HKEY parent, const char* path, REGSAM access) {
  // The old key goes first, even if the new one then fails to open. For that reason parent must
  // not be this entry's own handle, nor path point into m_path.
  Close();
  m_hParent = parent;
  m_path = path ? path : "";
  m_access = access;
  const LONG rc = RegOpenKey(parent, path, access, &m_hKey);
  if (rc != 0) {
    // A failed open leaves the entry closed with no parent or path, so nothing can later be
    // deleted by stale data.
    m_hParent = nullptr;
    m_hKey = nullptr;
    m_path.clear();
  }
  return rc;
}

LONG CRegKeyEntry::Create(HKEY parent, const char* path, DWORD options, REGSAM access,
                          const void* /*securityAttributes*/, DWORD* disposition) {
  // As in Open, the previous key is given up before the new one is tried.
  Close();
  m_hParent = parent;
  m_path = path ? path : "";
  m_access = access;
  const LONG rc = RegCreateKey(parent, path, options, access, &m_hKey, disposition);
  if (rc != 0) {
    m_hParent = nullptr;
    m_hKey = nullptr;
    m_path.clear();
  }
  return rc;
}

void CRegKeyEntry::Close() {
  if (!m_hKey) return;
  // Only the entry's own handle is closed. The parent belongs to the caller and must stay open for
  // as long as DeleteSelf or RecreateEmpty may be used.
  RegCloseKey(m_hKey);
  m_hKey = nullptr;
  m_hParent = nullptr;
  m_path.clear();
  ResetCursors();
}

void CRegKeyEntry::ResetCursors() {
  m_lastResult = 0;
  m_subkeys = Cursor();
  m_values = Cursor();
}

LONG CRegKeyEntry::DeleteSelf() {
  if (!m_hKey) return 0;
  // An entry opened on its parent itself has no path of its own to delete by.
  if (m_path.find_first_not_of('\\') == std::string::npos) return ERROR_INVALID_PARAMETER;
  const LONG rc = RegDeleteTree(m_hParent, m_path.c_str());
  // On failure the entry stays open on its key; it is closed only once the tree is gone.
  if (rc != 0) return rc;
  Close();
  return 0;
}

LONG CRegKeyEntry::RecreateEmpty() {
  if (!m_hKey) return 0;
  const HKEY parent = m_hParent;
  // Copies are needed because DeleteSelf closes the entry, which clears the parent and path that
  // Create has to be given.
  const std::string path = m_path;
  const REGSAM access = m_access;
  LONG rc;
  {
    // The block matters: leaving it without a successful Commit rolls the deletion back, and this
    // has to happen before the key is opened again below.
    RegTransaction transaction;
    if (transaction.Status() != 0) return transaction.Status();
    // If this step fails the entry is still open and needs no reopening. If Create fails, the
    // entry is closed and is opened again after the roll-back, while rc keeps the first error.
    rc = DeleteSelf();
    if (rc == 0) rc = Create(parent, path.c_str(), REG_OPTION_NON_VOLATILE, access, nullptr);
    if (rc == 0) rc = transaction.Commit();
  }
  // The roll-back brought the key back; so does the entry.
  if (rc != 0 && !m_hKey) Open(parent, path.c_str(), access);
  return rc;
}

LONG CRegKeyEntry::DeleteSubkeyTree(const char* name) {
  if (!m_hKey) return 0;
  // A null name would make RegDeleteTree empty this key itself, the way MoveContentTo uses it.
  if (!name || !*name) return ERROR_INVALID_PARAMETER;
  return RegDeleteTree(m_hKey, name);
}

LONG CRegKeyEntry::DeleteValue(const char* name) {
  if (!m_hKey) return 0;
  return m_lastResult = RegDeleteValue(m_hKey, name);
}

LONG CRegKeyEntry::MoveContentTo(CRegKeyEntry& destination, bool clear) {
  if (!m_hKey || !destination.m_hKey) return ERROR_BADKEY;
  std::string from, to;
  // Full paths are taken from the handles because m_path is relative to a parent, and the two
  // entries may have different ones.
  if (LONG rc = RegGetKeyPath(m_hKey, &from); rc != 0) return rc;
  if (LONG rc = RegGetKeyPath(destination.m_hKey, &to); rc != 0) return rc;
  // Into itself or a key inside itself the copy would feed on its own output, and emptying one
  // side would destroy the other.
  if (PathWithin(to, from) || PathWithin(from, to)) return ERROR_INVALID_PARAMETER;

  // Copy everything, then empty the source, as one transaction: a failure leaves both as they were.
  RegTransaction transaction;
  if (transaction.Status() != 0) return transaction.Status();
  if (clear) {
    // A null name removes the content but keeps the key, so the destination's handle stays usable
    // for the copy. Without clear, the content already there is not removed first.
    if (LONG rc = RegDeleteTree(destination.m_hKey, nullptr); rc != 0) return rc;
  }
  if (LONG rc = RegCopyTree(m_hKey, nullptr, destination.m_hKey); rc != 0) return rc;
  if (LONG rc = RegDeleteTree(m_hKey, nullptr); rc != 0) return rc;
  return transaction.Commit();
}

bool CRegKeyEntry::Step(Cursor& cursor, bool values) {
  if (!m_hKey || cursor.index < 0) {
    cursor.index = kCursorIdle;
    cursor.name.clear();
    return false;
  }
  // The cursor moves on before the read, so index names the next item while name holds the current
  // one.
  const DWORD index = static_cast<DWORD>(cursor.index++);
  char small[kRegMaxKeyNameLength + 1];
  DWORD length = sizeof small;
  LONG rc;
  if (!values) {
    rc = RegEnumKey(m_hKey, index, small, &length);
  } else {
    rc = RegEnumValue(m_hKey, index, small, &length, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) {  // value names may be far longer than key names
      std::string large(kRegMaxValueNameLength + 1, '\0');
      // length carries the capacity in and the name's length out, so it has to be set again before
      // the second read.
      length = static_cast<DWORD>(large.size());
      rc = RegEnumValue(m_hKey, index, large.data(), &length, nullptr, nullptr, nullptr);
      if (rc == 0) cursor.name.assign(large.data(), length);
    } else if (rc == 0) {
      cursor.name.assign(small, length);
    }
  }
  // The end of the list and a real error both give false; the saved code tells them apart.
  cursor.status = rc;
  m_lastResult = rc;
  if (rc != 0) {
    cursor.index = kCursorIdle;
    cursor.name.clear();
    return false;
  }
  if (!values) cursor.name.assign(small, length);
  return true;
}

bool CRegKeyEntry::Take(Cursor& cursor, bool values, std::string& name) {
  // The test is on the index, not the name, so a value with an empty name is still delivered.
  if (cursor.index == kCursorIdle) return false;
  name = cursor.name;
  // Reads ahead. With subkeys A and B, FirstSubkey loads A, the first Take returns A and loads B,
  // the second returns B and finds the end, and the third gives false. The result is ignored
  // because a failure shows at the next Take.
  Step(cursor, values);
  return true;
}

bool CRegKeyEntry::FirstSubkey() {
  // Restarts from the beginning even after the cursor has run to its end, which Step alone would
  // refuse.
  m_subkeys.index = 0;
  m_subkeys.status = 0;
  return Step(m_subkeys, false);
}

bool CRegKeyEntry::NextSubkey() { return Step(m_subkeys, false); }

bool CRegKeyEntry::TakeSubkey(std::string& name) { return Take(m_subkeys, false, name); }

int CRegKeyEntry::EnumSubkeys(std::vector<std::string>& names) {
  int count = 0;
  std::string name;
  // Names are added behind those already in the vector, and the count covers just the new ones. On
  // a closed entry the cursor goes idle at once and the count is 0.
  FirstSubkey();
  while (TakeSubkey(name)) {
    names.push_back(name);
    ++count;
  }
  return count;
}

bool CRegKeyEntry::FirstValue() {
  m_values.index = 0;
  m_values.status = 0;
  return Step(m_values, true);
}

bool CRegKeyEntry::NextValue() { return Step(m_values, true); }

bool CRegKeyEntry::TakeValue(std::string& name) { return Take(m_values, true, name); }

int CRegKeyEntry::EnumValues(std::vector<std::string>& names) {
  int count = 0;
  std::string name;
  // Restarts the value cursor, so a listing the caller had under way on it is lost.
  FirstValue();
  while (TakeValue(name)) {
    names.push_back(name);
    ++count;
  }
  return count;
}

LONG CRegKeyEntry::QueryValue(const char* name, DWORD* type, void* data, DWORD* size) {
  if (!m_hKey) return ERROR_BADKEY;
  // size goes in as the capacity and comes back changed, so callers set it before each read. A
  // closed entry returns above and leaves m_lastResult alone.
  return m_lastResult = RegQueryValue(m_hKey, name, type, static_cast<BYTE*>(data), size);
}

DWORD CRegKeyEntry::QueryValueSize(const char* name) {
  DWORD size = 0;
  // A null buffer asks for the size alone. 0 can mean an empty value as well as a missing one.
  return QueryValue(name, nullptr, nullptr, &size) == 0 ? size : 0;
}

LONG CRegKeyEntry::QueryDword(const char* name, DWORD* value, DWORD defaultValue) {
  if (!value) return ERROR_CANTREAD;
  BYTE bytes[4];
  DWORD size = sizeof bytes;
  DWORD type = REG_NONE;
  // The value is put together from single bytes, lowest first, so the machine's byte order does
  // not matter: 2C 01 00 00 reads as 300.
  const LONG rc = QueryValue(name, &type, bytes, &size);
  if (rc == 0 && type == REG_DWORD && size == 4) {
    *value = DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
    return 0;
  }
  *value = defaultValue;
  // A value that exists but is no DWORD (longer ones answer ERROR_MORE_DATA) reads as the default.
  return rc == ERROR_MORE_DATA ? 0 : rc;
}

LONG CRegKeyEntry::QueryStringBuffer(const char* name, char* buffer, DWORD size, const char* defaultText) {
  if (!buffer || size == 0) return ERROR_CANTREAD;
  DWORD got = size;
  DWORD type = REG_NONE;
  LONG rc = QueryValue(name, &type, buffer, &got);
  if (rc == 0 && IsStringType(type)) {
    if (std::memchr(buffer, '\0', got)) return 0;
    // With size 4, an unterminated "ABC" gets its zero at index 3, while an unterminated "ABCD"
    // leaves no room and counts as too long.
    if (got < size) {
      buffer[got] = '\0';  // stored without its terminating zero
      return 0;
    }
    rc = ERROR_MORE_DATA;  // no room left for the terminating zero
  }
  if (defaultText) {
    // Taking the default counts as success, so a caller who must know whether the value was there
    // passes none.
    CopyText(buffer, size, defaultText);
    return 0;
  }
  buffer[0] = '\0';
  return rc;
}

LONG CRegKeyEntry::QueryString(const char* name, std::string& value, const char* defaultText) {
  value.clear();
  // One read for the usual short text; a longer one is read again at its reported size.
  char local[256];
  std::string large;
  const char* data = local;
  DWORD got = sizeof local;
  DWORD type = REG_NONE;
  LONG rc = QueryValue(name, &type, local, &got);
  // The value may grow between two reads, so the size is taken anew from each answer, up to four
  // times; after that ERROR_MORE_DATA is treated like any other failure.
  for (int attempt = 0; rc == ERROR_MORE_DATA && attempt < 4; ++attempt) {
    large.assign(got, '\0');
    rc = QueryValue(name, &type, large.data(), &got);
    // Set after each round, since assign may have moved the string's storage.
    data = large.data();
  }
  if (rc == 0 && IsStringType(type)) {
    const void* end = std::memchr(data, '\0', got);
    value.assign(data, end ? static_cast<std::size_t>(static_cast<const char*>(end) - data) : got);
    return 0;
  }
  if (defaultText) {
    value = defaultText;
    return 0;
  }
  return rc;
}

LONG CRegKeyEntry::QueryBinary(const char* name, void* buffer, DWORD size, const void* defaultBytes,
                               DWORD defaultSize, DWORD* readSize) {
  if (readSize) *readSize = 0;
  if (!buffer || size == 0) return ERROR_CANTREAD;
  // Reading into a separate buffer keeps a failed read, or a value of another type, from touching
  // the caller's bytes.
  std::string work(size, '\0');
  DWORD got = size;
  DWORD type = REG_NONE;
  const LONG rc = QueryValue(name, &type, work.data(), &got);
  auto* out = static_cast<BYTE*>(buffer);
  if (defaultBytes) {
    // Never read past a default shorter than the buffer; the rest starts as zeros.
    const DWORD fromDefault = std::min(size, defaultSize);
    std::memcpy(out, defaultBytes, fromDefault);
    std::memset(out + fromDefault, 0, size - fromDefault);
  }
  if (rc == 0 && type == REG_BINARY) {
    // A short value overlays the default. With size 8, a 3-byte default and a 2-byte value, bytes
    // 0 and 1 come from the value, byte 2 from the default, and the rest are zero.
    std::memcpy(out, work.data(), got);
    if (readSize) *readSize = got;
    return 0;
  }
  return defaultBytes ? 0 : rc;
}

DWORD CRegKeyEntry::GetDwordDefault(const char* name, DWORD defaultValue) {
  DWORD value = defaultValue;
  // The result can be ignored because QueryDword fills in the default on each failure, a closed
  // entry included.
  QueryDword(name, &value, defaultValue);
  return value;
}

std::string CRegKeyEntry::GetStringDefault(const char* name, const char* defaultText) {
  std::string value;
  if (QueryString(name, value, defaultText) != 0) value.clear();
  return value;
}

LONG CRegKeyEntry::SetValue(const char* name, DWORD type, const void* data, DWORD size) {
  if (!m_hKey) return ERROR_BADKEY;
  return m_lastResult = RegSetValue(m_hKey, name, type, static_cast<const BYTE*>(data), size);
}

LONG CRegKeyEntry::SetDword(const char* name, DWORD value) {
  // Lowest byte first, the order QueryDword expects: 300 is stored as 2C 01 00 00.
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  return SetValue(name, REG_DWORD, bytes, sizeof bytes);
}

LONG CRegKeyEntry::SetString(const char* name, const char* text) {
  if (!text) return ERROR_CANTWRITE;
  // The terminating zero is stored too, so "abc" takes 4 bytes.
  return SetValue(name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

LONG CRegKeyEntry::SetBinary(const char* name, const void* data, DWORD size) {
  return SetValue(name, REG_BINARY, data, size);
}

DWORD CRegKeyEntry::MaxSubkeyNameLength() {
  RegKeyInfo info;
  // The handle is tested first, so info is used only after a successful query. A closed entry
  // gives 0, as do the two methods below.
  return m_hKey && RegQueryInfoKey(m_hKey, &info) == 0 ? info.maxSubKeyLength : 0;
}

DWORD CRegKeyEntry::MaxValueNameLength() {
  RegKeyInfo info;
  return m_hKey && RegQueryInfoKey(m_hKey, &info) == 0 ? info.maxValueNameLength : 0;
}

DWORD CRegKeyEntry::MaxValueDataLength() {
  RegKeyInfo info;
  return m_hKey && RegQueryInfoKey(m_hKey, &info) == 0 ? info.maxValueDataSize : 0;
}

bool CRegKeyEntry::PathStartsWith(const char* prefix) const {
  // A plain text prefix of the path given at opening, not bound to whole key names: "Soft" matches
  // "Software". An empty prefix matches any path.
  return prefix && strncasecmp(m_path.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool CRegKeyEntry::PathEquals(const char* name) const { return name && strcasecmp(m_path.c_str(), name) == 0; }
