#pragma once
// The system's Apache 2.4 as tws drives it: the module folder, the account a server started as
// root runs under, the configuration check and the foreground run. Apache is always started from
// an argument vector, never through a shell, with the environment Debian's apache2ctl would give
// it (LANG=C).

#include <string>
#include <vector>

namespace platform {

inline constexpr const char kApacheBinary[] = "/usr/sbin/apache2";
inline constexpr const char kApacheModuleDir[] = "/usr/lib/apache2/modules";
inline constexpr const char kSystemMimeTypes[] = "/etc/mime.types";

// The names of the files in `dir` (empty when it cannot be read).
std::vector<std::string> ListModuleFiles(const std::string& dir);

// The account a server started as root runs under: the owner of `serverRoot` when that is not
// root, else "www-data", else "nobody"; the group is the account's own. Both empty when none of
// them exists.
struct ServerAccount {
  std::string user;
  std::string group;
};
ServerAccount ChooseServerAccount(const std::string& serverRoot);

struct ApacheCheck {
  bool accepted = false;
  std::string output;  // what Apache printed (its errors, or "Syntax OK")
};

// Runs `apache -t -d serverRoot -f conf` and collects its output; a check that takes longer than
// `timeoutMs` is killed and counts as rejected. Blocks the calling thread.
ApacheCheck CheckApacheConfig(const std::string& apache, const std::string& serverRoot, const std::string& conf,
                              int timeoutMs);

// Ends what a dead server of `conf` left running: an Apache whose supervisor is gone, and the
// workers of an Apache main process that was killed. A server whose parent still runs a program
// of `serverRoot` (its supervisor) is left alone, and so are its workers. Each is sent SIGTERM,
// given up to `waitMs` to end, then killed. Returns how many were found. Blocks the calling thread.
int EndLeftServers(const std::string& conf, const std::string& serverRoot, int waitMs);

// Replaces the calling process with `apache -d serverRoot -f conf -DFOREGROUND`, so that the
// server keeps this process's id (its parent signals it directly), in a session of its own so
// that the signals Apache sends its process group reach nobody else. The server ends (SIGTERM)
// when the program that started it ends, however it ends. Returns only on failure, with errno
// set.
void ExecApache(const std::string& apache, const std::string& serverRoot, const std::string& conf);

}  // namespace platform
