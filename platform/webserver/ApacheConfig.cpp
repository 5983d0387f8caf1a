#include "platform/webserver/ApacheConfig.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <sys/stat.h>

#include "platform/webserver/ApacheAccess.h"
#include "platform/webserver/ApacheConfLine.h"

namespace platform {
namespace {

// Directives of the old server that this one lacks, and those of the directory-listing module,
// which is not loaded (the suite's folders hide their listings anyway).
constexpr std::string_view kDropped[] = {
    "AccessConfig", "AddModule", "ClearModuleList", "LoadModule", "LockFile", "ResourceConfig",
    "ServerType", "ThreadsPerChild", "AgentLog", "RefererLog", "RefererIgnore",
    "AddAlt", "AddAltByEncoding", "AddAltByType", "AddDescription", "AddIcon", "AddIconByEncoding",
    "AddIconByType", "DefaultIcon", "FancyIndexing", "HeaderName", "IndexIgnore", "IndexOptions",
    "IndexOrderDefault", "ReadmeName",
};

bool IsDropped(const ConfDirective& d) {
  return std::any_of(std::begin(kDropped), std::end(kDropped), [&](std::string_view n) { return d.Is(n); });
}

bool HasWildcard(std::string_view path) { return path.find_first_of("*?[") != std::string_view::npos; }

std::string Absolute(const std::string& path, const std::string& root) {
  if (path.empty() || path[0] == '/' || root.empty()) return path;
  return root.back() == '/' ? root + path : root + "/" + path;
}

bool ParsePort(const std::string& text, int& port) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return false;
  port = value;
  return true;
}

std::string LineError(std::size_t index, const std::string& message) {
  return "line " + std::to_string(index + 1) + ": " + message;
}

// The old server's process settings, which count connections in processes of one connection
// each, and two of this server's names for the same things. The translation writes the threaded
// server's own settings in their place (see WorkerLimits).
constexpr std::string_view kProcessSettings[] = {
    "MaxClients", "MaxRequestWorkers", "StartServers", "MinSpareServers", "MaxSpareServers",
    "MaxRequestsPerChild", "MaxConnectionsPerChild",
};

bool IsProcessSetting(const ConfDirective& d) {
  return std::any_of(std::begin(kProcessSettings), std::end(kProcessSettings), [&](std::string_view n) { return d.Is(n); });
}

// A process setting's number; the old server took what lies outside its range as the nearest end.
bool ParseCount(const std::string& text, int& count) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  count = static_cast<int>(std::clamp<long long>(value, 0, 1 << 30));
  return true;
}

// What the file says at server level, gathered before the translation is written.
struct ServerSettings {
  std::string serverRoot, pidFile, bindAddress;
  int port = 80;
  bool hasListen = false, hasUser = false, hasGroup = false, hasTypesConfig = false, hasReadTimeout = false,
       hasTimeout = false;
  ProcessSettings process;
};

void TakeProcessSetting(const ConfDirective& d, int value, ProcessSettings& p) {
  if (d.Is("MaxClients") || d.Is("MaxRequestWorkers")) p.maxClients = value;
  if (d.Is("StartServers")) p.startServers = value;
  if (d.Is("MinSpareServers")) p.minSpareServers = value;
  if (d.Is("MaxSpareServers")) p.maxSpareServers = value;
  if (d.Is("MaxRequestsPerChild") || d.Is("MaxConnectionsPerChild")) p.maxRequestsPerChild = value;
}

ServerSettings ScanServerSettings(const std::vector<std::string>& lines, std::vector<std::string>& errors) {
  ServerSettings s;
  int depth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ConfDirective d;
    if (!ParseConfDirective(lines[i], d)) continue;
    if (d.IsSectionStart()) ++depth;
    if (d.IsSectionEnd() && depth > 0) --depth;
    if (depth != 0) continue;
    const std::string first = d.args.empty() ? std::string() : d.args[0];
    if (d.Is("ServerRoot")) s.serverRoot = first;
    if (d.Is("PidFile")) s.pidFile = first;
    if (d.Is("BindAddress")) s.bindAddress = first;
    if (d.Is("Listen")) s.hasListen = true;
    if (d.Is("User")) s.hasUser = true;
    if (d.Is("Group")) s.hasGroup = true;
    if (d.Is("TypesConfig")) s.hasTypesConfig = true;
    if (d.Is("RequestReadTimeout")) s.hasReadTimeout = true;
    if (d.Is("Timeout")) s.hasTimeout = true;
    if (IsProcessSetting(d)) {
      int value = 0;
      if (ParseCount(first, value)) {
        TakeProcessSetting(d, value, s.process);
      } else {
        errors.push_back(LineError(i, d.name + " \"" + first + "\" is not a number"));
      }
    }
    if (d.Is("Port") && !ParsePort(first, s.port)) errors.push_back(LineError(i, "Port \"" + first + "\" is not a port number (1-65535)"));
  }
  return s;
}

// Without a bound on reading a request, clients that send theirs a byte at a time hold every
// worker of the server and nobody else is answered. A request's line and header must come within
// 2 s and its body within 5 s, each given a second more per 500 bytes that arrive (the header at
// most 20 s): the workers such clients take are free again within seconds, and a client that
// sends its request at once never meets the bound.
constexpr char kRequestReadTimeout[] = "RequestReadTimeout header=2-20,MinRate=500 body=5,MinRate=500\n";

// A write to a client that takes nothing, or a read from one that sends nothing, is given up
// after 20 s (the server's own default is 60 s, the old server's 300 s). The threaded server
// keeps an answer that waits for its client without a worker, and drops it after this time.
constexpr char kTimeout[] = "Timeout 20\n";

// The CGI daemon's socket, which the server names after the runtime folder and its process id,
// must fit a socket address (108 bytes with its end).
bool CgiSocketFits(const std::string& runtimeDir) { return runtimeDir.size() + sizeof "/cgisock.4294967295" <= 108; }

// The threaded server forks CGI programs from a daemon of its own rather than from a worker
// thread. The workers reach the daemon through a socket in the runtime folder, which only the
// account tws runs as can enter: a server that drops to another account (started as root)
// forks them itself, as does one whose socket path would be too long.
bool UseCgiDaemon(const ApacheProfile& profile) { return profile.user.empty() && CgiSocketFits(profile.runtimeDir); }

std::string Preamble(const ServerSettings& s, const ApacheProfile& profile, const std::string& pidFile) {
  std::string out = "# Made by tws from the suite's httpd.conf for Apache 2.4; make changes in that file.\n";
  out += "DefaultRuntimeDir " + QuoteConfWord(profile.runtimeDir) + "\n";
  bool readTimeouts = false, threaded = false, cgiDaemon = false;
  for (const auto name : ApacheModuleNames()) {
    const std::string file = "mod_" + std::string(name) + ".so";
    if (std::find(profile.moduleFiles.begin(), profile.moduleFiles.end(), file) == profile.moduleFiles.end()) continue;
    if (name == "cgid" && !UseCgiDaemon(profile)) continue;
    if (name == "cgi" && cgiDaemon) continue;
    out += "LoadModule " + std::string(name) + "_module " + QuoteConfWord(profile.moduleDir + "/" + file) + "\n";
    readTimeouts = readTimeouts || name == "reqtimeout";
    threaded = threaded || name == "mpm_event";
    cgiDaemon = cgiDaemon || name == "cgid";
  }
  if (readTimeouts && !s.hasReadTimeout) out += kRequestReadTimeout;
  if (!s.hasTimeout) out += kTimeout;
  if (threaded) out += WorkerLimits(s.process).Directives();
  if (!s.hasTypesConfig && !profile.typesConfig.empty()) out += "TypesConfig " + QuoteConfWord(profile.typesConfig) + "\n";
  if (s.pidFile.empty()) out += "PidFile " + QuoteConfWord(pidFile) + "\n";
  if (!s.hasUser && !profile.user.empty()) out += "User " + QuoteConfWord(profile.user) + "\n";
  if (!s.hasGroup && !profile.group.empty()) out += "Group " + QuoteConfWord(profile.group) + "\n";
  if (!s.hasListen) {
    const bool anyAddress = s.bindAddress.empty() || s.bindAddress == "*";
    out += "Listen " + (anyAddress ? std::string() : s.bindAddress + ":") + std::to_string(s.port) + "\n";
  }
  return out;
}

// The CGI variables, for the programs below /cgi/ alone.
std::string CgiEnvironment(const ApacheProfile& profile) {
  const bool hasEnv = std::find(profile.moduleFiles.begin(), profile.moduleFiles.end(), "mod_env.so") != profile.moduleFiles.end();
  if ((profile.cgiEnvironment.empty() && profile.cgiPassedEnvironment.empty()) || !hasEnv) return {};
  std::string out = "<Location \"/cgi/\">\n";
  for (const auto& [name, value] : profile.cgiEnvironment) {
    out += "    SetEnv " + QuoteConfWord(name) + " " + QuoteConfWord(value) + "\n";
  }
  for (const auto& name : profile.cgiPassedEnvironment) out += "    PassEnv " + QuoteConfWord(name) + "\n";
  return out + "</Location>\n";
}

struct Section {
  std::string name;
  AccessRules rules;
};

}  // namespace

WorkerLimits::WorkerLimits(const ProcessSettings& settings) {
  constexpr int kThreads = 64, kDefaultWorkers = 1024, kMostWorkers = 16384;
  const auto given = [](int value) { return value >= 0; };
  const int workers = given(settings.maxClients) ? std::clamp(settings.maxClients, 1, kMostWorkers) : kDefaultWorkers;
  serverLimit = (workers + kThreads - 1) / kThreads;
  threadsPerChild = (workers + serverLimit - 1) / serverLimit;
  // The server rounds its most workers to whole processes.
  maxRequestWorkers = serverLimit * threadsPerChild;
  const int start = given(settings.startServers) ? (std::max(settings.startServers, 1) + threadsPerChild - 1) / threadsPerChild
                                                 : (serverLimit + 1) / 2;
  startServers = std::clamp(start, 1, serverLimit);
  minSpareThreads = std::clamp(given(settings.minSpareServers) ? settings.minSpareServers : maxRequestWorkers * 3 / 8, 1,
                               maxRequestWorkers);
  // The server keeps at least a process's worth more than the least.
  maxSpareThreads = std::max(given(settings.maxSpareServers) ? settings.maxSpareServers : maxRequestWorkers * 3 / 4,
                             minSpareThreads + threadsPerChild);
  maxConnectionsPerChild = given(settings.maxRequestsPerChild) ? settings.maxRequestsPerChild : 0;
}

std::string WorkerLimits::Directives() const {
  return "ServerLimit " + std::to_string(serverLimit) + "\nThreadLimit " + std::to_string(threadsPerChild) +
         "\nThreadsPerChild " + std::to_string(threadsPerChild) + "\nMaxRequestWorkers " +
         std::to_string(maxRequestWorkers) + "\nStartServers " + std::to_string(startServers) + "\nMinSpareThreads " +
         std::to_string(minSpareThreads) + "\nMaxSpareThreads " + std::to_string(maxSpareThreads) +
         "\nMaxConnectionsPerChild " + std::to_string(maxConnectionsPerChild) + "\n";
}

const std::vector<std::string_view>& ApacheModuleNames() {
  static const std::vector<std::string_view> names{
      "mpm_event", "authn_core", "authn_file", "auth_basic", "authz_core", "authz_host", "authz_user",
      "log_config", "mime",      "dir",        "alias",      "cgid",       "cgi",        "reqtimeout",
      "env",
  };
  return names;
}

ApacheTranslation TranslateHttpdConf(std::string_view source, const ApacheProfile& profile) {
  ApacheTranslation result;
  const std::vector<std::string> lines = SplitConfLines(source);
  const ServerSettings settings = ScanServerSettings(lines, result.errors);
  result.serverRoot = settings.serverRoot.empty() ? profile.defaultServerRoot : settings.serverRoot;
  result.pidFile = Absolute(settings.pidFile.empty() ? profile.defaultPidFile : settings.pidFile, result.serverRoot);

  std::string body;
  std::vector<Section> sections;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    ConfDirective d;
    if (!ParseConfDirective(line, d)) {
      body += line + "\n";
      continue;
    }
    if (d.IsSectionStart()) {
      sections.push_back({d.SectionName(), {}});
    } else if (d.IsSectionEnd()) {
      if (!sections.empty()) {
        Section& top = sections.back();
        for (const auto& e : top.rules.Errors()) result.errors.push_back(LineError(i, "<" + top.name + ">: " + e));
        body += top.rules.Render(d.indent + "    ");
        sections.pop_back();
      }
    } else if (d.Is("Port") || d.Is("BindAddress") || IsDropped(d) || (sections.empty() && IsProcessSetting(d))) {
      continue;
    } else if (d.Is("Order") || d.Is("Allow") || d.Is("Deny") || d.Is("Satisfy") || d.Is("Require")) {
      if (sections.empty()) {
        result.errors.push_back(LineError(i, d.name + " is only allowed inside a section"));
      } else {
        sections.back().rules.Take(d);
      }
      continue;
    } else if (d.Is("Include") && !d.args.empty()) {
      if (HasWildcard(d.args[0])) {
        body += d.indent + "IncludeOptional " + QuoteConfWord(d.args[0]) + "\n";
        continue;
      }
      result.includeTargets.push_back(Absolute(d.args[0], result.serverRoot));
      struct stat st {};
      if (profile.missingIncludesOptional && ::stat(result.includeTargets.back().c_str(), &st) != 0 && errno == ENOENT) {
        body += d.indent + "IncludeOptional " + QuoteConfWord(d.args[0]) + "\n";
        continue;
      }
    }
    body += line + "\n";
  }
  if (!sections.empty()) result.errors.push_back("<" + sections.back().name + "> is not closed");
  result.text = Preamble(settings, profile, result.pidFile) + body + CgiEnvironment(profile);
  return result;
}

}  // namespace platform
