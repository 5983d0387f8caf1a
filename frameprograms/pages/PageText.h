#pragma once
// The frame of the pages the clip and motion-log programs answer with.

#include <string>

namespace framepages {

// A whole HTML page: the title (plain text, escaped here) as title and heading, then `body`
// (HTML as it stands), in the pages' shared style.
std::string HtmlPage(const std::string& title, const std::string& body);

// A short HTML page for an error answer: the title and one line of plain text.
std::string ErrorPage(const std::string& title, const std::string& line);

}  // namespace framepages
