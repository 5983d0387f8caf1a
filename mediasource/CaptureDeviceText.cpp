/*
 * Takes stored device texts apart and puts them together, without any state of its own.
 * ParseCaptureDevice splits a text into number, kind and detail, while the DirectShow helpers
 * merely search for fixed pieces of text. The marker is the placeholder without its "%1d", so a
 * search for it finds a device both before and after numbering.
 */
#include "mediasource/CaptureDeviceText.h"

#include <climits>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// For example, "21. DirectShow Device: USB Camera" gives 21, "DirectShow Device" and "USB Camera".
// A text still holding "%1d" fails with BadNumber.
CaptureDeviceParse ParseCaptureDevice(std::string_view text, CaptureDeviceFields& fields) {
  text = TrimRight(TrimLeft(text));
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return CaptureDeviceParse::NoDot;
  const std::string_view digits = text.substr(0, dot);
  if (digits.empty()) return CaptureDeviceParse::BadNumber;
  long long number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return CaptureDeviceParse::BadNumber;
    number = number * 10 + (c - '0');
    // Checked after each digit, so a long run of digits is refused well before the long long could
    // overflow.
    if (number > INT_MAX) return CaptureDeviceParse::BadNumber;
  }
  const std::string_view rest = TrimLeft(text.substr(dot + 1));
  if (rest.empty()) return CaptureDeviceParse::NoKind;
  // All failing returns lie above, which keeps the caller's fields untouched on an error.
  fields.number = static_cast<int>(number);
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) {
    fields.kind.assign(rest);
    fields.detail.clear();
  } else {
    fields.kind.assign(TrimRight(rest.substr(0, colon)));
    fields.detail.assign(TrimLeft(rest.substr(colon + 1)));
  }
  return CaptureDeviceParse::Ok;
}

std::string CaptureDeviceTitle(const CaptureDeviceFields& fields) {
  if (fields.detail.empty()) return fields.kind;
  return fields.detail + " (" + fields.kind + ")";
}

std::string DirectShowDeviceText(std::string_view name) {
  std::string text = kDirectShowDevicePlaceholder;
  text += name;
  return text;
}

// Text before the placeholder is kept as well; only the first placeholder is replaced.
std::optional<std::string> NumberDirectShowDeviceText(std::string_view text, int number) {
  const std::size_t at = text.find(kDirectShowDevicePlaceholder);
  if (at == std::string_view::npos) return std::nullopt;
  std::string numbered(text.substr(0, at));
  numbered += std::to_string(number);
  numbered += text.substr(at + 3);  // the "%1d" gives way to the number; ". DirectShow Device:" stays
  return numbered;
}

// A marker with nothing after it gives an empty name, which differs from none.
std::optional<std::string> DirectShowNameFromText(std::string_view text) {
  const std::size_t at = text.find(kDirectShowDeviceMarker);
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(at + std::char_traits<char>::length(kDirectShowDeviceMarker)));
}

bool IsDirectShowDeviceText(std::string_view text) {
  return text.find(kDirectShowDeviceMarker) != std::string_view::npos;
}
