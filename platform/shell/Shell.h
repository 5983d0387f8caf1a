#pragma once
// Opening a URL or a file in the desktop's browser. The opener program (xdg-open) is started
// from an argv vector, never through a shell, with the target as its one argument, and left
// to run on its own: the caller does not wait for the browser.

#include <string>
#include <string_view>

namespace platform {

// Environment variable naming the opener program by absolute path; when it is unset or empty
// the opener is "/usr/bin/xdg-open". Tests point it at a stub.
inline constexpr char kShellOpenerVariable[] = "TAMREL_OPENER";

// The opener program in force (read from the environment at each call).
std::string ShellOpenerPath();

// True for what may be opened: an "http://", "https://", "file://" or "mailto:" URL, or an
// absolute path; without control characters. A target never begins with '-', so the opener
// cannot take it for an option.
bool IsOpenableTarget(std::string_view target);

// Starts `program` (an absolute path) with the single argument `target` and returns without
// waiting for it; the program is not our child afterwards, so nothing has to reap it.
// Returns 0 once the program runs, EINVAL for a target IsOpenableTarget refuses or a program
// that is not an absolute path, or the errno of the failed start (ENOENT, EACCES, ...).
// Any thread.
int OpenWith(const std::string& program, std::string_view target);

// OpenWith(ShellOpenerPath(), target).
int OpenInBrowser(std::string_view target);

}  // namespace platform
