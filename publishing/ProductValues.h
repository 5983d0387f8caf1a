#pragma once
// Reads and opens of values below the product root (ProductRegistry.h) that the page, clip and
// wireless code share: keys named relative to the product key, DWORD and text values with their
// defaults.

#include <string>

#include "common/RegKeyEntry.h"
#include "platform/base/Win32.h"

// Opens the product key's subkey `relative` ("\Manager", a node's registry path, ...) for
// reading, or with create for reading and writing, creating it when needed. False when the path
// does not resolve or the key cannot be opened.
bool OpenProductSubkey(const char* relative, bool create, CRegKeyEntry& entry);

// The REG_DWORD `name` of the key `relative`; `defaultValue` when the key or value is missing or
// not a 4-byte DWORD.
platform::DWORD ReadProductDword(const char* relative, const char* name, platform::DWORD defaultValue);

// The REG_SZ `name` of the key `relative`, cut to at most `maxLength` characters;
// `defaultText` when it cannot be read.
std::string ReadProductText(const char* relative, const char* name, const char* defaultText,
                            std::size_t maxLength = 767);
