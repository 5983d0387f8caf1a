// Any command line parses without fault; an edit or run form always names a non-zero id, and
// only a run form carries a mask other than all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "response/RespCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const RespCommand command = ParseRespCommandLine(line);
  if (command.mode != RespMode::Exit && command.profileId == 0) std::abort();
  if (command.mode != RespMode::Run && command.mask != kActionAll) std::abort();
  if (command.mask == 0) std::abort();
  std::size_t used = 0;
  ParseLong(line, used);
  if (used > size) std::abort();
  return 0;
}
