// Any text parses without fault, and values that pass the check survive a rewrite: parsing the
// rewritten file gives them back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "webserverconf/HttpdConf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  HttpdConfValues values;
  ParseHttpdConfText(text, values);
  int port = kDefaultWebServerPort;
  ReadHttpdConfPortText(text, port);
  if (port < 1 || port > 65535) std::abort();
  if (!ValidateHttpdConfValues(values).empty()) return 0;
  const HttpdConfPaths paths = HttpdConfPaths::FromInstallFolder("/opt/Tamrel");
  HttpdConfValues again;
  ParseHttpdConfText(MakeRewrittenHttpdConf(values, paths, "Jan  1 2024", "00:00:00"), again);
  const std::string admin = values.adminAddress.empty() ? kDefaultServerAdmin : values.adminAddress;
  if (again.serverRoot != values.serverRoot || again.documentRoot != values.documentRoot ||
      again.port != values.port || again.adminAddress != admin || again.allowAll != values.allowAll) {
    std::abort();
  }
  return 0;
}
