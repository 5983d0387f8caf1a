/*
 * Turns a list of equal device names into distinct display names, and splits such a name back into
 * text and occurrence.
 */
#include "mediasource/VideoDeviceList.h"

std::vector<std::string> NumberDuplicateNames(std::vector<std::string> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string original = names[i];
    int next = 2;
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      // For three entries "Cam" the later two become "Cam(2)" and "Cam(3)", then the first
      // "Cam(1)".
      if (names[j] == original) names[j] = original + "(" + std::to_string(next++) + ")";
    }
    if (next > 2) names[i] = original + "(1)";
  }
  return names;
}

NumberedDeviceName SplitNumberedName(std::string_view displayName) {
  const std::size_t open = displayName.rfind('(');
  if (open == std::string_view::npos || displayName.size() < open + 3 || displayName.back() != ')') {
    return {std::string(displayName), 1};
  }
  const std::string_view digits = displayName.substr(open + 1, displayName.size() - open - 2);
  int occurrence = 0;
  for (const char c : digits) {
    // Checking the limit before multiplying keeps a long run of digits from overflowing int.
    if (c < '0' || c > '9' || occurrence > 100000) return {std::string(displayName), 1};
    occurrence = occurrence * 10 + (c - '0');
  }
  if (occurrence < 1) return {std::string(displayName), 1};
  return {std::string(displayName.substr(0, open)), occurrence};
}
