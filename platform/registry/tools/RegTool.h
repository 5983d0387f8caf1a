#pragma once
// `tmreg`: the settings store from the command line, in the command forms of the Windows `reg`
// tool:
//   tmreg query  KEY [/v NAME | /ve] [/s]
//   tmreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   tmreg delete KEY [/v NAME | /ve | /va] [/f]
//   tmreg export KEY FILE [/y]
//   tmreg import FILE
// KEY begins with a root (HKLM, HKCU, HKCR, HKU, HKCC or the full HKEY_ names). Without /f (or
// /y) a change that overwrites or deletes asks on `in`; no answer means no. Exit code 0 on
// success, 1 on any failure, with "ERROR: ..." on `err`.

#include <iosfwd>
#include <string>
#include <vector>

namespace platform {

// Runs one command (args without the program name).
int RunRegTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace platform
