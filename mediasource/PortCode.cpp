/*
 * Translates between a switcher input's packed port code and its kind and choice, and derives the
 * characters that switch from one code to another. Digit, mode and wiring are cut from the code by
 * the same small helpers in both jobs. The model decides which bits count: the MX-4 uses only the
 * digit, the MX-8 family also mode and wiring.
 */
#include "mediasource/PortCode.h"

using platform::WORD;

namespace {

constexpr WORD kDigitMask = 0x1F;
constexpr WORD Digit(WORD code) { return code & kDigitMask; }
constexpr WORD Mode(WORD code) { return (code >> 5) & 7; }
constexpr WORD Wiring(WORD code) { return (code >> 8) & 7; }

}  // namespace

int ConvertPortCode(WORD model, PortCodeFields& input, PortCodeDirection direction) {
  if (direction == PortCodeDirection::Decode) {
    input.kind = input.vidType >> 11;
    input.choice = 0;
    if (model == kSwitcherModelMx4) {
      input.choice = Digit(input.vidType);
      return 1;
    }
    if (model != kSwitcherModelMx8) return 0;
    const WORD digit = Digit(input.vidType);
    if (digit < 1 || digit > 4) return 0;
    // Any value other than 1 counts as the even choice. Code 0x23 has digit 3 and mode 1, giving 2
    // * 3 - 1 = 5; 0x43 has mode 2 and gives 6.
    const bool odd = input.kind == kInputKindDual ? Wiring(input.vidType) == 1 : Mode(input.vidType) == 1;
    input.choice = static_cast<WORD>(odd ? 2 * digit - 1 : 2 * digit);
    return 1;
  }

  const WORD kindBits = static_cast<WORD>(input.kind << 11);
  input.vidType = 0;
  if (model == kSwitcherModelMx4) {
    input.vidType = static_cast<WORD>((input.choice & kDigitMask) | kindBits);
    return 1;
  }
  if (model != kSwitcherModelMx8 || input.choice < 1 || input.choice > 8) return 0;
  // Choices 5 and 6 both give digit 3. For a dual camera choice 6 becomes 0x223, and with its kind
  // 2 in the upper bits 0x1223.
  const WORD digit = static_cast<WORD>((input.choice + 1) / 2);
  const bool odd = (input.choice & 1) != 0;
  WORD code = 0;
  if (input.kind == kInputKindDual) {
    code = static_cast<WORD>((odd ? 0x100 : 0x200) | 0x020 | digit);  // wiring 1 or 2, mode 1
  } else {
    code = static_cast<WORD>((odd ? 0x020 : 0x040) | digit);          // wiring 0, mode 1 or 2
  }
  input.vidType = static_cast<WORD>(code | kindBits);
  return 1;
}

// On an MX-8, going from 0x23 to 0x44 gives "47": digit 4, then mode 2 as '7'. Going from 0x223 to
// 0x123 gives "38", since the digit is sent even when it is unchanged.
std::string BuildSwitchCommand(WORD model, WORD newCode, WORD previousCode) {
  std::string command;
  const bool mx8 = model == kSwitcherModelMx8;
  if (Digit(newCode) != Digit(previousCode) || mx8) {
    command += std::to_string(Digit(newCode)).front();
  }
  if (!mx8) return command;

  const WORD wiring = Wiring(newCode);
  const WORD previousWiring = Wiring(previousCode);
  if (wiring != previousWiring && !(wiring == 0 && previousWiring == 1)) {
    if (wiring <= 1) {
      command += '8';
    } else if (wiring == 2) {
      command += '9';
    }
  }
  const WORD mode = Mode(newCode);
  if (mode != Mode(previousCode) && mode <= 2) command += static_cast<char>('5' + mode);
  return command;
}
