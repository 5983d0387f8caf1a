// Registry files are outside input: parsing never crashes, and what parses formats back into a
// file that parses to the same keys and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/tools/RegFile.h"

// Returns 0 for bytes that do not decode or parse, and aborts when text the formatters wrote does
// not read back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  if (!platform::DecodeRegFileText(std::string_view(reinterpret_cast<const char*>(data), size), &text)) return 0;
  std::vector<platform::RegFileKey> keys;
  platform::RegFileParser parser;
  if (!parser.Parse(text, &keys)) return 0;
  std::string again(platform::kRegFileHeader);
  again += "\n";
  for (const auto& key : keys) {
    // The "-" goes inside the brackets, so a deleted key path is written as [-path].
    again += "\n" + platform::FormatRegSection((key.remove ? "-" : "") + key.path) + "\n";
    for (const auto& value : key.values) {
      // FormatRegValue has no form for a deletion, so these are left out here and passed over in
      // the comparison below.
      if (value.remove) continue;
      again += platform::FormatRegValue(value.name, value.type, value.data) + "\n";
    }
  }
  std::vector<platform::RegFileKey> reparsed;
  // The same parser reads again, so its second run must start afresh.
  if (!parser.Parse(again, &reparsed)) std::abort();
  if (reparsed.size() != keys.size()) std::abort();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::size_t kept = 0;
    for (const auto& value : keys[i].values) {
      if (value.remove) continue;
      // `kept` counts the written values; at() throws if the second parse returned fewer.
      const auto& other = reparsed[i].values.at(kept++);
      if (other.name != value.name || other.type != value.type || other.data != value.data) std::abort();
    }
    if (kept != reparsed[i].values.size() || reparsed[i].path != keys[i].path) std::abort();
  }
  return 0;
}
