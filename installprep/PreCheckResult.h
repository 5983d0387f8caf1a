#pragma once
// PreCheckResult: what prepkit tells the installer in its exit code, and the closing question
// that a result asks.
//   bit 0 (1)   a video capture device was found
//   bit 1 (2)   an audio mixer was found
//   +100        the user answered Yes to installing the media stack (DirectX 8)
//   1024        the user cancelled
// The process exit status carries it through ExitCodes (Program::prepkit); the code itself is
// also printed on stdout.

#include "platform/base/Win32.h"

inline constexpr int kPreCheckVideoFound = 1;
inline constexpr int kPreCheckAudioFound = 2;
inline constexpr int kPreCheckInstallDirectX = 100;
inline constexpr int kPreCheckCancelled = 1024;

// The string of the closing Yes/No question for a result: 109 (neither device), 110 (video
// without audio), 111 (audio without video); 0 when both were found and nothing is asked.
platform::UINT ClosingQuestion(int result);
