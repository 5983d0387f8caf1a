#pragma once
// Turns the suite's web server configuration (written in the old server's directive language)
// into a file that the Apache 2.4 of the system accepts, with the same meaning:
//   - a preamble: DefaultRuntimeDir, the LoadModule lines of the modules the file needs (those
//     present in the module folder; the others are built in), the bounds on reading a request
//     (RequestReadTimeout), TypesConfig, PidFile and, for a server started as root, User and
//     Group, each only where the file names none of its own;
//   - "Port P" becomes "Listen P" ("Listen A:P" with "BindAddress A") unless the file has Listen
//     lines of its own; a file with neither listens on port 80, as the old server did;
//   - Order, Allow, Deny, Satisfy and Require of each section become Require rules written at
//     the end of that section (see ApacheAccess.h);
//   - an Include of a wildcard becomes IncludeOptional (the old server took an empty match);
//   - directives the server no longer has, or that belong to modules it does not load (the
//     directory-listing ones), are dropped; everything else, comments included, is kept as is.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where and how the translated file will run.
struct ApacheProfile {
  std::string moduleDir = "/usr/lib/apache2/modules";
  std::vector<std::string> moduleFiles;  // the file names in moduleDir ("mod_mime.so", ...)
  std::string runtimeDir;                // DefaultRuntimeDir; must be absolute
  std::string typesConfig;               // when the file names no TypesConfig
  std::string defaultServerRoot;         // when the file names no ServerRoot
  std::string defaultPidFile;            // when the file names no PidFile
  std::string user;                      // not empty (started as root): when the file names no User
  std::string group;                     // likewise for Group
  bool missingIncludesOptional = false;  // a literal Include of an absent file becomes IncludeOptional
};

struct ApacheTranslation {
  std::string text;                         // the whole translated file
  std::string serverRoot;                   // the ServerRoot in effect
  std::string pidFile;                      // the PidFile in effect, absolute
  std::vector<std::string> includeTargets;  // every file an Include names literally, absolute
  std::vector<std::string> errors;          // "line N: ...": the file cannot be translated
};

// The modules the translated file loads when their files are present, in load order.
const std::vector<std::string_view>& ApacheModuleNames();

// Translates `source` (the text of httpd.conf) for `profile`. Never throws; bad lines are
// reported in errors, and a caller must not run a translation that has any.
ApacheTranslation TranslateHttpdConf(std::string_view source, const ApacheProfile& profile);

}  // namespace platform
