#include "response/ProgramAction.h"

#include <cstdio>

#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"

using namespace platform;

std::string ProgramCommandLine(const ProgramSettings& settings) { return settings.path + " " + settings.parameters; }

std::vector<std::string> ProgramArguments(const ProgramSettings& settings) {
  // SplitCommandLine takes its first word as the program; a placeholder stands there so that
  // the parameters alone are split by the argument rules.
  std::vector<std::string> argv = SplitCommandLine("x " + settings.parameters);
  argv[0] = settings.path;
  return argv;
}

LONG StartProgram(const ProgramSettings& settings) {
  if (settings.path.empty()) return ERROR_FILE_NOT_FOUND;
  StartOptions options;
  options.search = settings.path.find('/') == std::string::npos ? PathSearch::Yes : PathSearch::No;
  Process process;
  // The handle is closed at once; the child runs on and is still reaped when it ends.
  return process.Start(ProgramArguments(settings), options);
}

std::string SystemErrorText(LONG code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_BAD_EXE_FORMAT: return "The file is not a program that this system can run.";
    case ERROR_DIRECTORY: return "The directory name is invalid.";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Error %d.", static_cast<int>(code));
      return text;
    }
  }
}
