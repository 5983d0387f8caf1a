#include "common/ExitCodes.h"

#include <array>

namespace ExitCodes {
namespace {

// tmConfig: -1 keeps the status exit(-1) has always given; the 0x1nnn codes keep their low
// digit in 0x1n; Diagnostic's 0x7001 becomes 0x71.
constexpr std::array<Entry, 6> kConfigCodes{{
    {-1, 255},
    {0x1001, 0x11},
    {0x1002, 0x12},
    {0x1004, 0x14},
    {0x1006, 0x16},
    {0x7001, 0x71},
}};

// prepkit: the device bits plus 100 fit as they are; only "cancelled" (1024) moves.
constexpr std::array<Entry, 9> kPreCheckCodes{{
    {0, 0},
    {1, 1},
    {2, 2},
    {3, 3},
    {100, 100},
    {101, 101},
    {102, 102},
    {103, 103},
    {1024, 64},
}};

}  // namespace

std::span<const Entry> Listed(Program program) {
  return program == Program::tmConfig ? std::span<const Entry>(kConfigCodes) : std::span<const Entry>(kPreCheckCodes);
}

std::uint8_t Encode(Program program, std::int32_t code) {
  const auto entries = Listed(program);
  for (const Entry& e : entries) {
    if (e.code == code) return e.status;
  }
  if (code < 0 || code > 255) return kUnlistedStatus;
  for (const Entry& e : entries) {
    if (e.status == code) return kUnlistedStatus;
  }
  return static_cast<std::uint8_t>(code);
}

std::int32_t Decode(Program program, std::uint32_t status) {
  for (const Entry& e : Listed(program)) {
    if (e.status == status) return e.code;
  }
  return static_cast<std::int32_t>(status);
}

}  // namespace ExitCodes
