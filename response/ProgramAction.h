#pragma once
// The program action: a program started with its parameters, not waited for, and the page's
// Test. The program is started from an argument vector, never through a shell: the path is the
// program (one argument, blanks and all), the parameters are split by the Windows rules.

#include <string>
#include <vector>

#include "platform/base/Win32.h"
#include "response/ResponseProfile.h"

// "<path> <parameters>": the command line as the profile describes it (one blank between).
std::string ProgramCommandLine(const ProgramSettings& settings);

// The argument vector the program is started with.
std::vector<std::string> ProgramArguments(const ProgramSettings& settings);

// Starts the program in the caller's folder and environment with no inherited descriptors;
// does not wait. ERROR_SUCCESS or the Win32 code of the failure (ERROR_FILE_NOT_FOUND for an
// empty path). A bare name without '/' is looked up in PATH. Any thread.
platform::LONG StartProgram(const ProgramSettings& settings);

// The system's text for a code StartProgram returns ("The system cannot find the file
// specified.").
std::string SystemErrorText(platform::LONG code);
