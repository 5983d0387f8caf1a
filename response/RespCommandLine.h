#pragma once
// The response program's command line (the text after the program's path), one of
//   "/run <id> <mask>"   run the actions of profile id in mask (0 means all, -1)
//   "/new <id>"          edit profile id, just created; deleted again unless confirmed with OK
//   "<id>"               edit profile id
// The prefixes are tested at the very start and are case-sensitive; the numbers are read as
// strtol reads base-10 numbers on a 32-bit system (leading white space, an optional sign,
// clamped to the 32-bit range), the mask from where the id ended. An empty line or an id of 0
// ends the program at once.

#include <cstdint>
#include <string_view>

#include "response/ResponseActionMask.h"

enum class RespMode { Exit, Run, New, Edit };

struct RespCommand {
  RespMode mode = RespMode::Exit;
  std::int32_t profileId = 0;
  ResponseActionMask mask = kActionAll;
};

RespCommand ParseRespCommandLine(std::string_view line);

// The base-10 number at the start of `text` with strtol's rules and 32-bit clamping; `used`
// gets the characters it took (0 when there is no number, which reads as 0).
std::int32_t ParseLong(std::string_view text, std::size_t& used);
