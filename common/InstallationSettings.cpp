/*
 * Reads the bandwidth ceiling and starting budget from a small ini file and derives the viewers'
 * budget and the default frame period from them. Each query goes through Read, which loads the
 * file, finds the two keys, checks their numbers and falls back to a default for each one
 * separately. Nothing is cached, so ViewersBudget reads the file twice, once for each value.
 */
#include "common/InstallationSettings.h"

#include "common/RegKeyTree.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/InstallPaths.h"

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr char kSection[] = "Webcast";

// The whole file, or none when it is no regular file, cannot be read or is larger than the
// bound. Opened without blocking: a FIFO put in the file's place must not hold the console.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st{};
  // Checked on the open descriptor, not on the path, so the file tested is the one that is read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxFileBytes) {
    std::string bytes;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() <= kMaxFileBytes) bytes.append(buffer, got);
    // Zero means the end was reached; after a read error or an exceeded bound the text stays
    // unset, so a partial file is never parsed.
    if (got == 0 && bytes.size() <= kMaxFileBytes) text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The value of `key` in the [Webcast] section, read as the profile files of the suite are
// ("[name]" sections, "key=value" lines, ';' and '#' comments, names without regard to case,
// the first section and key of a name win).
std::optional<std::string> FindValue(std::string_view text, std::string_view key) {
  // A UTF-8 byte order mark would otherwise hide a '[' at the very start of the file.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  enum { Before, Inside, After } where = Before;
  while (!text.empty() && where != After) {
    const std::size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // For "[Webcast]" the bracket closes at 8, so 7 characters are taken; without a closing
      // bracket the rest of the line is the name.
      const std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.size() : close - 1));
      // Any header after the section ends the search, so a second [Webcast] is not merged in.
      if (where == Inside) where = After;
      else if (SameNoCase(name, kSection)) where = Inside;
      continue;
    }
    if (where != Inside) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !SameNoCase(Trim(line.substr(0, equals)), key)) continue;
    // The first match is returned even when its value is bad: "abc" followed by a later line with
    // 256 gives the default, not 256.
    return std::string(Trim(line.substr(equals + 1)));
  }
  return std::nullopt;
}

// A plain decimal number in 1 .. kMaxBandwidth; none for anything else.
std::optional<int> Bandwidth(const std::optional<std::string>& value) {
  // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow. A
  // longer value is refused even if it is just zero-padded.
  if (!value || value->empty() || value->size() > 9) return std::nullopt;
  int number = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > InstallationSettings::kMaxBandwidth) return std::nullopt;
  return number;
}

struct Values {
  int ceiling = InstallationSettings::kDefaultBandwidthCeiling;
  int starting = InstallationSettings::kDefaultBandwidthCeiling;
};

Values Read(const std::string& installDir) {
  Values values;
  const std::optional<std::string> text = ReadSmallFile(InstallationSettings::FilePath(installDir));
  if (!text) return values;
  values.ceiling = Bandwidth(FindValue(*text, "Bandwidth Ceiling")).value_or(values.ceiling);
  // The ceiling has to be settled first, as it limits the default too: a ceiling of 64 with no
  // starting value gives 64, not 128.
  values.starting = std::min(Bandwidth(FindValue(*text, "Starting Bandwidth")).value_or(values.starting), values.ceiling);
  return values;
}

}  // namespace

namespace InstallationSettings {

std::string FilePath(const std::string& installDir) {
  return InstallPaths::Join(installDir.empty() ? "." : installDir, "programs/installation.ini");
}

int BandwidthCeiling(const std::string& installDir) { return Read(installDir).ceiling; }

int StartingBandwidth(const std::string& installDir) { return Read(installDir).starting; }

int DefaultFramePeriodMs(int ceilingKbps) {
  const int ceiling = ceilingKbps > 0 ? ceilingKbps : kDefaultBandwidthCeiling;
  // Whole-number division: 128 gives 601 ms, 5000 gives 15 and is raised to 33, and 50 gives 1540
  // and is cut to 1000.
  return std::clamp(77000 / ceiling, 33, 1000);
}

int ViewersBudget(CRegKeyTree& settings, const std::string& installDir) {
  const int ceiling = BandwidthCeiling(installDir);
  const auto starting = static_cast<platform::DWORD>(StartingBandwidth(installDir));
  const platform::DWORD stored = settings.GetDwordDefault("Webcast", "Used Bandwidth", starting);
  // Compared as unsigned, so a huge stored value is cut to the ceiling instead of turning negative
  // in the cast. The ceiling is at least 1, but a stored 0 stays 0.
  return static_cast<int>(std::min<platform::DWORD>(stored, static_cast<platform::DWORD>(ceiling)));
}

}  // namespace InstallationSettings
