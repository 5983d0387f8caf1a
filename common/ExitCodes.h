#pragma once
// The exit codes the suite's programs hand to their callers. A Linux exit status holds 0..255
// only, and tmConfig's codes (0x1001 ... 0x7001, -1) and prepkit's (up to 1024) do not fit, so
// both sides go through this one table: the program exits with Encode(code) and its caller
// reads Decode(status). Every listed code has its own status, distinct across both programs and
// clear of 126..159 (shells' "cannot run" and 128 + signal).

#include <cstdint>
#include <span>

namespace ExitCodes {

enum class Program { tmConfig, prepkit };

struct Entry {
  std::int32_t code;    // the code as the program's logic has it
  std::uint8_t status;  // the exit status that carries it
};

// Statuses for codes the table does not list and that do not fit unchanged.
inline constexpr std::uint8_t kUnlistedStatus = 254;

// The listed codes of `program`.
std::span<const Entry> Listed(Program program);

// The exit status for `code`: its listed status; an unlisted code in 0..255 that no listed code
// uses passes unchanged; any other gives kUnlistedStatus.
std::uint8_t Encode(Program program, std::int32_t code);

// The code behind an exit status of `program`: the listed code of that status, else the status
// itself. A caller first checks that the child exited rather than died of a signal.
std::int32_t Decode(Program program, std::uint32_t status);

}  // namespace ExitCodes
