#pragma once
// Texts from settings and the user (camera names, page names) made safe to stand in generated
// pages: as element text or inside a double- or single-quoted attribute.

#include <string>
#include <string_view>
#include <utility>

// HTML: '&', '<', '>', '"' and '\'' become character references.
std::string EscapeHtml(std::string_view text);

// WML (XML): as EscapeHtml, '$' doubled (a single one starts a WML variable), and control
// characters other than tab, line feed and carriage return dropped (XML 1.0 allows none).
std::string EscapeWml(std::string_view text);

// The text of an HTML element as EscapeHtml wrote it: the five references above (and "&#34;")
// become their characters again; anything else stays as it stands.
std::string UnescapeHtml(std::string_view text);
