/*
 * Maps Windows-style paths onto the folders on disk by splitting them into components and walking
 * these down a static tree of known folders. Join maps the part below the install folder and
 * appends it; ToDisk cuts off a matching install folder and goes through Join, or else just turns
 * the slashes. Program names are looked up without regard to case in one table, which the walk,
 * ProgramFileName and IsSuiteProgram share.
 */
#include "common/InstallPaths.h"

#include <array>
#include <cctype>
#include <vector>

namespace InstallPaths {
namespace {

// The programs of the suite and the sibling programs it starts, in their own spelling.
constexpr std::array<std::string_view, 18> kPrograms = {
    "tamrel",  "tmvidcap", "QuorMotDet", "QuorResp", "QuorvexServer", "tmConfig", "prepkit", "tws",     "tmreg",
    "tmrec",   "tmrsmon",  "srcsetup",   "ipnotify", "AdPelmyr",      "tamrel-ex", "scrgrab", "sndrec", "ftpagent"};

struct Folder {
  std::string_view name;
  std::vector<Folder> children;
  bool profiles = false;  // holds "profile<n>" folders
};

// Built once and never changed. MapRelative keeps pointers into this tree and recognises the top
// level by comparing addresses, so there must be a single instance.
const Folder& Root() {
  static const Folder root{"", {{"programs", {{"templates", {}}, {"conf", {}}}},
                                {"webcast",
                                 {{"clips", {}},
                                  {"dynamicindex", {}},
                                  {"motdet", {}, true},
                                  {"cgi", {}},
                                  {"admin", {}},
                                  {"locales", {}}}},
                                {"logs", {}},
                                {"users", {}},
                                {"temp", {}}}};
  return root;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "profile12" or the pattern "Profile%d" in any case.
bool IsProfileFolder(std::string_view name) {
  // The length test demands something after the seven letters: "profile" alone is no profile
  // folder, while "Profile12" leaves "12" to be checked.
  if (name.size() <= 7 || !EqualsNoCase(name.substr(0, 7), "profile")) return false;
  const std::string_view rest = name.substr(7);
  if (rest == "%d") return true;
  for (char c : rest) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A name that is just ".exe" is kept, so the result is not empty unless the name was.
std::string_view StripExe(std::string_view name) {
  if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".exe")) return name.substr(0, name.size() - 4);
  return name;
}

const std::string_view* FindProgram(std::string_view name) {
  const std::string_view stem = StripExe(name);
  for (const auto& program : kPrograms) {
    if (EqualsNoCase(stem, program)) return &program;
  }
  return nullptr;
}

// Maps the components of a path below the install folder; the result has no leading '/'.
std::string MapRelative(std::string_view relative) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos < relative.size()) {
    while (pos < relative.size() && IsSeparator(relative[pos])) ++pos;
    std::size_t end = pos;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    if (end > pos) parts.push_back(relative.substr(pos, end - pos));
    pos = end;
  }
  std::string out;
  // The walk's state: the known folder the next component lies in, null once the path has left the
  // tree, and whether that folder is the top-level programs folder.
  const Folder* folder = &Root();
  bool inPrograms = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    std::string mapped(part);
    bool nowPrograms = false;
    const Folder* next = nullptr;
    if (folder) {
      for (const Folder& child : folder->children) {
        if (EqualsNoCase(part, child.name)) next = &child;
      }
      if (next) {
        mapped = std::string(next->name);
        nowPrograms = folder == &Root() && next->name == "programs";
      } else if (folder->profiles && IsProfileFolder(part)) {
        mapped = Lower(part.substr(0, 7)) + std::string(part.substr(7));
      } else if (inPrograms && i + 1 == parts.size()) {
        // Just the last component directly in programs can be a program: "Programs\TmConfig.exe"
        // becomes "programs/tmConfig", but "Programs\templates\TmConfig.exe" keeps its file name.
        mapped = ProgramFileName(part);
      }
    }
    // An unknown component or a profile folder leaves null here, so "Webcast\Other\CLIPS" becomes
    // "webcast/Other/CLIPS", the last part no longer matched.
    folder = next;
    inPrograms = nowPrograms;
    if (!out.empty()) out += '/';
    out += mapped;
  }
  return out;
}

// Stops at one character, so the root folder "/" survives.
std::string_view TrimTrailingSeparators(std::string_view dir) {
  while (dir.size() > 1 && IsSeparator(dir.back())) dir.remove_suffix(1);
  return dir;
}

std::string Slashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

// "/opt/tamrel/" and "\Webcast\MotDet\Profile3" give "/opt/tamrel/webcast/motdet/profile3". With
// an empty install folder the result is a relative path, and the root "/" gets no second
// separator.
std::string Join(std::string_view installDir, std::string_view relative) {
  const std::string mapped = MapRelative(relative);
  const std::string_view dir = TrimTrailingSeparators(installDir);
  if (dir.empty()) return mapped;
  std::string out(dir);
  if (!mapped.empty()) {
    if (!IsSeparator(out.back())) out += '/';
    out += mapped;
  }
  return out;
}

std::string ToDisk(std::string_view path, std::string_view installDir) {
  const std::string_view dir = TrimTrailingSeparators(installDir);
  // The character after the prefix must be a separator, or "/opt/tamrel2/logs" would be taken as
  // lying below "/opt/tamrel". The last test covers the root folder, whose own '/' is already that
  // separator. The size comparison comes before the index, which would otherwise run past a path
  // equal to the folder.
  if (!dir.empty() && path.substr(0, dir.size()) == dir &&
      (path.size() == dir.size() || IsSeparator(path[dir.size()]) || IsSeparator(dir.back()))) {
    return Join(dir, path.substr(dir.size()));
  }
  return Slashes(path);
}

// An unknown name is returned whole, its ".exe" included; the stripped stem serves for the lookup
// alone.
std::string ProgramFileName(std::string_view name) {
  const std::string_view* program = FindProgram(name);
  return program ? std::string(*program) : std::string(name);
}

bool IsSuiteProgram(std::string_view name) { return FindProgram(name) != nullptr; }

std::string SiblingProgram(std::string_view installDir, std::string_view name) {
  return Join(installDir, "programs/" + ProgramFileName(name));
}

}  // namespace InstallPaths
