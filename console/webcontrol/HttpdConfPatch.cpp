/*
 * Adds two Include lines to the web server's configuration when the settings ask for it with a
 * DWORD "httpd" of 1. ApplyHttpdRequest checks that value, lets PatchHttpdConf read, extend and
 * replace the file, and then deletes the value. The marker comment written above each Include is
 * what a later run looks for, so a patched file does not get the lines twice.
 */
#include "console/webcontrol/HttpdConfPatch.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/InstallPaths.h"
#include "common/RegKeyTree.h"
#include "console/webcontrol/AtomicFile.h"

namespace {

// Each marker must stay the beginning of its full line below; otherwise it would not be found
// again and every run would add another Include.
constexpr std::string_view kWirelessMarker = "# TM-317";
constexpr std::string_view kPrivateMarker = "# TM-318";
constexpr char kWirelessLine[] = "# TM-317 Wireless include file. Do not touch.";
constexpr char kPrivateLine[] = "# TM-318 Put your private configuration in this file";

std::string ForwardSlashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

std::string PatchedHttpdConfText(std::string_view conf, std::string_view installDir) {
  std::string out;
  out.reserve(conf.size() + 256);
  bool hasWireless = false;
  bool hasPrivate = false;
  std::size_t pos = 0;
  while (pos < conf.size()) {
    std::size_t end = conf.find('\n', pos);
    const std::string_view line = conf.substr(pos, end == std::string_view::npos ? conf.size() - pos : end - pos);
    if (line.starts_with(kWirelessMarker)) hasWireless = true;
    if (line.starts_with(kPrivateMarker)) hasPrivate = true;
    out.append(line);
    // Ends the last line too if it had no newline, so "a\nb" becomes "a\nb\n" and an added marker
    // starts on a line of its own. Such a file counts as changed even when both markers are
    // present.
    out.push_back('\n');
    pos = end == std::string_view::npos ? conf.size() : end + 1;
  }
  const std::string dir = ForwardSlashes(installDir);
  if (!hasWireless) {
    out += kWirelessLine;
    out += "\nInclude \"" + dir + "/programs/conf/wireless.conf\"\n";
  }
  if (!hasPrivate) {
    out += kPrivateLine;
    out += "\nInclude \"" + dir + "/programs/conf/usersdef.conf\"\n";
  }
  return out;
}

HttpdPatchResult PatchHttpdConf(const std::string& confPath, std::string_view installDir) {
  // The folder goes inside a quoted Include path: a quote would end the path early and a line
  // break would start another directive.
  if (installDir.find_first_of("\"\r\n") != std::string_view::npos) return HttpdPatchResult::BadInstallDir;
  std::ifstream in(confPath, std::ios::binary);
  if (!in) return HttpdPatchResult::ReadFailed;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return HttpdPatchResult::ReadFailed;
  const std::string old = buffer.str();
  const std::string text = PatchedHttpdConfText(old, installDir);
  if (text == old) return HttpdPatchResult::Unchanged;

  struct stat st {};
  // The replacement is a new file, so the old one's permission bits are carried over; 0644 serves
  // when they cannot be read.
  const mode_t mode = ::stat(confPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (!WriteFileAtomically(confPath, text, mode)) return HttpdPatchResult::WriteFailed;
  return HttpdPatchResult::Written;
}

bool ApplyHttpdRequest(CRegKeyTree& settings, std::string_view installDir) {
  CRegKeyEntry* root = settings.GetSubkey(nullptr, false);
  if (!root) return false;
  platform::DWORD type = 0;
  platform::DWORD value = 0;
  platform::DWORD size = sizeof(value);
  // A missing value, another type or size, or a number other than 1 is no request and is left in
  // place.
  if (root->QueryValue("httpd", &type, &value, &size) != platform::ERROR_SUCCESS || type != platform::REG_DWORD ||
      size != sizeof(value) || value != 1) {
    return false;
  }
  const HttpdPatchResult result =
      PatchHttpdConf(InstallPaths::Join(installDir, "programs/conf/httpd.conf"), installDir);
  if (result == HttpdPatchResult::ReadFailed || result == HttpdPatchResult::WriteFailed ||
      result == HttpdPatchResult::BadInstallDir) {
    std::fprintf(stderr, "tamrel: the web server configuration was not patched (%d)\n", static_cast<int>(result));
  }
  // Deleted whatever the result, so a failed patch is reported once and not tried again. True
  // therefore means that a request was found, not that the file was written.
  root->DeleteValue("httpd");
  return true;
}
