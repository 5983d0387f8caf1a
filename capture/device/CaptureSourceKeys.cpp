/*
 * Finds the source keys of a media source under HKEY_LOCAL_MACHINE and reads text values from
 * them. ForEachSourceKey collects the subkey names, keeps those that parse as a source number and
 * passes each key it can open to the callback. ReadOnlyKey closes its handle when it goes out of
 * scope, so the callback's key is valid only during the call.
 */
#include "capture/device/CaptureSourceKeys.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "common/ProductRegistry.h"

std::string MediaSourceKeyPath(int mediaSource) {
  const char* product = GetProductKey();
  if (!product || !*product) return {};
  return std::string(product) + "\\MediaSource" + std::to_string(mediaSource);
}

ReadOnlyKey::ReadOnlyKey(const std::string& path) {
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ, &m_key) !=
      platform::ERROR_SUCCESS) {
    m_key = nullptr;
  }
}

ReadOnlyKey::~ReadOnlyKey() {
  if (m_key) platform::RegCloseKey(m_key);
}

std::string ReadSourceText(platform::HKEY key, const char* name) {
  platform::DWORD type = 0;
  platform::DWORD size = 0;
  if (platform::RegQueryValue(key, name, &type, nullptr, &size) != platform::ERROR_SUCCESS) return {};
  // The size is checked before the buffer is allocated; another type, an empty value or one over
  // kSourceTextMax reads as empty text.
  if ((type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) || size == 0 || size > kSourceTextMax) return {};
  std::vector<platform::BYTE> bytes(size);
  if (platform::RegQueryValue(key, name, &type, bytes.data(), &size) != platform::ERROR_SUCCESS) return {};
  // Text ends at the first zero byte, or at the end of the data when the value was stored without
  // a terminator.
  const auto end = bytes.begin() + std::min<std::size_t>(size, bytes.size());
  return std::string(bytes.begin(), std::find(bytes.begin(), end, platform::BYTE{0}));
}

// Ignores case and whatever follows the digits: "Source12b" gives 12, "source" and "source-0" give
// 0, "source-3" gives none.
std::optional<int> SourceKeyNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "source";
  if (name.size() < kPrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kPrefix[i]) return std::nullopt;
  }
  std::size_t i = kPrefix.size();
  bool negative = false;
  if (i < name.size() && (name[i] == '-' || name[i] == '+')) negative = name[i++] == '-';
  long long value = 0;
  bool digits = false;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    digits = true;
    value = value * 10 + (name[i] - '0');
    // Checked after each digit, so value cannot overflow however long the name is.
    if (value > INT_MAX) return std::nullopt;
  }
  if (negative && digits && value > 0) return std::nullopt;
  return static_cast<int>(value);
}

std::vector<std::string> SubkeyNames(platform::HKEY key) {
  std::vector<std::string> names;
  for (platform::DWORD index = 0;; ++index) {
    char name[kSourceKeyNameMax + 1] = {};
    platform::DWORD length = sizeof name;
    const platform::LONG rc = platform::RegEnumKey(key, index, name, &length);
    // A name too long for the buffer is skipped without ending the enumeration.
    if (rc == platform::ERROR_MORE_DATA) continue;
    if (rc != platform::ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  return names;
}

bool ForEachSourceKey(int mediaSource,
                      const std::function<void(int source, const std::string& path, platform::HKEY key)>& each) {
  const std::string mediaKeyPath = MediaSourceKeyPath(mediaSource);
  if (mediaKeyPath.empty()) return false;
  std::vector<std::string> names;
  {
    // The names are copied out so that this key is closed before any callback runs.
    const ReadOnlyKey mediaKey(mediaKeyPath);
    if (!mediaKey.Get()) return false;
    names = SubkeyNames(mediaKey.Get());
  }
  for (const std::string& name : names) {
    const std::optional<int> source = SourceKeyNumber(name);
    if (!source) continue;
    const std::string path = mediaKeyPath + "\\" + name;
    const ReadOnlyKey sourceKey(path);
    if (sourceKey.Get()) each(*source, path, sourceKey.Get());
  }
  return true;
}
