#pragma once
// ProfileFile: a read-only profile file ("netcams.ini") read by the rules of the Windows
// profile functions:
//   - "[name]" opens a section; blanks around the name are dropped; text after "]" is ignored;
//   - "key=value" lines: key and value trimmed of blanks, a value in matching single or double
//     quotes loses them; a line without "=" is a key with no value (listed, reads as empty);
//   - blank lines and lines whose first non-blank character is ';' or '#' are comments;
//   - section and key names compare without regard to ASCII case; the first section and the
//     first key of a name win;
//   - CR before LF is dropped, a UTF-8 byte order mark at the start is skipped.
// The whole file is read at Load; files larger than kMaxFileBytes are refused.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ProfileFile {
 public:
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

  // Reads the file; false (and empty) when it cannot be read or is too large.
  bool Load(const std::string& path);
  // The same over text already in memory.
  void Parse(std::string_view text);

  bool HasSection(std::string_view section) const;
  // The key names of a section in file order (each name once); empty for a missing section.
  std::vector<std::string> KeyNames(std::string_view section) const;
  // The value of a key; none when the section or the key is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // GetPrivateProfileString: the value cut to maxChars characters, or the default.
  std::string GetString(std::string_view section, std::string_view key, std::string_view defaultText,
                        std::size_t maxChars = 4095) const;
  // GetPrivateProfileInt: the default when the key is missing; otherwise the leading decimal
  // number of the value (optional sign; 0 when there is none; clamped to the int range).
  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> m_sections;
};
