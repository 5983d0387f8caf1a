/*
 * Turns text into markup and back with one table of references shared by both escapers. Each
 * escaper passes over its input once, so the '&' of a reference it adds is not escaped again; text
 * that is already escaped is, and "&amp;" becomes "&amp;amp;". Callers therefore escape a text
 * just once, when it goes into a page.
 */
#include "publishing/MarkupText.h"

namespace {

// The reference for a character that markup gives a meaning, or null.
const char* Reference(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (const char* ref = Reference(c)) {
      out += ref;
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeWml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Compared as unsigned, so UTF-8 bytes from 0x80 up are kept where char is signed and they
    // would be negative.
    const auto byte = static_cast<unsigned char>(c);
    if (const char* ref = Reference(c)) {
      out += ref;
    } else if (c == '$') {
      out += "$$";
    } else if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      continue;
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeHtml(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kReferences[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&#34;", '"'},
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [reference, c] : kReferences) {
        if (text.substr(i, reference.size()) == reference) {
          out += c;
          // Going on behind the reference keeps the new character from being read again:
          // "&amp;lt;" gives "&lt;", not "<".
          i += reference.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}
