/*
 * Looks up and adds hosts in a proxy bypass list. Both sides are trimmed, then whole entries are
 * compared. Adding runs the validity check and the lookup first, so a second add of the same host
 * returns the list unchanged.
 */
#include "installprep/ProxyBypass.h"

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool ProxyListHasEntry(std::string_view list, std::string_view host) {
  host = TrimProxyEntry(host);
  if (host.empty()) return false;
  while (true) {
    // Without a further ';' end is npos: substr then takes the whole rest, and the loop stops
    // after comparing it.
    const std::size_t end = list.find(';');
    if (EqualNoCase(TrimProxyEntry(list.substr(0, end)), host)) return true;
    if (end == std::string_view::npos) return false;
    list.remove_prefix(end + 1);
  }
}

bool IsProxyBypassHost(std::string_view host) {
  host = TrimProxyEntry(host);
  if (host.empty()) return false;
  for (const char c : host) {
    // The cast keeps bytes from 0x80 up, negative where char is signed, from passing for control
    // characters.
    if (c == ';' || c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string AddProxyBypassHost(std::string_view list, std::string_view host) {
  host = TrimProxyEntry(host);
  if (!IsProxyBypassHost(host) || ProxyListHasEntry(list, host)) return std::string(list);
  std::string result(host);
  result += ';';
  result += list;
  return result;
}
