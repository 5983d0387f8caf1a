// The proxy bypass list is read from the settings store, where anything may stand.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "installprep/ProxyBypass.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('\n');
  const std::string_view host = split == std::string_view::npos ? std::string_view("dns.example.net") : text.substr(0, split);
  const std::string_view list = split == std::string_view::npos ? text : text.substr(split + 1);
  const std::string once = AddProxyBypassHost(list, host);
  // Adding twice changes nothing more.
  if (AddProxyBypassHost(once, host) != once) __builtin_trap();
  return 0;
}
