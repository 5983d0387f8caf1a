#pragma once
// String tables: resources/<program>/strings.txt, compiled into the program (Resources.h).
//
// One entry per line: the decimal id (0 to 65535), one TAB, and the text with C escapes
// (\n \t \r \a \b \f \v \\ \" \' \? \0 and octal \ooo, hexadecimal \xHH). Empty lines and
// lines that begin with '#' are comments. The texts stand exactly as the programs show them,
// leading and doubled blanks included; a CR before the line end is dropped. A line that is
// not of this form, a bad escape or an id given twice is an error: the line is skipped and the
// error reported (StringTableErrors, VerifyProgramResources).

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Win32.h"

namespace platform {

// Any thread. The text of string `id` of the program's table (loaded on first use); empty when
// the table has no such id.
std::string LoadString(UINT id);
// As above; false (and *text emptied) when the table has no such id.
bool LoadString(UINT id, std::string* text);

// The problems found in the program's table (loads it when not loaded yet).
std::vector<std::string> StringTableErrors();

// Parses one table's text. Entries go to *table; each problem adds "line N: ..." to *errors.
void ParseStringTable(std::string_view text, std::map<UINT, std::string>* table,
                      std::vector<std::string>* errors);

}  // namespace platform
