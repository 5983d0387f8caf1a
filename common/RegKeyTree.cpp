/*
 * Keeps open registry handles below one root key and runs reads and writes through them by subkey
 * and value name. The root sits at index 0 of the cache and its path is relative to
 * HKEY_LOCAL_MACHINE; the entries after it hold paths relative to the root. Value and enumeration
 * calls go through WithSubkey, which finds or opens the entry, runs the operation and repeats it
 * once if the key turns out to be deleted. Entry pointers stay valid only until their entry is
 * forgotten, so a path is copied before the entry owning it is dropped.
 */
#include "common/RegKeyTree.h"

#include <strings.h>

#include "common/ProductRegistry.h"

using namespace platform;

namespace {

// "a\\b\" -> "a\b": the form two paths are compared in.
std::string Normalise(const std::string& path) {
  std::string out;
  std::size_t start = 0;
  // The bound includes path.size() so that an empty tail is visited too; the last round sets start
  // to size + 1 and ends the loop.
  while (start <= path.size()) {
    std::size_t cut = path.find('\\', start);
    if (cut == std::string::npos) cut = path.size();
    if (cut > start) {
      if (!out.empty()) out.push_back('\\');
      out.append(path, start, cut - start);
    }
    start = cut + 1;
  }
  return out;
}

// Equal paths count as within. The separator test keeps siblings apart: "a\bc" begins with "a\b",
// but its character at index 3 is 'c', so it is not inside.
bool PathWithin(const std::string& inner, const std::string& outer) {
  if (inner.size() < outer.size() || strncasecmp(inner.c_str(), outer.c_str(), outer.size()) != 0) return false;
  return inner.size() == outer.size() || inner[outer.size()] == '\\';
}

bool NoName(const char* name) { return !name || !*name; }

}  // namespace

CRegKeyTree::CRegKeyTree(int levels, REGSAM access) : m_access(access) {
  if (levels != 0) OpenProductRoot(levels, access);
}

CRegKeyTree::~CRegKeyTree() { CloseAll(); }

bool CRegKeyTree::OpenProductRoot(int levels, REGSAM access) {
  CloseAll();
  InitProductKey(levels);
  const char* key = GetProductKey();
  if (!key || !*key) return false;
  return OpenRoot(key, access);
}

// The old root is closed before the path is checked, so a failed call leaves the tree without a
// root. The path must not point into one of this tree's entries, which are destroyed first.
bool CRegKeyTree::OpenRoot(const char* path, REGSAM access) {
  CloseAll();
  if (NoName(path)) return false;
  auto root = std::make_unique<CRegKeyEntry>();
  if (root->Open(HKEY_LOCAL_MACHINE, path, access) != 0) return false;
  m_access = access;
  // The raw pointer survives growth of the cache, because the vector moves the unique_ptrs and not
  // the entries.
  m_pRoot = root.get();
  m_cache.push_back(std::move(root));
  return true;
}

void CRegKeyTree::CloseAll() {
  // Front first: the root goes before the entries opened below it.
  for (auto& entry : m_cache) entry.reset();
  m_cache.clear();
  m_pRoot = nullptr;
}

std::string CRegKeyTree::RootPath() const { return m_pRoot ? m_pRoot->Path() : std::string(); }

// Starts at 1 because the root's path has a different base and must not match a subkey name.
CRegKeyEntry* CRegKeyTree::FindCached(const char* name) {
  for (std::size_t i = 1; i < m_cache.size(); ++i) {
    if (m_cache[i]->PathEquals(name)) return m_cache[i].get();
  }
  return nullptr;
}

// Reuses the same root entry object, so m_pRoot keeps its address on success. On failure the tree
// ends up empty, which also stops the callers' retries.
bool CRegKeyTree::ReopenRoot() {
  if (!m_pRoot) return false;
  // Open closes the entry first and clears its path, so a copy is needed.
  const std::string path = m_pRoot->Path();
  // Everything below a deleted root went with it.
  m_cache.resize(1);
  if (m_pRoot->Open(HKEY_LOCAL_MACHINE, path.c_str(), m_access) == 0) return true;
  CloseAll();
  return false;
}

// ERROR_KEY_DELETED here means the root handle is stale, so the root is reopened and the open
// tried once more. Only successful opens are cached; a missing subkey is looked up again on the
// next call.
CRegKeyEntry* CRegKeyTree::OpenSubkey(const char* name, bool create) {
  for (int attempt = 0; attempt < 2 && m_pRoot; ++attempt) {
    auto entry = std::make_unique<CRegKeyEntry>();
    const LONG rc = create ? entry->Create(m_pRoot->Handle(), name, REG_OPTION_NON_VOLATILE, m_access)
                           : entry->Open(m_pRoot->Handle(), name, m_access);
    if (rc == 0) {
      m_cache.push_back(std::move(entry));
      return m_cache.back().get();
    }
    if (rc != ERROR_KEY_DELETED || !ReopenRoot()) return nullptr;
  }
  return nullptr;
}

CRegKeyEntry* CRegKeyTree::GetSubkey(const char* name, bool create) {
  if (!m_pRoot) return nullptr;
  CRegKeyEntry* entry = NoName(name) ? m_pRoot : FindCached(name);
  // The caller will use the entry outside WithSubkey and its retry, so a deleted key has to be
  // detected before the pointer is handed out.
  if (entry && RegQueryInfoKey(entry->Handle(), nullptr) == ERROR_KEY_DELETED) {
    if (entry == m_pRoot) {
      if (!ReopenRoot()) return nullptr;
      return m_pRoot;
    }
    ForgetSubkey(name);
    entry = nullptr;
  }
  if (entry) return entry;
  if (NoName(name)) return m_pRoot;
  return OpenSubkey(name, create);
}

void CRegKeyTree::ForgetSubkey(const char* name) {
  if (NoName(name)) {
    CloseAll();
    return;
  }
  // Runs backwards so that an erase does not shift entries still to be visited, and stops at index
  // 1 to spare the root. The match is a plain prefix: "Man" also drops "Manager", which then has
  // to be opened again.
  for (std::size_t i = m_cache.size(); i-- > 1;) {
    if (m_cache[i]->PathStartsWith(name)) m_cache.erase(m_cache.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

template <class Op>
LONG CRegKeyTree::WithSubkey(const char* subkey, bool create, Op op, LONG missing) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!m_pRoot) {
      CRegKeyEntry closed;
      op(closed);  // fills the outputs with their defaults
      return ERROR_BADKEY;
    }
    // The hot path: a cached entry is used as it is; a deletion shows in its result.
    CRegKeyEntry* entry = NoName(subkey) ? m_pRoot : FindCached(subkey);
    if (!entry) entry = OpenSubkey(subkey, create);
    if (!entry) {
      CRegKeyEntry closed;  // a missing subkey reads as an empty key, and is not created
      const LONG rc = op(closed);
      if (create || !m_pRoot) return ERROR_BADKEY;
      // ERROR_BADKEY from the closed entry means no default was used, so it becomes the caller's
      // code for a missing subkey. Other results stand, such as 0 when a default string was
      // supplied.
      return rc == ERROR_BADKEY ? missing : rc;
    }
    const LONG rc = op(*entry);
    // LastResult is tested rather than rc, since a read that fell back to its default can return 0
    // although the key is gone.
    if (entry->LastResult() != ERROR_KEY_DELETED || attempt == 1) return rc;
    if (entry == m_pRoot) {
      // If this fails, m_pRoot is null and the next round fills the outputs with defaults and
      // returns ERROR_BADKEY.
      ReopenRoot();
    } else {
      const std::string path = entry->Path();
      ForgetSubkey(path.c_str());
    }
  }
  return ERROR_BADKEY;
}

LONG CRegKeyTree::DeleteSubkey(const char* name) {
  if (!m_pRoot) return ERROR_BADKEY;
  if (NoName(name)) return ERROR_INVALID_PARAMETER;
  ForgetSubkey(name);
  // The subkey is deleted through the root handle, so only a deleted root calls for the retry.
  LONG rc = RegDeleteTree(m_pRoot->Handle(), name);
  if (rc == ERROR_KEY_DELETED && ReopenRoot()) rc = RegDeleteTree(m_pRoot->Handle(), name);
  return rc;
}

LONG CRegKeyTree::DeleteValue(const char* subkey, const char* valueName) {
  if (!m_pRoot || NoName(valueName)) return ERROR_INVALID_PARAMETER;
  // A closed entry's DeleteValue returns 0, so the lambda checks IsOpen to keep a missing subkey
  // from being reported as a successful deletion.
  return WithSubkey(
      subkey, false, [&](CRegKeyEntry& e) { return e.IsOpen() ? e.DeleteValue(valueName) : ERROR_FILE_NOT_FOUND; },
      ERROR_FILE_NOT_FOUND);
}

LONG CRegKeyTree::MoveSubkey(const char* name, CRegKeyTree& destination, const char* destinationName, bool clear) {
  if (NoName(name)) return ERROR_BADKEY;
  if (NoName(destinationName)) destinationName = name;
  if (!m_pRoot || !destination.m_pRoot) return ERROR_BADKEY;
  // Full paths are compared because the trees may have different roots: "A\B" with "C" and "A"
  // with "B\C" name the same key.
  const std::string from = Normalise(RootPath() + "\\" + name);
  const std::string to = Normalise(destination.RootPath() + "\\" + destinationName);
  if (PathWithin(from, to) || PathWithin(to, from)) return ERROR_INVALID_PARAMETER;
  const std::string target = destinationName;  // may point into an entry that is about to go
  ForgetSubkey(name);
  destination.ForgetSubkey(target.c_str());

  LONG rc;
  {
    // The whole move is one transaction: a failure part-way leaves both trees as they were.
    RegTransaction transaction;
    if (transaction.Status() != 0) return transaction.Status();
    // Created if missing, so an absent source is moved as an empty key.
    CRegKeyEntry* source = GetSubkey(name, true);
    CRegKeyEntry* sink = destination.GetSubkey(target.c_str(), true);
    rc = source && sink ? source->MoveContentTo(*sink, clear) : ERROR_BADKEY;
    // MoveContentTo leaves the emptied source key standing; this removes it, inside the same
    // transaction.
    if (rc == 0) rc = DeleteSubkey(name);
    if (rc == 0) rc = transaction.Commit();
  }
  if (rc != 0) {
    // Entries opened inside the rolled-back transaction may name keys that no longer exist.
    ForgetSubkey(name);
    destination.ForgetSubkey(target.c_str());
  }
  return rc;
}

LONG CRegKeyTree::GetDword(const char* subkey, const char* name, DWORD* value, DWORD defaultValue) {
  return WithSubkey(
      subkey, false, [&](CRegKeyEntry& e) { return e.QueryDword(name, value, defaultValue); },
      ERROR_FILE_NOT_FOUND);
}

LONG CRegKeyTree::GetStringBuffer(const char* subkey, const char* name, char* buffer, DWORD size,
                                  const char* defaultText) {
  return WithSubkey(
      subkey, false, [&](CRegKeyEntry& e) { return e.QueryStringBuffer(name, buffer, size, defaultText); },
      ERROR_FILE_NOT_FOUND);
}

LONG CRegKeyTree::GetString(const char* subkey, const char* name, std::string& value, const char* defaultText) {
  return WithSubkey(
      subkey, false, [&](CRegKeyEntry& e) { return e.QueryString(name, value, defaultText); }, ERROR_FILE_NOT_FOUND);
}

LONG CRegKeyTree::GetBinary(const char* subkey, const char* name, void* buffer, DWORD size, const void* defaultBytes,
                            DWORD defaultSize, DWORD* readSize) {
  return WithSubkey(
      subkey, false,
      [&](CRegKeyEntry& e) { return e.QueryBinary(name, buffer, size, defaultBytes, defaultSize, readSize); },
      ERROR_FILE_NOT_FOUND);
}

DWORD CRegKeyTree::GetDwordDefault(const char* subkey, const char* name, DWORD defaultValue) {
  DWORD value = defaultValue;
  GetDword(subkey, name, &value, defaultValue);
  return value;
}

std::string CRegKeyTree::GetStringDefault(const char* subkey, const char* name, const char* defaultText) {
  std::string value;
  // Covers the case without a root, where GetString reports ERROR_BADKEY; a null default gives an
  // empty string.
  if (GetString(subkey, name, value, defaultText) != 0) value = defaultText ? defaultText : "";
  return value;
}

LONG CRegKeyTree::SetDword(const char* subkey, const char* name, DWORD value) {
  return WithSubkey(
      subkey, true, [&](CRegKeyEntry& e) { return e.SetDword(name, value); }, ERROR_BADKEY);
}

// The subkey is opened or created before the text is checked, so a null text returns
// ERROR_CANTWRITE but can leave a new, empty subkey.
LONG CRegKeyTree::SetString(const char* subkey, const char* name, const char* text) {
  return WithSubkey(
      subkey, true, [&](CRegKeyEntry& e) { return e.SetString(name, text); }, ERROR_BADKEY);
}

LONG CRegKeyTree::SetBinary(const char* subkey, const char* name, const void* data, DWORD size) {
  return WithSubkey(
      subkey, true, [&](CRegKeyEntry& e) { return e.SetBinary(name, data, size); }, ERROR_BADKEY);
}

int CRegKeyTree::EnumSubkeys(const char* subkey, std::vector<std::string>& names) {
  // Names already in the vector are kept: with 3 present, a first pass that added 2 is cut back to
  // 3 before the retry.
  const std::size_t before = names.size();
  return static_cast<int>(WithSubkey(
      subkey, false,
      [&](CRegKeyEntry& e) {
        names.resize(before);  // a retry after a deletion starts over
        return static_cast<LONG>(e.EnumSubkeys(names));
      },
      0));
}

int CRegKeyTree::EnumValues(const char* subkey, std::vector<std::string>& names) {
  const std::size_t before = names.size();
  return static_cast<int>(WithSubkey(
      subkey, false,
      [&](CRegKeyEntry& e) {
        names.resize(before);
        return static_cast<LONG>(e.EnumValues(names));
      },
      0));
}
