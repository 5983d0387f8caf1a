// Any text parses without fault; what parses keeps its values within their bounds, and an error
// leaves the query empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frameprograms/FrameQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FrameQuery query;
  const FrameQueryError error = ParseFrameQuery(text, query);
  if (error != FrameQueryError::kNone) {
    if (query.words != 0 || !query.file.empty()) std::abort();
    return 0;
  }
  if (query.device > kFrameQueryMaxDevice || query.video > kFrameQueryMaxVideo) std::abort();
  if (query.Has(kFrameWordDevice) != (query.device >= 0)) std::abort();
  if (query.width < 0 || query.width > kFrameQueryMaxPictSide || query.height > kFrameQueryMaxPictSide) std::abort();
  if (query.file.size() > kFrameQueryMaxPath) std::abort();
  for (const char c : query.file) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  (void)ClassifyFrameQuery(query);
  return 0;
}
