#include "platform/webserver/Tws.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/RuntimeDir.h"
#include "platform/webserver/ApacheConfig.h"
#include "platform/webserver/ApacheRunner.h"

namespace platform {
namespace {

constexpr int kCheckTimeoutMs = 60000;

struct Options {
  std::string source = "conf/httpd.conf";
  std::string report;
  bool checkOnly = false;
};

bool ParseOptions(const std::vector<std::string>& args, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-t") {
      options.checkOnly = true;
    } else if ((args[i] == "-f" || args[i] == "-e") && i + 1 < args.size()) {
      (args[i] == "-f" ? options.source : options.report) = args[i + 1];
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

void Report(const Options& options, const std::string& text) {
  if (options.report.empty()) {
    std::fputs(text.c_str(), stderr);
    return;
  }
  std::ofstream out(options.report, std::ios::trunc);
  out << text;
}

bool ReadWhole(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "tws: cannot read " + path + ": " + std::strerror(errno) + "\n";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// An Include of a file that does not exist stops Apache; the suite names its include files
// without writing them. Only a file that is truly absent is created: one that exists but cannot
// be read is left for the check to report.
void CreateMissingIncludes(const std::vector<std::string>& targets) {
  for (const auto& target : targets) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 || errno != ENOENT) continue;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) ::close(fd);
  }
}

ApacheProfile MakeProfile(const std::string& runtimeDir) {
  ApacheProfile profile;
  profile.moduleDir = kApacheModuleDir;
  profile.moduleFiles = ListModuleFiles(kApacheModuleDir);
  profile.runtimeDir = runtimeDir;
  std::error_code ec;
  profile.defaultServerRoot = std::filesystem::current_path(ec).string();
  profile.defaultPidFile = runtimeDir + "/tws.pid";
  if (::access(kSystemMimeTypes, R_OK) == 0) {
    profile.typesConfig = kSystemMimeTypes;
  } else {
    // mod_mime refuses to start without a types file; an empty one serves everything as the
    // default type.
    profile.typesConfig = runtimeDir + "/mime.types";
    CreateMissingIncludes({profile.typesConfig});
  }
  return profile;
}

// Writes `text` to a new file beside `target`; its path, or empty on failure.
std::string WriteCandidate(const std::string& target, const std::string& text) {
  std::string path = target + ".XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return {};
  bool ok = ::fchmod(fd, 0644) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    const int error = errno;
    ::unlink(path.c_str());
    errno = error;
    return {};
  }
  return path;
}

// The profile of this machine, in a runtime folder of tws's own.
bool PrepareProfile(const std::string& source, ApacheProfile& profile, std::string& error) {
  const std::string runtimeBase = RuntimeDir();
  if (runtimeBase.empty()) {
    error = "tws: no runtime folder\n";
    return false;
  }
  const std::string runtimeDir = runtimeBase + "/tws";
  if (::mkdir(runtimeDir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "tws: cannot create " + runtimeDir + "\n";
    return false;
  }
  profile = MakeProfile(runtimeDir);
  if (::geteuid() == 0) {
    // Apache refuses to serve as root; it drops to this account after binding its ports.
    const ServerAccount account = ChooseServerAccount(TranslateHttpdConf(source, profile).serverRoot);
    profile.user = account.user;
    profile.group = account.group;
  }
  return true;
}

}  // namespace

int RunTws(const std::vector<std::string>& args) {
  Options options;
  if (!ParseOptions(args, options)) {
    std::fputs("usage: tws [-f <httpd.conf>] [-t] [-e <file>]\n", stderr);
    return kTwsUsage;
  }
  ::setenv("LANG", "C", 1);
  std::string source, error;
  if (!ReadWhole(options.source, source, error)) {
    Report(options, error);
    return kTwsUsage;
  }
  ApacheProfile profile;
  if (!PrepareProfile(source, profile, error)) {
    Report(options, error);
    return kTwsCannotRun;
  }
  const ApacheTranslation translation = TranslateHttpdConf(source, profile);
  if (!translation.errors.empty()) {
    std::string text;
    for (const auto& e : translation.errors) text += options.source + ": " + e + "\n";
    Report(options, text);
    return kTwsRejected;
  }
  CreateMissingIncludes(translation.includeTargets);

  const std::filesystem::path sourcePath = std::filesystem::absolute(options.source);
  const std::string target = (sourcePath.parent_path() / "tws.conf").string();
  const std::string candidate = WriteCandidate(target, translation.text);
  if (candidate.empty()) {
    Report(options, "tws: cannot write " + target + ".*: " + std::strerror(errno) + "\n");
    return kTwsRejected;
  }
  const ApacheCheck check = CheckApacheConfig(kApacheBinary, translation.serverRoot, candidate, kCheckTimeoutMs);
  if (!check.accepted) {
    ::unlink(candidate.c_str());
    Report(options, check.output);
    return kTwsRejected;
  }
  if (::rename(candidate.c_str(), target.c_str()) != 0) {
    ::unlink(candidate.c_str());
    Report(options, "tws: cannot replace " + target + ": " + std::strerror(errno) + "\n");
    return kTwsRejected;
  }
  if (options.checkOnly) {
    Report(options, check.output);
    return kTwsOk;
  }
  ExecApache(kApacheBinary, translation.serverRoot, target);
  std::fprintf(stderr, "tws: cannot run %s: %s\n", kApacheBinary, std::strerror(errno));
  return kTwsCannotRun;
}

}  // namespace platform
