#include "platform/inet/InetUrl.h"

#include <cctype>

#include "platform/base/PercentEncoding.h"

namespace platform {
namespace {

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsIpv6Text(std::string_view text) {
  // The colon is required so that a name such as "cafe", made of hex digits only, is judged as a
  // host name.
  if (text.find(':') == std::string_view::npos) return false;
  for (unsigned char c : text) {
    if (!std::isxdigit(c) && c != ':' && c != '.') return false;
  }
  return true;
}

}  // namespace

bool IsValidHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == '[') {
    // More than two characters, so that "[]" fails.
    return host.size() > 2 && host.back() == ']' && IsIpv6Text(host.substr(1, host.size() - 2));
  }
  if (IsIpv6Text(host)) return true;
  if (host.front() == '-' || host.front() == '.') return false;
  for (unsigned char c : host) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

std::string UrlHost(std::string_view host) {
  // A host already in brackets is left alone.
  if (!host.empty() && host.front() != '[' && host.find(':') != std::string_view::npos) {
    return "[" + std::string(host) + "]";
  }
  return std::string(host);
}

std::string PercentEncode(std::string_view text) { return PercentEncodeExcept(text, IsUnreserved); }

std::string MakeHttpUrl(std::string_view host, int port, std::string_view object) {
  if (!IsValidHost(host) || port < 0 || port > 65535) return {};
  std::string url = "http://" + UrlHost(host);
  if (port != 0) url += ":" + std::to_string(port);
  if (object.empty() || object.front() != '/') url += '/';
  for (unsigned char c : object) {
    // '%' is not in the list, so an object that is already escaped is not escaped twice.
    const bool unsafe = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' ||
                        c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
    if (unsafe) {
      AppendPercentEscape(url, c);
    } else {
      url += static_cast<char>(c);
    }
  }
  return url;
}

}  // namespace platform
