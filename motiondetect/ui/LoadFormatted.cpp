/*
 * Fills a table string's single %s, in a buffer sized from both lengths so that nothing is cut.
 */
#include "motiondetect/ui/LoadFormatted.h"

#include <cstdio>
#include <vector>

#include "platform/ui/StringTable.h"

std::string LoadFormatted(platform::UINT id, const std::string& text) {
  const std::string format = platform::LoadString(id);
  std::vector<char> buffer(format.size() + text.size() + 16);
  std::snprintf(buffer.data(), buffer.size(), format.c_str(), text.c_str());
  return buffer.data();
}
