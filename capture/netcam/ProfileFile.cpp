/*
 * Reads an ini file into sections of key and value pairs and answers lookups from memory. Load
 * clears the old content, reads the file up to a size limit and hands the text to Parse; the
 * lookups go through FindSection and compare names without regard to case. Sections and entries
 * keep file order and duplicates, and a lookup takes the first match.
 */
#include "capture/netcam/ProfileFile.h"

#include <climits>
#include <fstream>
#include <strings.h>

namespace {

// The "\r" here strips the end of CRLF lines, as Parse splits at "\n" alone.
constexpr std::string_view kBlanks = " \t\r\f\v";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  // Equal sizes are checked first, so the comparison stays inside both views, which need not end
  // in a zero.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Unquote(std::string_view value) {
  // One matching pair is removed, and blanks inside it survive. The length test keeps a lone quote
  // from counting as both ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

bool ProfileFile::Load(const std::string& path) {
  m_sections.clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string text;
  char chunk[16384];
  // The last, short read sets the fail state but still delivers bytes, hence the gcount test:
  // 40000 bytes arrive as 16384, 16384 and 7232.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxFileBytes) return false;
  }
  if (file.bad()) return false;
  Parse(text);
  return true;
}

void ProfileFile::Parse(std::string_view text) {
  m_sections.clear();
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Section* current = nullptr;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    const std::string_view line = Trim(text.substr(0, lf));
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // A header without "]" takes the rest of the line as its name; text after "]" is dropped.
      const std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      m_sections.push_back({std::string(name), {}});
      // Adding a section may move the earlier ones, so the pointer is taken anew after each
      // push_back.
      current = &m_sections.back();
      continue;
    }
    if (!current) continue;  // keys before the first section belong to none
    const auto equals = line.find('=');
    // The first "=" splits the line: "a=b=c" gives key "a" and value "b=c". A line without one is
    // a key with an empty value.
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : Unquote(Trim(line.substr(equals + 1)));
    if (key.empty()) continue;
    current->entries.push_back({std::string(key), std::string(value)});
  }
}

const ProfileFile::Section* ProfileFile::FindSection(std::string_view name) const {
  name = Trim(name);
  for (const Section& section : m_sections) {
    if (SameName(section.name, name)) return &section;
  }
  return nullptr;
}

bool ProfileFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::vector<std::string> ProfileFile::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  const Section* s = FindSection(section);
  if (!s) return names;
  for (const Entry& entry : s->entries) {
    bool seen = false;
    // A repeated key is listed once, in its first spelling, which matches the entry that Find
    // returns.
    for (const std::string& name : names) seen = seen || SameName(name, entry.key);
    if (!seen) names.push_back(entry.key);
  }
  return names;
}

std::optional<std::string> ProfileFile::Find(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  key = Trim(key);
  for (const Entry& entry : s->entries) {
    if (SameName(entry.key, key)) return entry.value;
  }
  return std::nullopt;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key, std::string_view defaultText,
                                   std::size_t maxChars) const {
  std::string value = Find(section, key).value_or(std::string(defaultText));
  // The limit counts bytes and also cuts the default text.
  if (value.size() > maxChars) value.resize(maxChars);
  return value;
}

// The default serves only a missing key: "12abc" gives 12, and "abc" or an empty value gives 0.
int ProfileFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  const std::optional<std::string> value = Find(section, key);
  if (!value) return defaultValue;
  std::string_view text = *value;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  long long number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    // Stopping just past INT_MAX + 1 keeps the sum from overflowing on long input, yet lets
    // "-2147483648" through exactly; "99999999999" stops at ten digits and is clamped to INT_MAX.
    if (number > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) number = -number;
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}
