/*
 * Resolves names below the product key to a root and subkey and reads values with a fallback. A
 * caller of OpenProductSubkey owns the key through the entry it passes in.
 */
#include "publishing/ProductValues.h"

#include <algorithm>

#include "common/ProductRegistry.h"

using namespace platform;

bool OpenProductSubkey(const char* relative, bool create, CRegKeyEntry& entry) {
  char path[kProductStringMax];
  if (!ResolveRegistryPath(relative, path, sizeof path)) return false;
  HKEY root = nullptr;
  const char* subkey = SplitRootKey(path, &root);
  const REGSAM access = create ? KEY_READ | KEY_WRITE : KEY_READ;
  const LONG rc = create ? entry.Create(root, subkey, REG_OPTION_NON_VOLATILE, access) : entry.Open(root, subkey, access);
  return rc == ERROR_SUCCESS;
}

DWORD ReadProductDword(const char* relative, const char* name, DWORD defaultValue) {
  CRegKeyEntry key;
  if (!OpenProductSubkey(relative, false, key)) return defaultValue;
  // Preset so that the default stands even if the query leaves value untouched.
  DWORD value = defaultValue;
  key.QueryDword(name, &value, defaultValue);
  return value;
}

std::string ReadProductText(const char* relative, const char* name, const char* defaultText, std::size_t maxLength) {
  char buffer[kProductStringMax];
  // One character more for the terminating null, limited to the buffer: a maxLength of 767 asks
  // for 768 bytes.
  const std::size_t size = std::min(maxLength + 1, sizeof buffer);
  ReadProductString(relative, name, defaultText, buffer, size);
  return buffer;
}
