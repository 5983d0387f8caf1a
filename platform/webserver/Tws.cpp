#include "platform/webserver/Tws.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/RuntimeDir.h"
#include "platform/process/Process.h"
#include "platform/webserver/ApacheConfLine.h"
#include "platform/webserver/ApacheConfig.h"
#include "platform/webserver/ApacheRunner.h"
#include "platform/webserver/FrameRelayKeeper.h"

namespace platform {
namespace {

constexpr int kCheckTimeoutMs = 60000;
constexpr int kLeftServerWaitMs = 5000;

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

// The installation a configuration belongs to: the folder above its server root (the suite's
// server root is the installation's "programs" folder).
std::filesystem::path InstallationOf(const std::string& serverRoot) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::weakly_canonical(serverRoot, ec);
  return root.has_parent_path() ? root.parent_path() : root;
}

// True when `path` (made absolute and free of links and dot components) lies below `folder`.
bool LiesBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
  return !ec && end == folder.end() && rest != real.end();
}

// An Include must name a file of the installation: Apache reads what it names with the
// server's rights and prints the lines it does not understand.
std::string IncludesOutside(const std::vector<std::string>& targets, const std::filesystem::path& installation,
                            const std::string& source) {
  std::string errors;
  for (const auto& target : targets) {
    if (LiesBelow(target, installation)) continue;
    errors += source + ": Include " + target + " lies outside the installation " + installation.string() +
              "; only its own files may be included\n";
  }
  return errors;
}

// A server started as root reads its users files as the account it drops to: their folders get
// that account's group, with the set-group-id bit so that files the users page writes there
// later get it too, and the files owner and group read only.
void ShareUsersFiles(const std::string& source, const std::string& serverRoot, const std::filesystem::path& installation,
                     const std::string& group) {
  const struct group* entry = ::getgrnam(group.c_str());
  if (!entry) return;
  const gid_t gid = entry->gr_gid;
  for (const auto& line : SplitConfLines(source)) {
    ConfDirective d;
    if (!ParseConfDirective(line, d) || !d.Is("AuthUserFile") || d.args.empty()) continue;
    std::filesystem::path file = d.args[0];
    if (file.is_relative()) file = std::filesystem::path(serverRoot) / file;
    if (!LiesBelow(file, installation)) continue;
    std::error_code ec;
    file = std::filesystem::weakly_canonical(file, ec);
    const std::string folder = file.parent_path().string();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0750) == 0) ::lstat(folder.c_str(), &st);
    if (S_ISDIR(st.st_mode) && ::chown(folder.c_str(), static_cast<uid_t>(-1), gid) == 0) {
      ::chmod(folder.c_str(), (st.st_mode & 07757) | S_ISGID | S_IRGRP | S_IXGRP);
    }
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::chown(file.c_str(), static_cast<uid_t>(-1), gid) == 0) {
      ::chmod(file.c_str(), (st.st_mode & 0640) | S_IRGRP);
    }
  }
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

// The live translation of one httpd.conf, named after its path so that a check and the server
// of the same configuration meet on it.
std::string LiveTranslationPath(const std::string& runtimeDir, const std::string& source) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : source) hash = (hash ^ c) * 0x100000001b3ull;
  char name[40];
  std::snprintf(name, sizeof name, "live-%016llx.conf", static_cast<unsigned long long>(hash));
  return runtimeDir + "/" + name;
}

// The frame relay of the frame programs (frameprograms/FrameRelay.h) and what the programs
// below /cgi/ are told of it: the name of its socket and the account it runs as (the frame
// programs talk to no other). Both come from the server's own environment, so that a graceful
// restart, which reads a translation that a check (another process) wrote, keeps them.
constexpr char kFrameRelayProgram[] = "tmframes";
constexpr char kFrameRelayVariable[] = "TAMREL_FRAME_RELAY";
constexpr char kFrameRelayUidVariable[] = "TAMREL_FRAME_RELAY_UID";

// Binds the relay's socket and starts its keeper (FrameRelayKeeper.h), as the account tws runs
// as; the relay answers that account and the server's. The socket listens before the server
// starts: a viewer that comes before the relay serves waits for it rather than being shown the
// no-picture image of a camera that runs. No relay installed beside tws: the name stays empty and
// the frame programs show their no-picture image. False, with `error`, when the relay cannot
// listen or cannot run at all (the start fails, which the supervisor tells).
bool StartFrameRelay(const ApacheProfile& profile, std::string& error) {
  ::setenv(kFrameRelayUidVariable, std::to_string(::geteuid()).c_str(), 1);
  ::setenv(kFrameRelayVariable, "", 1);
  const std::string program = platform::ProgramFolder() + "/" + kFrameRelayProgram;
  if (::access(program.c_str(), X_OK) != 0) return true;
  std::string serverUid = std::to_string(::geteuid());
  if (!profile.user.empty()) {
    if (const passwd* pw = ::getpwnam(profile.user.c_str())) serverUid = std::to_string(pw->pw_uid);
  }
  std::string name;
  FrameRelayKeeping keeping;
  keeping.listener = ListenOnFreeName("tamrel-frames-" + std::to_string(::getpid()), name, error);
  if (keeping.listener < 0) return false;
  keeping.program = program;
  keeping.args = {name, serverUid};
  const pid_t keeper = StartFrameRelayKeeper(keeping, error);
  // The keeper holds the socket for the server's life; the server itself does not.
  ::close(keeping.listener);
  if (keeper < 0) return false;
  ::setenv(kFrameRelayVariable, name.c_str(), 1);
  return true;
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
  profile.cgiPassedEnvironment = {kFrameRelayVariable, kFrameRelayUidVariable};
  if (::geteuid() == 0) {
    // Apache refuses to serve as root; it drops to this account after binding its ports.
    const ServerAccount account = ChooseServerAccount(TranslateHttpdConf(source, profile).serverRoot);
    profile.user = account.user;
    profile.group = account.group;
  }
  return true;
}

// A pid file that names no running server of `conf` is left from a server that ended without
// removing it; Apache takes it as a server already running when its number has been reused.
void RemoveStalePidFile(const std::string& pidFile, const std::string& conf) {
  if (pidFile.empty()) return;
  std::ifstream in(pidFile);
  long pid = 0;
  if (!in) return;
  in >> pid;
  const std::string cmdline = pid > 0 ? platform::ReadProcessFile(static_cast<pid_t>(pid), "cmdline") : std::string();
  if (cmdline.find(std::string("\0-f\0") + conf + '\0') == std::string::npos) ::unlink(pidFile.c_str());
}

}  // namespace

int RunTws(const std::vector<std::string>& args) {
  Options options;
  if (!ParseOptions(args, options)) {
    std::fputs("usage: tws [-f <httpd.conf>] [-t] [-e <file>]\n", stderr);
    return kTwsUsage;
  }
  ::setenv("LANG", "C", 1);
  // The relay's variables are the running server's (StartFrameRelay); a check only needs them
  // defined.
  ::setenv(kFrameRelayVariable, "", 0);
  ::setenv(kFrameRelayUidVariable, "", 0);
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
  // A check changes nothing on disk: absent includes are taken as empty, the candidate is made
  // in tws's runtime folder. The server runs a fixed file beside httpd.conf that includes the
  // live translation in the runtime folder, which an accepted check replaces, so that a restart
  // reads the last accepted text and never a rejected one.
  profile.missingIncludesOptional = options.checkOnly;
  const ApacheTranslation translation = TranslateHttpdConf(source, profile);
  if (!translation.errors.empty()) {
    std::string text;
    for (const auto& e : translation.errors) text += options.source + ": " + e + "\n";
    Report(options, text);
    return kTwsRejected;
  }
  if (const std::string outside = IncludesOutside(translation.includeTargets, InstallationOf(translation.serverRoot),
                                                  options.source);
      !outside.empty()) {
    Report(options, outside);
    return kTwsRejected;
  }
  if (!options.checkOnly) {
    CreateMissingIncludes(translation.includeTargets);
    if (!profile.group.empty()) {
      ShareUsersFiles(source, translation.serverRoot, InstallationOf(translation.serverRoot), profile.group);
    }
  }

  const std::filesystem::path sourcePath = std::filesystem::weakly_canonical(std::filesystem::absolute(options.source));
  const std::string live = LiveTranslationPath(profile.runtimeDir, sourcePath.string());
  const std::string candidate = WriteCandidate(live, translation.text);
  if (candidate.empty()) {
    Report(options, "tws: cannot write " + live + ".*: " + std::strerror(errno) + "\n");
    return kTwsRejected;
  }
  const ApacheCheck check = CheckApacheConfig(kApacheBinary, translation.serverRoot, candidate, kCheckTimeoutMs);
  if (!check.accepted) {
    ::unlink(candidate.c_str());
    Report(options, check.output);
    return kTwsRejected;
  }
  if (::rename(candidate.c_str(), live.c_str()) != 0) {
    ::unlink(candidate.c_str());
    Report(options, "tws: cannot replace " + live + ": " + std::strerror(errno) + "\n");
    return kTwsRejected;
  }
  if (options.checkOnly) {
    Report(options, check.output);
    return kTwsOk;
  }
  const std::string target = (sourcePath.parent_path() / "tws.conf").string();
  const std::string stub = "# Made by tws: the configuration in effect is the translation of " + sourcePath.string() +
                           ",\n# kept in the runtime folder and replaced by each accepted check.\nInclude " +
                           QuoteConfWord(live) + "\n";
  const std::string written = WriteCandidate(target, stub);
  if (written.empty() || ::rename(written.c_str(), target.c_str()) != 0) {
    if (!written.empty()) ::unlink(written.c_str());
    Report(options, "tws: cannot write " + target + ": " + std::strerror(errno) + "\n");
    return kTwsRejected;
  }
  // What a dead server of this configuration left would keep the port, or its pid file would
  // make Apache refuse to start ("already running").
  EndLeftServers(target, translation.serverRoot, kLeftServerWaitMs);
  RemoveStalePidFile(translation.pidFile, target);
  if (!StartFrameRelay(profile, error)) {
    Report(options, "tws: " + error + "\n");
    return kTwsCannotRun;
  }
  ExecApache(kApacheBinary, translation.serverRoot, target);
  std::fprintf(stderr, "tws: cannot run %s: %s\n", kApacheBinary, std::strerror(errno));
  return kTwsCannotRun;
}

}  // namespace platform
