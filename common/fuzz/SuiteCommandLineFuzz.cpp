// Feeds command lines to the readers of the suite's command-line forms and checks that what the
// builders write reads back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/SuiteCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  volatile platform::HWND sink = 0;
  for (CpNumberBase base : {CpNumberBase::Hexadecimal, CpNumberBase::Detect, CpNumberBase::HexOrDecimal}) {
    sink = sink + ParseControllerWindow(line, base);
  }
  sink = sink + static_cast<platform::HWND>(ParseMediaSourceNumber(line));
  const std::vector<std::string> arguments = SplitArguments(line);
  sink = sink + static_cast<platform::HWND>(HasTrayOption(arguments));

  // Round trip: any window and media source written by the builder read back unchanged.
  if (size >= 8) {
    platform::HWND window = 0;
    int source = 0;
    for (int i = 0; i < 4; ++i) window = (window << 8) | data[i];
    for (int i = 4; i < 8; ++i) source = (source << 8) | data[i];
    source &= 0x7FFFFFFF;
    const std::string built = BuildCaptureCommandLine("/opt/tamrel/programs/tmvidcap", source, window);
    const std::vector<std::string> back = SplitArguments(std::string_view(built).substr(built.find(' ') + 1));
    if (ParseControllerWindow(back) != window || ParseMediaSourceNumber(back) != source) std::abort();
  }
  return 0;
}
