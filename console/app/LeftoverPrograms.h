#pragma once
// The programs a console starts carry its mark in their environment, and pass it on to the
// programs they start in turn: "TAMREL_CONSOLE=<process id>.<start time>". A console that is
// killed cannot end them; the next console of the installation ends what a dead console left
// before it starts programs of its own, so that none of them holds a device, a port or a single
// instance that the new ones need. Programs started by hand carry no mark and are adopted.
//
// EndLeftPrograms and MarkConsoleEnvironment belong to the start of the console, on its main
// thread, before it starts any child.

#include <string>

#include "platform/base/Win32.h"

inline constexpr char kConsoleMarkVariable[] = "TAMREL_CONSOLE";

// This process's mark ("<pid>.<start time>"); empty when /proc cannot tell.
std::string ConsoleMark(int pid);

// Ends every process of this user that runs a program of `programsFolder` and carries the mark of
// a console that no longer runs: SIGTERM (the suite's programs end in order on it), up to
// `waitMs` for them to end, then SIGKILL. Returns how many were found.
int EndLeftPrograms(const std::string& programsFolder, platform::DWORD waitMs);

// At the end of an orderly shut-down: ends, in the same way, every program of the folder that
// still carries this console's own mark, such as a program a module's program started and left
// running when it ended (a response waiting on its server). Returns how many were found.
int EndOwnPrograms(const std::string& programsFolder, platform::DWORD waitMs);

// Sets this process's mark in its environment, for every child it starts from now on.
void MarkConsoleEnvironment();
