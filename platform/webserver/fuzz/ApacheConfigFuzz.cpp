// Any configuration text translates without fault, and every word written back through
// QuoteConfWord reads back as the same single word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/webserver/ApacheConfLine.h"
#include "platform/webserver/ApacheConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::ApacheProfile profile;
  profile.moduleFiles = {"mod_mime.so", "mod_cgi.so"};
  profile.runtimeDir = "/run/tws";
  profile.defaultServerRoot = "/srv";
  profile.defaultPidFile = "/run/tws/tws.pid";
  const platform::ApacheTranslation t = platform::TranslateHttpdConf(text, profile);
  if (t.text.empty()) std::abort();
  for (const auto& line : platform::SplitConfLines(text)) {
    for (const auto& word : platform::SplitConfWords(line)) {
      const auto back = platform::SplitConfWords(platform::QuoteConfWord(word));
      if (back.size() != 1 || back[0] != word) std::abort();
    }
  }
  return 0;
}
