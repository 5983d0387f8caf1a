// tmConfig's command line comes from whoever starts it: split and parse anything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sourcewizard/ConfigCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> tokens;
  const int count = SplitCommandLine(line, tokens, kMaxTokens, kConfigProgramName);
  // Even an empty line gives one token, the program name, so a count of 0 is as wrong as one above
  // the limit.
  if (count < 1 || count > kMaxTokens || static_cast<std::size_t>(count) != tokens.size()) __builtin_trap();
  ConfigCommandLine command;
  // rfind with position 0 is a starts-with test: an accepted line must stay below the base key.
  if (command.Parse(line) && command.keyPath.rfind(kConfigBaseKey, 0) != 0) __builtin_trap();
  return 0;
}
