#pragma once
// The Internet settings of HKEY_CURRENT_USER in the settings store: the proxy bypass list
// ("ProxyOverride", entries separated by ';') that the suite's HTTP clients honour besides the
// environment's no_proxy, and that prepkit adds the dynamic host-name service to.

#include <string>
#include <string_view>

inline constexpr char kInternetSettingsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr char kProxyOverrideValue[] = "ProxyOverride";
// The longest list read (the value's bytes, its terminating zero included).
inline constexpr std::size_t kProxyOverrideMax = 1024;

// An entry of a bypass list without the blanks (spaces, tabs) around it.
inline std::string_view TrimProxyEntry(std::string_view entry) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!entry.empty() && blank(entry.front())) entry.remove_prefix(1);
  while (!entry.empty() && blank(entry.back())) entry.remove_suffix(1);
  return entry;
}

// The stored bypass list; empty when the key or the value is missing, not a text, or longer
// than kProxyOverrideMax.
std::string ReadProxyOverride();

// The hosts of a bypass list in libcurl's no-proxy form (comma-separated): entries trimmed,
// "*.example.com" as the domain ".example.com"; "<local>" and other patterns with '*' (which
// libcurl cannot match) left out.
std::string NoProxyHostsOf(std::string_view overrideList);

// The no-proxy list of a preconfigured session: the environment's (no_proxy, else NO_PROXY)
// followed by the stored bypass list's hosts. Empty when both are.
std::string PreconfiguredNoProxy();
