#pragma once
// The Windows command-line rules, for the command lines the suite builds as one string
// ("%s %d CP:0x%08x:%d") and for the lines other programs hand us.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line as CommandLineToArgvW does. argv[0], the program: when the line begins
// with '"', everything up to the next '"' (no escapes), else everything up to the first blank
// or tab (so a line that begins with a blank has an empty argv[0]); the next argument may
// follow at once. The other arguments are separated by blanks and tabs outside quotes;
// '"' opens or closes a quoted part; inside one, '""' is a literal quote; 2n backslashes before
// a '"' give n backslashes and the quote acts as above, 2n+1 give n backslashes and a literal
// quote; other backslashes are literal; an unterminated quote runs to the end of the line.
// An empty line gives ProgramPath() alone, as on Windows.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Quotes an argument vector into one line that SplitCommandLine turns back into the same
// vector. argv[0] is quoted when it holds a blank or tab (or is empty) and must not contain '"'
// (Windows cannot express one there); it is dropped from it.
std::string BuildCommandLine(const std::vector<std::string>& argv);

// Quotes one argument (not argv[0]) for BuildCommandLine; unchanged when it needs no quotes.
std::string QuoteArgument(std::string_view argument);

}  // namespace platform
