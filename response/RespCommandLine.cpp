/*
 * Reads the command line from left to right: an optional prefix, the id, then the mask from the
 * place where the id ended. The command starts as Exit and gets its mode only once a nonzero id is
 * found.
 */
#include "response/RespCommandLine.h"

#include <cctype>
#include <limits>

std::int32_t ParseLong(std::string_view text, std::size_t& used) {
  used = 0;
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits = i;
  long long value = 0;
  bool clamped = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!clamped) {
      value = value * 10 + (text[i] - '0');
      // Digits after the clamp are still consumed, so the mask does not start inside an oversized
      // id. The limit is one above the maximum so that "-2147483648" is held exactly before the
      // sign is applied.
      if (value > std::numeric_limits<std::int32_t>::max() + 1LL) clamped = true;
    }
  }
  if (i == digits) return 0;  // no digits: nothing is taken
  used = i;
  if (negative) {
    value = -value;
    if (clamped || value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  } else if (clamped || value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

RespCommand ParseRespCommandLine(std::string_view line) {
  RespCommand command;
  if (line.empty()) return command;
  RespMode mode = RespMode::Edit;
  if (line.substr(0, 4) == "/run") {
    mode = RespMode::Run;
    line.remove_prefix(4);
  } else if (line.substr(0, 4) == "/new") {
    mode = RespMode::New;
    line.remove_prefix(4);
  }
  std::size_t used = 0;
  const std::int32_t id = ParseLong(line, used);
  if (id == 0) return command;
  command.mode = mode;
  command.profileId = id;
  std::size_t maskUsed = 0;
  const std::int32_t mask = ParseLong(line.substr(used), maskUsed);
  // For "/run 7 4" the id takes " 7" and the mask reads " 4" as 4; a missing or zero mask keeps
  // kActionAll.
  if (mode == RespMode::Run && mask != 0) command.mask = mask;
  return command;
}
