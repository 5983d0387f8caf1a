// Any line splits without fault, and what it splits into quotes back to the same vector.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/process/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto argv = platform::SplitCommandLine(line);
  if (argv.empty()) std::abort();
  if (argv[0].find('"') != std::string::npos) return 0;  // argv[0] cannot hold a quote
  if (platform::SplitCommandLine(platform::BuildCommandLine(argv)) != argv) std::abort();
  return 0;
}
