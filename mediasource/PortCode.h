#pragma once
// The port code ("VidType") of a switcher input and the commands that select it.
//
// Port code bits: 0-4 the input digit, 5-7 the mode (command "5", "6", "7" for 0, 1, 2; MX-8
// family only), 8-10 the wiring ("8" for 0 or 1, "9" for 2; MX-8 family only), 11-15 the input
// kind (kInputKindDual: a dual camera whose two pictures share one input digit).

#include <string>

#include "platform/base/Win32.h"

// Switcher models: a switcher's "Model" and the model its reset answer names.
inline constexpr platform::WORD kSwitcherModelUnknown = 0;  // the first connect takes the device's
inline constexpr platform::WORD kSwitcherModelMx4 = 1;      // MX-4; answers a reset with "0"
inline constexpr platform::WORD kSwitcherModelMx8 = 2;      // MX-8, MXT-81, MXT-85; answers "1"

inline constexpr platform::WORD kInputKindDual = 2;

// The port code of one input with the two values the media-source tree keeps for it: the input
// kind (bits 11-15) and the wiring choice (MX-4: the input digit; MX-8 family: 1 to 8, two
// choices per input digit).
struct PortCodeFields {
  platform::WORD vidType = 0;
  platform::WORD kind = 0;
  platform::WORD choice = 0;
};

enum class PortCodeDirection { Encode = 0, Decode = 1 };

// Decode fills kind (always vidType >> 11) and choice from vidType; Encode computes vidType
// from kind and choice. MX-4: choice = bits 0-4, vidType = (choice & 0x1F) | kind << 11.
// MX-8 family: choice 2d-1 and 2d share input digit d (1-4); for a dual camera the odd choice
// is wiring 1 and the even one wiring 2 (both mode 1), for other kinds the odd choice is mode 1
// and the even one mode 2 (both wiring 0). A choice outside 1-8, a digit outside 1-4 or an
// unknown model gives choice 0 / vidType 0 and failure. Returns 1 on success, 0 on failure.
int ConvertPortCode(platform::WORD model, PortCodeFields& input, PortCodeDirection direction);

// The command that moves a switcher of the model from the input with previousCode (0: idle)
// to the one with newCode, in command order (it is sent last character first): the input digit
// when it changed, and always on the MX-8 family; there, also the wiring character when the
// wiring changed (none from wiring 1 to 0, which share "8"; none for wirings above 2) and the
// mode character when the mode changed (none for modes above 2). Only the first character of
// the digit's decimal form is taken. Empty when nothing has to be sent.
std::string BuildSwitchCommand(platform::WORD model, platform::WORD newCode, platform::WORD previousCode);
