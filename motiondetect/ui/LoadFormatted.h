#pragma once
// A string of the program's table with one "%s" filled in. GUI thread (the string table).

#include <string>

#include "platform/base/Win32.h"

std::string LoadFormatted(platform::UINT id, const std::string& text);
