#include "installprep/ProxyBypass.h"

namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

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
  host = Trim(host);
  if (host.empty()) return false;
  while (true) {
    const std::size_t end = list.find(';');
    if (EqualNoCase(Trim(list.substr(0, end)), host)) return true;
    if (end == std::string_view::npos) return false;
    list.remove_prefix(end + 1);
  }
}

bool IsProxyBypassHost(std::string_view host) {
  host = Trim(host);
  if (host.empty()) return false;
  for (const char c : host) {
    if (c == ';' || c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string AddProxyBypassHost(std::string_view list, std::string_view host) {
  host = Trim(host);
  if (!IsProxyBypassHost(host) || ProxyListHasEntry(list, host)) return std::string(list);
  std::string result(host);
  result += ';';
  result += list;
  return result;
}
