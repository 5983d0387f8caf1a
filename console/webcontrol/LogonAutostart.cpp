/*
 * Keeps the log-on entry as a small .desktop file and turns an argument list into the text of its
 * Exec line. Write escapes that text on its way into the file and Read undoes it, so callers get
 * back the line they passed in. Write, Read and Remove take their path from EntryPath, whose empty
 * result makes them fail before any file is touched. ReadMigrating combines the three to move an
 * entry to its new name.
 */
#include "console/webcontrol/LogonAutostart.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/InstallPaths.h"
#include "console/webcontrol/AtomicFile.h"

namespace LogonAutostart {

namespace {

// Desktop Entry strings escape the backslash itself, and the Exec line's own quoting asks for
// another escape of '"', '`', '$' and '\' inside quotes.
std::string EscapeString(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Reverses EscapeString and also takes \s, \t and \r. Any other escaped character stands for
// itself, and a lone backslash at the end is kept.
std::string UnescapeString(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      out.push_back(next == 'n' ? '\n' : next == 's' ? ' ' : next == 't' ? '\t' : next == 'r' ? '\r' : next);
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

}  // namespace

std::string Folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME counts as unset, and HOME decides instead.
  if (config && *config == '/') return std::string(config) + "/autostart";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/autostart";
  return {};
}

std::string EntryPath(std::string_view name) {
  const std::string folder = Folder();
  return folder.empty() ? std::string() : folder + "/" + std::string(name) + ".desktop";
}

std::string ExecLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line.push_back(' ');
    // An empty argument needs the quotes too, or it would vanish from the line.
    const bool quote = arg.empty() || arg.find_first_of(" \t\"'\\><~|&;$*?#()`=%") != std::string::npos;
    if (!quote) {
      line += arg;
      continue;
    }
    line.push_back('"');
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') line.push_back('\\');
      line.push_back(c);
    }
    line.push_back('"');
  }
  return line;
}

std::string TrayCommand(std::string_view installDir) {
  return ExecLine({InstallPaths::SiblingProgram(installDir, "tamrel"), "-tray"});
}

std::optional<std::string> Read(std::string_view name) {
  const std::string path = EntryPath(name);
  if (path.empty()) return std::nullopt;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    // Drops the CR of a CRLF file, or the group header would not match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (inEntry && line.starts_with("Exec=")) return UnescapeString(std::string_view(line).substr(5));
  }
  return std::nullopt;
}

bool Write(std::string_view name, std::string_view exec) {
  const std::string path = EntryPath(name);
  if (path.empty()) return false;
  std::error_code error;
  // The error_code overload reports a failure without throwing; the result of Write comes from its
  // last call alone.
  std::filesystem::create_directories(Folder(), error);
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=Tamrel\n"
       << "Comment=Webcam manager in the tray\n"
       << "Exec=" << EscapeString(exec) << "\n"
       << "Terminal=false\n"
       << "X-GNOME-Autostart-enabled=true\n";
  return WriteFileAtomically(path, text.str(), 0644);
}

bool Remove(std::string_view name) {
  const std::string path = EntryPath(name);
  if (path.empty()) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::optional<std::string> ReadMigrating() {
  if (std::optional<std::string> old = Read(kOldEntryName)) {
    // The old entry goes only after the new one is written, so a failed write leaves it for the
    // next try. An entry already under the new name is overwritten.
    if (Write(kEntryName, *old)) Remove(kOldEntryName);
    return old;
  }
  return Read(kEntryName);
}

}  // namespace LogonAutostart
