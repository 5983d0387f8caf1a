/*
 * Finds which installation the running program belongs to and reads, writes, lists and deletes
 * registry entries below that installation's key. A call first turns its path into a full one,
 * which may trigger the instance search, then splits off the root and opens the key for that one
 * operation. The search result and the product key are shared by the process and guarded by one
 * lock; registry handles are not kept between calls. Readers fall back to the caller's default,
 * while the listing and deleting functions hand back the registry's own result code.
 */
#include "common/ProductRegistry.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/process/Process.h"

using namespace platform;

namespace {

constexpr std::size_t kMaxInstanceName = 255;

// Guards the four variables below. It is not recursive, so it must be released before calling
// FindInstanceKey, SetProductKey or anything that reaches them.
std::mutex g_lock;
bool g_productBuilt = false;
std::string g_productKey;
int g_instanceLevels = -1;  // levels count of the cached search; -1 while none
std::string g_instanceName;

// The program's own file, with symbolic links resolved; empty when unknown.
void CopyText(char* buffer, std::size_t size, const char* text) {
  if (!buffer || size == 0) return;
  const std::size_t length = text ? std::min(std::strlen(text), size - 1) : 0;
  if (length) std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

bool StartsWithDigit(const char* text) { return text && *text >= '0' && *text <= '9'; }

// The folder `levels` above the program's own; empty when there are too few levels.
std::string ProgramFolder(int levels) {
  std::string path = platform::ProgramPath();
  if (path.empty() || levels < 0) return {};
  // The loop runs levels + 1 times because the first pass removes the program's file name. From
  // "/opt/app/programs/tool", levels 0 gives "/opt/app/programs" and levels 1 gives "/opt/app".
  for (int i = 0; i <= levels; ++i) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return {};  // nothing above the root folder
    // The root's slash is kept: "/tool" becomes "/", not an empty text, which would mean failure.
    path.erase(slash == 0 ? 1 : slash);
  }
  return path;
}

std::string RealPath(const std::string& path) {
  // With a null second argument realpath allocates the result, so it has to be freed here. A path
  // that does not exist gives an empty text.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// Reads a string value (REG_SZ or REG_EXPAND_SZ) of at most `capacity` bytes; the text ends at
// its first zero. False when the key or value is missing, larger, or of another type.
bool QueryText(HKEY root, const char* subKey, const char* valueName, std::size_t capacity, std::string* text) {
  HKEY key = nullptr;
  if (RegOpenKey(root, subKey, KEY_READ, &key) != 0) return false;
  std::vector<char> work(capacity);
  DWORD size = static_cast<DWORD>(capacity);
  DWORD type = REG_NONE;
  const LONG rc = RegQueryValue(key, valueName, &type, reinterpret_cast<BYTE*>(work.data()), &size);
  RegCloseKey(key);
  if (rc != 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  const char* end = static_cast<const char*>(std::memchr(work.data(), '\0', size));
  text->assign(work.data(), end ? static_cast<std::size_t>(end - work.data()) : size);
  return true;
}

// True when the instance key's folder value names `folder` (already resolved).
bool FolderMatches(HKEY instance, const char* valueName, const std::string& folder) {
  std::string stored;
  if (!QueryText(instance, nullptr, valueName, PATH_MAX, &stored) || stored.empty()) return false;
  return RealPath(stored) == folder;
}

// Steps 2-5 of the search: the name of the matching instance subkey, empty when none matches.
// False when the search itself cannot be made.
bool SearchInstances(int levels, std::string* found) {
  const std::string folder = RealPath(ProgramFolder(levels));
  // This must stop the search: RealPath also gives an empty text for a stored folder that no
  // longer exists, and two empty texts would compare as a match.
  if (folder.empty()) return false;
  HKEY base = nullptr;
  if (RegOpenKey(HKEY_LOCAL_MACHINE, kProductBaseKey, KEY_READ, &base) != 0) return false;
  for (DWORD index = 0;; ++index) {
    char name[kMaxInstanceName + 1];
    DWORD length = sizeof name;
    if (RegEnumKey(base, index, name, &length) != 0) break;
    // Only instance keys name an installation; another subkey that happens to name this folder
    // must not hide a valid instance after it.
    if (!StartsWithDigit(name)) continue;
    HKEY instance = nullptr;
    if (RegOpenKey(base, name, KEY_READ, &instance) != 0) continue;
    const bool match = FolderMatches(instance, "Installed Dir", folder) || FolderMatches(instance, "Debug Dir", folder);
    // Closed before the result is looked at, so that neither the break nor the next round leaks
    // the handle.
    RegCloseKey(instance);
    if (match) {
      *found = name;
      break;
    }
  }
  RegCloseKey(base);
  return true;
}

// The product key, building it (levels 1) when none is built; empty when it cannot be.
std::string EnsureProductKey() {
  {
    // The inner block drops the lock before InitProductKey, which takes it again; holding it
    // across that call would deadlock.
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_productBuilt) return g_productKey;
  }
  if (!InitProductKey(1)) return {};
  std::lock_guard<std::mutex> lock(g_lock);
  // Another thread may have cleared the key since InitProductKey set it, so the flag is tested
  // again under the lock.
  return g_productBuilt ? g_productKey : std::string();
}

bool Resolve(const char* path, std::string* full) {
  char buffer[kProductStringMax];
  // The fixed buffer limits a full path to 767 characters plus its zero; a longer one fails here
  // and no key is opened.
  if (!ResolveRegistryPath(path, buffer, sizeof buffer)) return false;
  *full = buffer;
  return true;
}

bool OpenForWrite(const char* path, bool create, HKEY* key) {
  std::string full;
  if (!Resolve(path, &full)) return false;
  HKEY root = nullptr;
  const char* subKey = SplitRootKey(full.c_str(), &root);
  // Opening comes first, and creation is tried after any open failure, not just for a missing key.
  // On true the caller owns the handle and must close it.
  if (RegOpenKey(root, subKey, KEY_ALL_ACCESS, key) == 0) return true;
  return create && RegCreateKey(root, subKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, key, nullptr) == 0;
}

bool WriteString(const char* path, const char* valueName, const char* text, bool create) {
  if (!text) return false;
  const std::size_t length = std::strlen(text);
  // Cutting would store a different setting (possibly without its terminating zero).
  if (create && length >= kProductStringMax) return false;
  HKEY key = nullptr;
  if (!OpenForWrite(path, create, &key)) return false;
  const LONG rc =
      RegSetValue(key, valueName, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(length + 1));
  RegCloseKey(key);
  return rc == 0;
}

LONG OpenResolved(const char* path, REGSAM access, HKEY* key) {
  std::string full;
  // A path that cannot be resolved is reported like a missing key, so callers deal with one kind
  // of result. On 0 the caller closes the handle.
  if (!Resolve(path, &full)) return ERROR_FILE_NOT_FOUND;
  HKEY root = nullptr;
  const char* subKey = SplitRootKey(full.c_str(), &root);
  return RegOpenKey(root, subKey, access, key);
}

}  // namespace

bool FindInstanceKey(char* buffer, std::size_t size, int levels, const char* defaultName) {
  if (!buffer || size == 0) return false;
  buffer[0] = '\0';
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // The test for >= 0 keeps a call with levels -1 from matching the mark of an empty cache.
    if (g_instanceLevels >= 0 && g_instanceLevels == levels) {
      CopyText(buffer, size, g_instanceName.c_str());
      return true;
    }
  }
  std::string found;
  // The search runs without the lock, so two threads may both search; the one that finishes last
  // sets the cache.
  const bool searched = SearchInstances(levels, &found);
  if (!searched) {
    // The search could not be made, so the default is handed out but not cached, and the next call
    // searches again.
    CopyText(buffer, size, StartsWithDigit(defaultName) ? defaultName : "");
    return false;
  }
  if (found.empty()) {
    if (!StartsWithDigit(defaultName)) return false;
    // After a completed search the default counts as the result and is cached too. Later calls
    // with the same levels get it whatever default they pass.
    found = defaultName;
  }
  CopyText(buffer, size, found.c_str());
  std::lock_guard<std::mutex> lock(g_lock);
  g_instanceLevels = levels;
  g_instanceName = found.substr(0, kMaxInstanceName);
  return true;
}

bool SetProductKey(const char* text) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!text || !*text) {
    g_productBuilt = false;
    g_productKey.clear();
    return false;
  }
  if (std::strlen(text) >= kProductStringMax) return false;
  g_productKey = text;
  g_productBuilt = true;
  return true;
}

bool InitProductKey(int levels) {
  // Room for any instance name: a cut name would name another key.
  char instance[kMaxInstanceName + 1];
  if (!FindInstanceKey(instance, sizeof instance, levels, nullptr)) return false;
  // Instance "3" gives the base key followed by "\3". SetProductKey takes the lock itself, so none
  // may be held here.
  return SetProductKey((std::string(kProductBaseKey) + "\\" + instance).c_str());
}

const char* GetProductKey() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_productBuilt ? g_productKey.c_str() : nullptr;
}

bool ResolveRegistryPath(const char* path, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return false;
  buffer[0] = '\0';
  // Asked for before the form of the path is known, so absolute paths can start the search as
  // well. An empty result matters just to null and relative paths.
  const std::string product = EnsureProductKey();
  std::string full;
  if (!path) {
    if (product.empty()) return false;
    full = product;
  } else if (std::strncmp(path, "HKEY_", 5) == 0 || (path[0] != '\0' && path[0] != '\\')) {
    full = path;
  } else {
    if (product.empty()) return false;
    // A relative path is empty or brings its own leading backslash, so no separator is added.
    full = product + path;
  }
  // A path is refused rather than cut, since a cut path could name a different key. With size 768
  // the longest that fits has 767 characters.
  if (full.size() + 1 > size) return false;
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return true;
}

const char* SplitRootKey(const char* path, HKEY* root) {
  static const struct {
    const char* name;
    HKEY key;
  } kRoots[] = {
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKEY_USERS", HKEY_USERS},
      {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
      {"HKEY_DYN_DATA", HKEY_DYN_DATA},
  };
  // Set before any return, so a path without a known root name ends up under HKEY_LOCAL_MACHINE.
  if (root) *root = HKEY_LOCAL_MACHINE;
  if (!path) return nullptr;
  if (std::strncmp(path, "HKEY_", 5) != 0) return path;
  for (const auto& entry : kRoots) {
    const std::size_t length = std::strlen(entry.name);
    // The character after the name must end it: "HKEY_USERS\Sub" matches, "HKEY_USERS2" does not
    // and is returned whole.
    if (std::strncmp(path, entry.name, length) == 0 && (path[length] == '\0' || path[length] == '\\')) {
      if (root) *root = entry.key;
      // The result points into the caller's text and lives as long as that does. "HKEY_USERS\Sub"
      // gives "Sub"; "HKEY_USERS" alone gives its terminating zero, an empty subkey.
      return path[length] == '\\' ? path + length + 1 : path + length;
    }
  }
  return path;
}

bool ReadProductString(const char* path, const char* valueName, const char* defaultText, char* buffer,
                       std::size_t size) {
  std::string full, text;
  if (Resolve(path, &full)) {
    HKEY root = nullptr;
    const char* subKey = SplitRootKey(full.c_str(), &root);
    if (QueryText(root, subKey, valueName, kProductStringMax, &text)) {
      // Only this copy cuts the text: a 20-character value read into a buffer of 10 gives 9
      // characters and still true.
      CopyText(buffer, size, text.c_str());
      return true;
    }
  }
  CopyText(buffer, size, defaultText);
  return false;
}

bool ReadCapDeviceString(const char* path, int deviceIndex, const char* valueName, const char* defaultText,
                         char* buffer, std::size_t size) {
  std::string full;
  if (Resolve(path, &full)) {
    char device[kProductStringMax];
    const int length = std::snprintf(device, sizeof device, "%s\\%s%d", full.c_str(), "CapDevice", deviceIndex);
    // snprintf returns the length it needed, so a value of at least the buffer's size means the
    // path was cut and must not be used.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof device) {
      // The path is full by now; ReadProductString resolves it again, which leaves it unchanged as
      // long as it does not start with a backslash.
      return ReadProductString(device, valueName, defaultText, buffer, size);
    }
  }
  CopyText(buffer, size, defaultText);
  return false;
}

bool ReadProductStringN(const char* path, const char* valueName, const char* defaultText, char* buffer,
                        std::size_t size) {
  // With size 8, a seven-character text and its zero fit, while eight characters stored without a
  // zero are rejected below. With size 0 nothing is read and the copy writes nothing.
  const std::size_t capacity = std::min(size, kProductStringMax);
  std::string full, text;
  if (capacity > 0 && Resolve(path, &full)) {
    HKEY root = nullptr;
    const char* subKey = SplitRootKey(full.c_str(), &root);
    // The text and its terminating zero must fit; an unterminated value filling the buffer does not.
    if (QueryText(root, subKey, valueName, capacity, &text) && text.size() < capacity) {
      CopyText(buffer, size, text.c_str());
      return true;
    }
  }
  CopyText(buffer, size, defaultText);
  return false;
}

bool WriteProductString(const char* path, const char* valueName, const char* text) {
  return WriteString(path, valueName, text, false);
}

bool WriteProductStringCreate(const char* path, const char* valueName, const char* text) {
  return WriteString(path, valueName, text, true);
}

LONG EnumProductSubkey(const char* path, DWORD index, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return ERROR_INVALID_PARAMETER;
  buffer[0] = '\0';
  HKEY key = nullptr;
  if (LONG rc = OpenResolved(path, KEY_READ, &key); rc != 0) return rc;
  // The limit keeps the cast from wrapping: a size of exactly 2^32 would otherwise become 0.
  DWORD length = static_cast<DWORD>(std::min<std::size_t>(size, 0xFFFFFFFFu));
  const LONG rc = RegEnumKey(key, index, buffer, &length);
  RegCloseKey(key);
  // A failed call may have left part of a name behind; callers get an empty text instead.
  if (rc != 0) buffer[0] = '\0';
  return rc;
}

LONG DeleteProductValue(const char* path, const char* valueName) {
  HKEY key = nullptr;
  if (LONG rc = OpenResolved(path, KEY_ALL_ACCESS, &key); rc != 0) return rc;
  // The result is kept across the close, so the caller sees how the deletion went.
  const LONG rc = RegDeleteValue(key, valueName);
  RegCloseKey(key);
  return rc;
}

LONG DeleteProductSubkey(const char* path, const char* subkeyName) {
  HKEY key = nullptr;
  if (LONG rc = OpenResolved(path, KEY_ALL_ACCESS, &key); rc != 0) return rc;
  // subkeyName is relative to the key just opened, not to the product key.
  const LONG rc = RegDeleteKey(key, subkeyName);
  RegCloseKey(key);
  return rc;
}
