/*
 * Reads the stored proxy bypass list, turns it into a comma-separated host list and joins that
 * behind the environment's list. A failed read or an unusable entry adds nothing, so callers get a
 * shorter list instead of an error.
 */
#include "common/InternetSettings.h"

#include <cstdlib>

#include "common/RegKeyEntry.h"

std::string ReadProxyOverride() {
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_CURRENT_USER, kInternetSettingsKey, platform::KEY_READ) != platform::ERROR_SUCCESS) {
    return {};
  }
  std::string buffer(kProxyOverrideMax, '\0');
  if (key.QueryStringBuffer(kProxyOverrideValue, buffer.data(), static_cast<platform::DWORD>(buffer.size()), nullptr) !=
      platform::ERROR_SUCCESS) {
    return {};
  }
  return std::string(buffer.c_str());
}

std::string NoProxyHostsOf(std::string_view list) {
  std::string hosts;
  while (!list.empty()) {
    const std::size_t end = list.find(';');
    std::string_view entry = TrimProxyEntry(list.substr(0, end));
    // Consume the entry before the checks below can skip it, or the loop would never end.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    // "*.example.com" becomes ".example.com", while a bare "*." keeps its star and is dropped
    // next.
    if (entry.size() > 2 && entry.substr(0, 2) == "*.") entry.remove_prefix(1);
    if (entry.empty() || entry.find_first_of("*<>, ") != std::string_view::npos) continue;
    if (!hosts.empty()) hosts += ',';
    hosts += entry;
  }
  return hosts;
}

std::string PreconfiguredNoProxy() {
  const char* environment = std::getenv("no_proxy");
  if (!environment || !*environment) environment = std::getenv("NO_PROXY");
  std::string list = environment ? environment : "";
  const std::string stored = NoProxyHostsOf(ReadProxyOverride());
  if (!list.empty() && !stored.empty()) list += ',';
  return list + stored;
}
