/*
 * Turns a catalogue section and the user's picks into a camera's request URI and the texts to
 * store for next time. LoadCameraType finds the section and splits its lists with ParseChoiceList;
 * InitialChoices maps stored texts to list positions; ControlState decides which inputs are active
 * and whether they are complete; BuildSettings refuses what ControlState does not accept, then
 * fills the templates. A stored text that starts with '|' means typed-in values, and BuildSettings
 * writes the same form that InitialChoices reads. The functions share no state beyond their
 * arguments.
 */
#include "capture/netcam/NetCamCameraType.h"

#include "capture/netcam/ProfileFile.h"
#include "platform/inet/InetUrl.h"

namespace {

// The leading decimal number of text (no sign); -1 when it does not start with a digit or
// passes the limit.
int LeadingNumber(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return -1;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Tested after each digit, so a long run of digits ends here instead of growing the value
    // further.
    if (value > kMaxNetCamDimension) return -1;
  }
  return static_cast<int>(value);
}

// One pass over the template, so that a substituted text is never searched again.
std::string Substitute(std::string_view format, std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string out;
  out.reserve(format.size() + 32);
  std::size_t i = 0;
  while (i < format.size()) {
    bool replaced = false;
    for (const auto& [placeholder, text] : fields) {
      // The first field that matches wins. Placeholders must not be empty: an empty one would
      // match everywhere without moving i, and the loop would not end.
      if (format.substr(i, placeholder.size()) == placeholder) {
        out += text;
        i += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += format[i++];
  }
  return out;
}

// A value that is not in the list selects the first entry, so -1 comes back only for an empty
// list. FindCustom falls back the same way.
int FindValue(const std::vector<NetCamChoice>& list, std::string_view value) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].value == value) return static_cast<int>(i);
  }
  return list.empty() ? -1 : 0;
}

int FindCustom(const std::vector<NetCamChoice>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].IsCustom()) return static_cast<int>(i);
  }
  return list.empty() ? -1 : 0;
}

const NetCamChoice* Selected(const std::vector<NetCamChoice>& list, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < list.size() ? &list[static_cast<std::size_t>(index)] : nullptr;
}

bool DigitsOrEmpty(std::string_view text) { return text.empty() || IsDigits(text); }

}  // namespace

// Splits "name(value):name(value)": "VGA(640x480):QVGA(320x240)" gives VGA with 640x480 and QVGA
// with 320x240. An entry without '(' is skipped, but an empty one ends the list, so "A(1)::B(2)"
// gives only A.
std::vector<NetCamChoice> ParseChoiceList(std::string_view text) {
  std::vector<NetCamChoice> list;
  while (true) {
    const auto colon = text.find(':');
    const std::string_view entry = text.substr(0, colon);
    if (entry.empty()) break;
    const auto open = entry.find('(');
    if (open != std::string_view::npos) {
      std::string_view value = entry.substr(open + 1);
      while (!value.empty() && value.back() == ')') value.remove_suffix(1);
      list.push_back({std::string(entry.substr(0, open)), std::string(value)});
    }
    // Without this exit npos + 1 would wrap to 0, nothing would be removed, and the last entry
    // would be parsed again and again.
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return list;
}

NetCamCameraType LoadCameraType(const ProfileFile& catalogue, std::uint32_t cameraType, std::uint32_t cameraSubtype) {
  NetCamCameraType result;
  if (!catalogue.HasSection(kCameraTypesSection)) return result;
  std::string chosen;
  for (const std::string& key : catalogue.KeyNames(kCameraTypesSection)) {
    const std::string section = catalogue.GetString(kCameraTypesSection, key, "", kCameraSectionNameMax);
    if (section.empty()) continue;
    const int type = catalogue.GetInt(section, "Type", -1);
    const int subtype = catalogue.GetInt(section, "SubType", -1);
    // There is no break, so when several sections carry the same pair of numbers the last one
    // listed is taken.
    if (static_cast<std::uint32_t>(type) == cameraType && static_cast<std::uint32_t>(subtype) == cameraSubtype) {
      chosen = section;
    }
  }
  if (chosen.empty()) return result;
  const std::optional<std::string> uriFormat = catalogue.Find(chosen, "URIFormat");
  // URIFormat is the one key a type cannot do without: if it is absent, loaded stays false and
  // BuildSettings returns nothing.
  if (!uriFormat) return result;
  result.loaded = true;
  result.section = chosen;
  result.uriFormat = *uriFormat;
  result.sizes = ParseChoiceList(catalogue.GetString(chosen, "Size", ""));
  result.qualities = ParseChoiceList(catalogue.GetString(chosen, "Quality", ""));
  const std::string gray = catalogue.GetString(chosen, "Gray", "");
  // The text before the first colon is for gray on, the rest for gray off. Without a colon all of
  // it is grayOn and grayOff is empty.
  const auto colon = gray.find(':');
  result.grayOn = gray.substr(0, colon);
  result.grayOff = colon == std::string::npos ? std::string() : gray.substr(colon + 1);
  result.hasGray = !result.grayOn.empty() || !result.grayOff.empty();
  result.sizeFormat = catalogue.GetString(chosen, "SizeFormat", "");
  result.qualityFormat = catalogue.GetString(chosen, "QualityFormat", "");
  return result;
}

NetCamChoices InitialChoices(const NetCamCameraType& type, const NetCamStoredChoices& stored) {
  NetCamChoices choices;
  // "|640|480" gives width 640 and height 480; "|640" sets only the width and leaves the height at
  // its default.
  if (stored.uriSize.starts_with('|')) {
    const std::string_view rest = std::string_view(stored.uriSize).substr(1);
    const auto bar = rest.find('|');
    choices.width = std::string(rest.substr(0, bar));
    if (bar != std::string_view::npos) choices.height = std::string(rest.substr(bar + 1));
    choices.size = FindCustom(type.sizes);
  } else {
    choices.size = FindValue(type.sizes, stored.uriSize);
  }
  if (stored.uriQuality.starts_with('|')) {
    choices.qualityText = stored.uriQuality.substr(1);
    choices.quality = FindCustom(type.qualities);
  } else {
    choices.quality = FindValue(type.qualities, stored.uriQuality);
  }
  // An empty stored text never ticks the box, even when grayOn is empty too.
  choices.gray = type.hasGray && !stored.uriGray.empty() && stored.uriGray == type.grayOn;
  return choices;
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

NetCamControlState ControlState(const NetCamCameraType& type, const NetCamChoices& choices) {
  NetCamControlState state;
  state.sizeList = !type.sizes.empty();
  state.qualityList = !type.qualities.empty();
  state.grayBox = type.hasGray;
  const NetCamChoice* size = Selected(type.sizes, choices.size);
  const NetCamChoice* quality = Selected(type.qualities, choices.quality);
  // The size fields open only when there is more than one size to pick from, while a lone custom
  // quality does open its field.
  state.sizeEdits = type.sizes.size() > 1 && size && size->IsCustom();
  state.qualityEdit = !type.qualities.empty() && quality && quality->IsCustom();
  state.ok = type.loaded;
  // Typed text counts only while its field is active, so leftovers from an earlier pick do not
  // block ok.
  if (state.sizeEdits) state.ok = state.ok && IsDigits(choices.width) && IsDigits(choices.height);
  if (state.qualityEdit) state.ok = state.ok && IsDigits(choices.qualityText);
  return state;
}

// Sets both numbers or leaves both at -1. "640x480" gives 640 and 480; "640x 480" gives -1 twice,
// because a space follows the x.
void PresetPictureSize(std::string_view name, int* width, int* height) {
  *width = -1;
  *height = -1;
  const auto x = name.find_first_of("xX");
  if (x == std::string_view::npos) return;
  const int w = LeadingNumber(name);
  const int h = LeadingNumber(name.substr(x + 1));
  if (w <= 0 || h <= 0) return;
  *width = w;
  *height = h;
}

std::optional<NetCamSettings> BuildSettings(const NetCamCameraType& type, const NetCamChoices& choices) {
  if (!type.loaded) return std::nullopt;
  // A negative index means no pick and is allowed, while one past the end is refused rather than
  // treated as no pick.
  if ((choices.size >= 0 && !Selected(type.sizes, choices.size)) ||
      (choices.quality >= 0 && !Selected(type.qualities, choices.quality))) {
    return std::nullopt;
  }
  const NetCamControlState state = ControlState(type, choices);
  if (!state.ok) return std::nullopt;
  const NetCamChoice* size = Selected(type.sizes, choices.size);
  const NetCamChoice* quality = Selected(type.qualities, choices.quality);
  NetCamSettings settings;

  std::string sizeText;
  if (size && size->IsCustom()) {
    // A lone custom size gets here without ControlState having looked at its digits, so the fields
    // may be empty; it is then stored as "||", which InitialChoices reads back as two empty texts.
    if (!DigitsOrEmpty(choices.width) || !DigitsOrEmpty(choices.height)) return std::nullopt;
    const std::string w = platform::PercentEncode(choices.width);
    const std::string h = platform::PercentEncode(choices.height);
    sizeText = Substitute(type.sizeFormat, {{"%CW%", w}, {"%CH%", h}});
    settings.stored.uriSize = "|" + choices.width + "|" + choices.height;
    const int width = LeadingNumber(choices.width);
    const int height = LeadingNumber(choices.height);
    // An empty, zero or too large number leaves the picture size at its defaults, yet the URI is
    // still built from the typed text.
    if (width > 0 && height > 0) {
      settings.width = width;
      settings.height = height;
    }
  } else if (size) {
    // A preset value enters the URI as the catalogue has it, without percent-encoding.
    sizeText = size->value;
    settings.stored.uriSize = size->value;
    PresetPictureSize(size->name, &settings.width, &settings.height);
  }

  std::string qualityText;
  if (quality && quality->IsCustom()) {
    if (!DigitsOrEmpty(choices.qualityText)) return std::nullopt;
    qualityText = Substitute(type.qualityFormat, {{"%CQ%", platform::PercentEncode(choices.qualityText)}});
    settings.stored.uriQuality = "|" + choices.qualityText;
  } else if (quality) {
    qualityText = quality->value;
    settings.stored.uriQuality = quality->value;
  }

  const std::string grayText = type.hasGray ? (choices.gray ? type.grayOn : type.grayOff) : std::string();
  settings.stored.uriGray = grayText;
  // With "/pic?%S%&%Q%", size text "s=1" and quality text "q=5" this gives "/pic?s=1&q=5". A text
  // left empty simply removes its placeholder.
  settings.uri = Substitute(type.uriFormat, {{"%S%", sizeText}, {"%Q%", qualityText}, {"%G%", grayText}});
  return settings;
}
