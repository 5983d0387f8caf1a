#pragma once
// The one-shot patch of the web server's configuration that the installer asks for with the
// DWORD "httpd" = 1 under the product root: the wireless and private include blocks are appended
// when no line begins with their marker.
//
// The file is rewritten only when a block was appended (or a last line lacked its newline), and
// then through a temporary file in the same folder that is synced and renamed over it, so a
// crash or a full disk leaves either the old or the new file.

#include <string>
#include <string_view>

class CRegKeyTree;

enum class HttpdPatchResult {
  Unchanged,   // both blocks present, the file ends with a newline: not written
  Written,     // appended and replaced atomically
  ReadFailed,  // missing or unreadable: left as it was
  WriteFailed, // the new text could not be written: left as it was
  BadInstallDir,  // the folder holds '"' or a line break, which would end the quoted Include
};

// The text of `conf` with the blocks appended that are missing; every line ends with '\n'.
std::string PatchedHttpdConfText(std::string_view conf, std::string_view installDir);

// Patches the file at `confPath`.
HttpdPatchResult PatchHttpdConf(const std::string& confPath, std::string_view installDir);

// The start-up half: when the root of `settings` holds "httpd" as DWORD 1, patches
// "<install>/programs/conf/httpd.conf" and deletes the value (also when the file could not be
// patched). Any other "httpd" is left alone. True when the request was handled.
bool ApplyHttpdRequest(CRegKeyTree& settings, std::string_view installDir);
