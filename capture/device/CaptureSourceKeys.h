#pragma once
// The registry keys a device kind's SetUp reads: the media source's key under the product key,
// and the "source<n>" subkeys that name its sources.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

// "<product key>\MediaSource<n>" (relative to HKEY_LOCAL_MACHINE); empty while the product key
// is not known.
std::string MediaSourceKeyPath(int mediaSource);

// The source number of a subkey of a media source: the name begins with "source" in any case,
// followed by an optional sign and decimal digits (the leading ones count; none reads as 0).
// None for another name, a negative number, or one that does not fit an int.
std::optional<int> SourceKeyNumber(std::string_view subkeyName);

// A key under HKEY_LOCAL_MACHINE opened for reading and closed when this goes; Get() is null when
// the key could not be opened.
class ReadOnlyKey {
 public:
  explicit ReadOnlyKey(const std::string& path);
  ~ReadOnlyKey();
  ReadOnlyKey(const ReadOnlyKey&) = delete;
  ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;
  platform::HKEY Get() const { return m_key; }

 private:
  platform::HKEY m_key = nullptr;
};

// Longest text value the devices read from their keys; a longer one reads as absent.
inline constexpr platform::DWORD kSourceTextMax = 4096;

// A text value (REG_SZ or REG_EXPAND_SZ) up to its first zero; empty when missing, of another
// type or longer than kSourceTextMax bytes.
std::string ReadSourceText(platform::HKEY key, const char* name);

// Longest subkey name the set-ups enumerate.
inline constexpr std::size_t kSourceKeyNameMax = 260;

// The names of the subkeys of an open key, read before any is opened (the devices' constructors
// use the store too); names longer than kSourceKeyNameMax are skipped.
std::vector<std::string> SubkeyNames(platform::HKEY key);

// Calls `each` with the source number, key path and open key of every "source<n>" subkey of the
// media source that opens, in the order the store lists them (the names are read first, so
// `each` may use the store). False when the media source's key cannot be opened.
bool ForEachSourceKey(int mediaSource,
                      const std::function<void(int source, const std::string& path, platform::HKEY key)>& each);
