// Fuzzes the dynamic DNS reply reader over arbitrary reply lines, as both requests read them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "publishing/DynDnsReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (line.size() > kDynDnsReplyLineMax) line = line.substr(0, kDynDnsReplyLineMax);
  for (const DynDnsRequest request : {DynDnsRequest::Update, DynDnsRequest::Background}) {
    const DynDnsReply reply = ParseDynDnsReply(line, request);
    // An address is only ever handed out with a success, and it always fits the client's field.
    if (!reply.address.empty() && (reply.result != kDynDnsOk || reply.address.size() > kDynDnsAddressMax)) std::abort();
    if (reply.message.size() > line.size()) std::abort();
  }
  return 0;
}
