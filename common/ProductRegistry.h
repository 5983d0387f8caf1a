#pragma once
// The product registry root: HKEY_LOCAL_MACHINE "Software\Quorvex, Inc.\Tamrel" plus the
// instance subkey of this installation, found by comparing the program's folder with each
// instance's "Installed Dir" or "Debug Dir". Reads and writes of single string values by path.
//
// Paths given to these functions:
//   NULL                      the product key itself
//   "" or "\Sub\Key"          relative to the product key
//   "HKEY_<ROOT>\Sub\Key"     absolute, under the named predefined root
//   anything else             a subkey path under HKEY_LOCAL_MACHINE, unchanged
// A relative path builds the product key on first use (folder levels 1: the programs live in
// the "programs" folder one level below the installation folder).
//
// Sizes are capacities of the caller's buffer including the terminating zero; every text
// written into a caller's buffer is terminated (when size > 0). The caches are process-wide and
// guarded; programs build the product key on their main thread at start-up.

#include <cstddef>

#include "platform/registry/Registry.h"

// The base of every instance key, relative to HKEY_LOCAL_MACHINE.
inline constexpr const char kProductBaseKey[] = "Software\\Quorvex, Inc.\\Tamrel";
// Longest text the value functions work with (a stored value plus its terminating zero).
inline constexpr std::size_t kProductStringMax = 768;

// Finds the instance subkey whose "Installed Dir" or "Debug Dir" names the program's folder,
// `levels` folders above the program's own (0: the program's folder). Folders compare exactly
// after resolving symbolic links (realpath). Only subkeys whose name begins with a digit are
// instances. True with the name in buffer when found; when none matches, a default beginning
// with a digit is taken (true). False (buffer empty, or holding such a default when the search
// itself failed) otherwise. A successful result is cached per levels count for the process.
bool FindInstanceKey(char* buffer, std::size_t size, int levels, const char* defaultName);

// Sets the product key text (relative to HKEY_LOCAL_MACHINE). NULL or "" clears it and gives
// false; a text of 768 characters or more is refused (false, unchanged).
bool SetProductKey(const char* text);

// Finds the instance (no default) and sets "Software\Quorvex, Inc.\Tamrel\<instance>". False,
// with the product key unchanged, when no instance is found.
bool InitProductKey(int levels);

// The product key, or NULL while none is built. The pointer stays valid until the next
// SetProductKey or InitProductKey.
const char* GetProductKey();

// Writes the full path of `path` (see above) into buffer. False, with buffer empty, when the
// result does not fit or a relative path finds no product key.
bool ResolveRegistryPath(const char* path, char* buffer, std::size_t size);

// Splits a full path into its predefined root and the subkey part, which points into `path`
// (NULL for a NULL path, "" when the path is the root's name alone). A path that names no
// predefined root ("HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", ... followed by '\' or the end)
// is a subkey path under HKEY_LOCAL_MACHINE.
const char* SplitRootKey(const char* path, platform::HKEY* root);

// Reads a string value (REG_SZ or REG_EXPAND_SZ, at most 768 bytes) into buffer, cut to
// size - 1 characters. True when read; otherwise the default (may be NULL: empty) is copied,
// cut the same way, and the result is false. Values of other types read as missing.
bool ReadProductString(const char* path, const char* valueName, const char* defaultText, char* buffer,
                       std::size_t size);

// ReadProductString on "<resolved path>\CapDevice<deviceIndex>".
bool ReadCapDeviceString(const char* path, int deviceIndex, const char* valueName, const char* defaultText,
                         char* buffer, std::size_t size);

// Like ReadProductString, but a value that does not fit in the buffer (size limited to 768)
// reads as missing instead of being cut.
bool ReadProductStringN(const char* path, const char* valueName, const char* defaultText, char* buffer,
                        std::size_t size);

// Writes text as REG_SZ (with its terminating zero) into the existing key, opened for full
// access. False for a NULL text, a key that does not exist or cannot be opened, or a failed
// write. Never creates a key.
bool WriteProductString(const char* path, const char* valueName, const char* text);

// Like WriteProductString, but creates the key when it cannot be opened. A text of 768
// characters or more is refused (false) rather than cut.
bool WriteProductStringCreate(const char* path, const char* valueName, const char* text);

// The name of the index-th subkey in buffer (emptied first). 0 when read; ERROR_NO_MORE_ITEMS
// past the end; ERROR_MORE_DATA when it does not fit; the open error (ERROR_FILE_NOT_FOUND for
// a path that does not resolve) when the key cannot be opened.
platform::LONG EnumProductSubkey(const char* path, platform::DWORD index, char* buffer, std::size_t size);

// Deletes one value (key opened for full access). The Win32 result, including the open error.
platform::LONG DeleteProductValue(const char* path, const char* valueName);

// Deletes one subkey that has no subkeys of its own (ERROR_ACCESS_DENIED when it has). The Win32
// result, including the open error.
platform::LONG DeleteProductSubkey(const char* path, const char* subkeyName);
