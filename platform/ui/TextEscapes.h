#pragma once
// The C escapes of the resource texts (string tables, menu texts).

#include <string>
#include <string_view>

namespace platform {

// Turns \n \t \r \a \b \f \v \\ \" \' \? \ooo (octal, up to three digits) and \xHH (up to two
// hexadecimal digits) into their characters. False with *problem on a bad escape.
bool UnescapeC(std::string_view in, std::string* out, std::string* problem);

}  // namespace platform
