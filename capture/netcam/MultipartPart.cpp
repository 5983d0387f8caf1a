#include "capture/netcam/MultipartPart.h"

#include <algorithm>

namespace {

bool StartsJpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

}  // namespace

std::string_view MultipartBoundaryKey(std::string_view separator) {
  std::size_t from = 0;
  while (from < separator.size()) {
    const std::size_t end = std::min(separator.find_first_of("\r\n", from), separator.size());
    if (end > from) return separator.substr(from, end - from);
    from = end + 1;
  }
  return separator;
}

std::span<const std::uint8_t> MultipartPartPicture(std::span<const std::uint8_t> part) {
  if (StartsJpeg(part)) return part;
  const std::size_t limit = std::min(part.size(), kMaxPartHeaderBytes);
  // The first line is what is left of the boundary key's line; it is never the blank line.
  bool firstLine = true;
  std::size_t at = 0;
  while (at < limit) {
    const auto newline = std::find(part.begin() + static_cast<std::ptrdiff_t>(at),
                                   part.begin() + static_cast<std::ptrdiff_t>(limit), std::uint8_t{'\n'});
    if (newline == part.begin() + static_cast<std::ptrdiff_t>(limit)) break;
    const std::size_t end = static_cast<std::size_t>(newline - part.begin());
    const bool blank = end == at || (end == at + 1 && part[at] == '\r');
    at = end + 1;
    const std::span<const std::uint8_t> rest = part.subspan(at);
    if (blank && !firstLine) return StartsJpeg(rest) ? rest : std::span<const std::uint8_t>{};
    // A camera that sends no blank line puts the JPEG straight after its headers.
    if (StartsJpeg(rest)) return rest;
    firstLine = false;
  }
  return {};
}
