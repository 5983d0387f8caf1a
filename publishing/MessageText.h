#pragma once
// Message texts with the user's words in them, filled without printf: a title or a path may
// hold '%' and must come out as it stands.

#include <string>
#include <string_view>

// The format with its first "%s" replaced by text (unchanged when it has none).
std::string FillMessage(std::string_view format, std::string_view text);
// The same for the first two "%s", in order.
std::string FillMessage(std::string_view format, std::string_view first, std::string_view second);
