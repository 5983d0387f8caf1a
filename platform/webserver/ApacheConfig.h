#pragma once
// Turns the suite's web server configuration (written in the old server's directive language)
// into a file that the Apache 2.4 of the system accepts, with the same meaning:
//   - a preamble: DefaultRuntimeDir, the LoadModule lines of the modules the file needs (those
//     present in the module folder; the others are built in), the bounds on reading a request
//     (RequestReadTimeout) and on each wait for a client (Timeout), TypesConfig, PidFile and, for
//     a server started as root, User and Group, each only where the file names none of its own;
//   - the server is the threaded one (the event MPM), whose workers are not held by answers that
//     wait for their clients; the old server's process settings (MaxClients, StartServers,
//     MinSpareServers, MaxSpareServers, MaxRequestsPerChild) become its own (WorkerLimits), and
//     its CGI programs are forked by the CGI daemon (mod_cgid) where the workers can reach it;
//   - "Port P" becomes "Listen P" ("Listen A:P" with "BindAddress A") unless the file has Listen
//     lines of its own; a file with neither listens on port 80, as the old server did;
//   - Order, Allow, Deny, Satisfy and Require of each section become Require rules written at
//     the end of that section (see ApacheAccess.h);
//   - the profile's CGI variables are set for /cgi/ alone (a <Location> block at the end);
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
  // Variables set for the programs below /cgi/ only (SetEnv, when mod_env is present): the CGI
  // programs get none of tws's own environment, and no other address sees these.
  std::vector<std::pair<std::string, std::string>> cgiEnvironment;
  // Variables the programs below /cgi/ get from the server's own environment (PassEnv): values
  // that belong to the running server rather than to the file, which a check made by another
  // process writes too.
  std::vector<std::string> cgiPassedEnvironment;
};

// The old server's process settings as a file gives them; -1 where it gives none.
struct ProcessSettings {
  int maxClients = -1;           // MaxClients (this server's MaxRequestWorkers)
  int startServers = -1;         // StartServers: processes, each one connection
  int minSpareServers = -1;      // MinSpareServers
  int maxSpareServers = -1;      // MaxSpareServers
  int maxRequestsPerChild = -1;  // MaxRequestsPerChild (this server's MaxConnectionsPerChild)
};

// The threaded server's limits for those settings: connections are served by threads, up to 64
// in a process. Without settings, 1024 threads in 16 processes, half of them started at once and
// at least 384 kept idle, so that a few hundred clients that hold their connections (slow
// requests, unread answers) leave room for everybody else from the start. The old server's
// counts of connections keep their meaning as counts of threads.
struct WorkerLimits {
  explicit WorkerLimits(const ProcessSettings& settings);
  int serverLimit = 0;             // processes at most
  int threadsPerChild = 0;         // also ThreadLimit
  int maxRequestWorkers = 0;       // serverLimit * threadsPerChild
  int startServers = 0;            // processes started at once
  int minSpareThreads = 0;
  int maxSpareThreads = 0;
  int maxConnectionsPerChild = 0;  // 0: a process lives on
  // The directives, one a line.
  std::string Directives() const;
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
