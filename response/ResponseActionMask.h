#pragma once
// ResponseActionMask: which actions of a response profile a request means. The same bits are
// used on the "/run" command line, in WM_RESP_STARTPROFILE and in the profile's "_Response Mask".

#include <cstdint>

using ResponseActionMask = std::int32_t;

inline constexpr ResponseActionMask kActionSound = 1;
inline constexpr ResponseActionMask kActionEmail = 2;
inline constexpr ResponseActionMask kActionFtp = 4;
inline constexpr ResponseActionMask kActionProgram = 8;
inline constexpr ResponseActionMask kActionAll = -1;

// The four actions, in the order of the dialog's sheet.
enum class ResponseAction { Sound = 0, Email = 1, Ftp = 2, Program = 3 };
inline constexpr ResponseAction kAllActions[] = {ResponseAction::Sound, ResponseAction::Email, ResponseAction::Ftp,
                                                 ResponseAction::Program};

inline constexpr ResponseActionMask ActionBit(ResponseAction action) {
  return ResponseActionMask{1} << static_cast<int>(action);
}
