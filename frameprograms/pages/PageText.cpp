/*
 * Wraps a body in the shared HTML frame, with the style sheet written into each page so that no
 * second request is needed for it.
 */
#include "frameprograms/pages/PageText.h"

#include "publishing/MarkupText.h"

namespace framepages {

namespace {

// The level classes match the numbers the motion-log table writes; levels 0 and 4 have no rule and
// keep the normal text colour.
constexpr const char kStyle[] =
    "body{font-family:sans-serif;margin:1em 2em;color:#222}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.5em}"
    "table{border-collapse:collapse}td,th{border-bottom:1px solid #ccc;padding:4px 10px;text-align:left;"
    "vertical-align:middle}"
    ".problem{color:#a00;font-weight:bold}.none{color:#555}"
    ".level1{color:#986}.level2{color:#c60}.level3{color:#c00;font-weight:bold}"
    "img{border:0;background:#000}";

}  // namespace

std::string HtmlPage(const std::string& title, const std::string& body) {
  const std::string t = EscapeHtml(title);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + t + "</title>\n<style>" + kStyle +
         "</style></head>\n<body>\n<h1>" + t + "</h1>\n" + body + "</body></html>\n";
}

// The line may repeat text from a query, so it is escaped before it becomes part of the body.
std::string ErrorPage(const std::string& title, const std::string& line) {
  return HtmlPage(title, "<p>" + EscapeHtml(line) + "</p>\n");
}

}  // namespace framepages
