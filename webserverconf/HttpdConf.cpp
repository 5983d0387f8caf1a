/*
 * Generates, reads and rewrites the web server's configuration in Apache httpd syntax. The default
 * and the rewritten text are put together from the same block helpers, so they differ only in the
 * header, the values filled in and the document root's access rules. Parsing takes the settings
 * back out of such a text, with the password rule recognised by its AuthName line. The text
 * functions touch no files; thin wrappers around them read and write through ConfFile and turn
 * failures into a message. A rewrite checks the values first, then replaces the file, creates the
 * include files and reports the port.
 */
#include "webserverconf/HttpdConf.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/InstallPaths.h"
#include "webserverconf/ConfFile.h"

namespace {

constexpr const char kCouldNotOpen[] = "Could not open configuration file";

// Adds no escapes, so a quote or backslash inside the text would change how the line is read;
// ValidateHttpdConfValues refuses both in the values it checks.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The first word of a directive line and the text after it, trimmed; false for blank lines and
// comments.
bool SplitDirective(std::string_view line, std::string& name, std::string& rest) {
  // "  Port  8080 " gives the name "Port" and the rest "8080"; a directive without arguments gives
  // an empty rest.
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] == '#') return false;
  auto end = line.find_first_of(" \t", start);
  if (end == std::string_view::npos) end = line.size();
  name.assign(line.substr(start, end - start));
  rest = TrimBlanks(line.substr(end));
  return true;
}

// Directive names are compared without regard to case, as httpd does. The casts are needed because
// tolower() is undefined for negative char values.
bool IsNamed(std::string_view name, std::string_view directive) {
  if (name.size() != directive.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(directive[i]))) return false;
  }
  return true;
}

// The number at the start of `text`, when it is a port.
bool LeadingPort(std::string_view text, int& port) {
  int value = 0;
  // Parsing stops at the first character that is no digit, so "8080 x" gives 8080. "abc", "0" and
  // "70000" return false and leave port as it was.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() || value < 1 || value > 65535) return false;
  port = value;
  return true;
}

// Removes every quote, not just an outer pair, which undoes Quoted() for values that hold none
// themselves.
std::string WithoutQuotes(std::string text) {
  std::erase(text, '"');
  return text;
}

bool HasUnsafeCharacter(std::string_view text) {
  for (const char c : text) {
    // Compared as unsigned, so the bytes of UTF-8 letters (0x80 and up) pass; as negative char
    // values they would count as below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == '\\') return true;
  }
  return false;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(name);
}

// Lines 5-17 of the default file.
void AppendCommonLines(std::string& out, const std::string& i) {
  // These paths hang below the install folder, so logs, aliases and the PID file stay where they
  // are when the server root or document root is changed.
  out += "ServerName \"Quorvex\"\n";
  out += "DirectoryIndex index.html\n";
  out += "AccessFileName .htaccess\n";
  out += "ErrorLog " + Quoted(i + "/logs/tmserver_error.log") + "\n";
  out += "CustomLog " + Quoted(i + "/logs/tmserver_access.log") + " common\n";
  out += "PidFile " + Quoted(i + "/logs/tmserver_httpd.pid") + "\n";
  out += "LogLevel alert\n";
  // The doubled escapes leave \" in the file, which httpd needs for quotes inside a quoted format
  // string.
  out += "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"\" combined\n";
  out += "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b\" common\n";
  out += "LogFormat \"%{Referer}i -> %U\" referer\n";
  out += "LogFormat \"%{User-agent}i\" agent\n";
  out += "Alias /quorvex/ " + Quoted(i + "/webcast/") + "\n";
  out += "ScriptAlias /cgi/ " + Quoted(i + "/webcast/cgi/") + "\n";
}

// Lines 18-23: the folder "/".
void AppendRootBlock(std::string& out) {
  // Settings for "/" are inherited by every folder: .htaccess files are ignored unless a more
  // specific block, such as the admin one, allows them again.
  out += "<Directory \"/\">\n";
  out += "    Options FollowSymLinks\n";
  out += "    AllowOverride None\n";
  out += "    IndexIgnore *.*\n";
  out += "    IndexIgnore ..\n";
  out += "</Directory>\n";
}

// Lines 26-36: the body of the admin folder's block, its password file below `root`.
void AppendAdminBody(std::string& out, const std::string& root) {
  // The caller must have written the opening <Directory> line; this part ends with the closing
  // tag.
  out += "    Options FollowSymLinks MultiViews\n";
  out += "    AllowOverride AuthConfig\n";
  out += "    AuthName \"Quorvex Web Server Admin\"\n";
  out += "    AuthType Basic\n";
  out += "    AuthUserFile " + Quoted(root + "/users/admin") + "\n";
  out += "    Require  valid-user\n";
  out += "    IndexIgnore *.*\n";
  out += "    IndexIgnore ..\n";
  out += "    Order allow,deny\n";
  out += "    Allow from all\n";
  out += "</Directory>\n";
}

// Lines 45-52: the cgi folder and the .htaccess files.
void AppendCgiAndHtaccess(std::string& out, const std::string& i) {
  out += "<Directory " + Quoted(i + "/webcast/cgi") + ">\n";
  out += "    Options None\n";
  out += "    AllowOverride None\n";
  out += "</Directory>\n";
  out += "<Files .htaccess>\n";
  // With this order a matching Deny wins over an Allow, so .htaccess files are never served to
  // clients.
  out += "    Order allow,deny\n";
  out += "    Deny from all\n";
  out += "</Files>\n";
}

// Lines 53-54: the two include blocks the main program also looks for.
void AppendIncludes(std::string& out, const std::string& root) {
  out += "# TM-317 Wireless include file. Do not touch.\nInclude " + Quoted(root + "/conf/wireless.conf") + "\n";
  out += "# TM-318 Put your private configuration in this file\nInclude " + Quoted(root + "/conf/usersdef.conf") + "\n";
}

// httpd refuses to start when an Include names a missing file, so both must exist, even if empty.
// Files already there keep their content.
void CreateIncludeFiles(const std::string& root) {
  ConfFile::CreateEmptyFileIfAbsent(root + "/conf/wireless.conf");
  ConfFile::CreateEmptyFileIfAbsent(root + "/conf/usersdef.conf");
}

HttpdConfResult Failure(std::string message) { return HttpdConfResult{false, std::move(message)}; }

// Returns an empty string when the value is acceptable, otherwise a sentence that starts with
// `what`.
std::string ValueProblem(std::string_view what, std::string_view value) {
  if (value.empty()) return std::string(what) + " must not be empty.";
  if (HasUnsafeCharacter(value)) {
    return std::string(what) + " must not contain quotes, backslashes, control characters or line ends.";
  }
  return {};
}

}  // namespace

HttpdConfPaths HttpdConfPaths::FromInstallFolder(std::string_view installFolder) {
  HttpdConfPaths paths;
  // Trailing slashes are cut because the generated paths append "/webcast" and the like:
  // "/opt/app//" becomes "/opt/app". A lone "/" stays.
  paths.installFolder = std::string(installFolder);
  while (paths.installFolder.size() > 1 && paths.installFolder.back() == '/') paths.installFolder.pop_back();
  paths.serverRoot = InstallPaths::Join(paths.installFolder, "\\programs");
  return paths;
}

std::string HttpdConfPaths::Configuration() const { return JoinPath(serverRoot, "conf/httpd.conf"); }
// Lies in the same folder as the configuration, since rename() cannot move a file to another file
// system.
std::string HttpdConfPaths::Temporary() const { return JoinPath(serverRoot, "conf/temp.conf"); }
std::string HttpdConfPaths::UsersFile() const { return JoinPath(serverRoot, "users/users"); }
std::string HttpdConfPaths::PidFile() const { return JoinPath(installFolder, "logs/tmserver_httpd.pid"); }

// The document root is open to everybody here, while the admin folder asks for a password from the
// start.
std::string MakeDefaultHttpdConf(const HttpdConfPaths& paths) {
  const std::string& s = paths.serverRoot;
  const std::string& i = paths.installFolder;
  std::string out;
  out += "ServerRoot " + Quoted(s) + "\n";
  out += "Port " + std::to_string(kDefaultWebServerPort) + "\n";
  out += "ServerAdmin " + std::string(kDefaultServerAdmin) + "\n";
  out += "DocumentRoot " + Quoted(i + "/webcast") + "\n";
  AppendCommonLines(out, i);
  AppendRootBlock(out);
  out += "ScriptAlias /admin/ " + Quoted(i + "/webcast/admin/") + "\n";
  out += "<Directory " + Quoted(i + "/webcast/admin/") + ">\n";
  AppendAdminBody(out, s);
  out += "<Directory " + Quoted(i + "/webcast") + ">\n";
  out += "    Options FollowSymLinks MultiViews\n";
  out += "    AllowOverride None\n";
  out += "    IndexIgnore *.*\n";
  out += "    IndexIgnore ..\n";
  out += "    Order allow,deny\n";
  out += "    Allow from all\n";
  out += "</Directory>\n";
  AppendCgiAndHtaccess(out, i);
  AppendIncludes(out, s);
  return out;
}

// Does not check the values; RewriteHttpdConf validates them before calling. The server root and
// document root come from `values`, but logs, aliases and the admin folder still come from the
// install folder in `paths`.
std::string MakeRewrittenHttpdConf(const HttpdConfValues& values, const HttpdConfPaths& paths,
                                   std::string_view buildDate, std::string_view buildTime) {
  const std::string& r = values.serverRoot;
  const std::string& d = values.documentRoot;
  const std::string& i = paths.installFolder;
  std::string out;
  out += "# This file was created by Quorvex Webserver\n";
  out += "# Build date: " + std::string(buildDate) + " " + std::string(buildTime) + "\n";
  out += "ServerRoot " + Quoted(r) + "\n";
  out += "Port " + std::to_string(values.port) + "\n";
  out += "ServerAdmin " + (values.adminAddress.empty() ? std::string(kDefaultServerAdmin) : values.adminAddress) + "\n";
  out += "DocumentRoot " + Quoted(d) + "\n";
  AppendCommonLines(out, i);
  AppendRootBlock(out);
  out += "<Directory " + Quoted(d) + ">\n";
  out += "    Options FollowSymLinks MultiViews\n";
  if (values.allowAll) {
    out += "    AllowOverride None\n";
  } else {
    out += "    AllowOverride AuthConfig\n";
    // ParseHttpdConfText recognises password protection by this exact name, so the two strings
    // must be changed together.
    out += "    AuthName \"Quorvex Web Server\"\n";
    out += "    AuthType Basic\n";
    out += "    AuthUserFile " + Quoted(r + "/users/users") + "\n";
    out += "    Require  valid-user\n";
  }
  out += "    IndexIgnore *.*\n";
  out += "    IndexIgnore ..\n";
  out += "    Order allow,deny\n";
  out += "    Allow from all\n";
  out += "</Directory>\n";
  out += "ScriptAlias /admin/ " + Quoted(i + "/webcast/admin/") + "\n";
  out += "<Directory " + Quoted(i + "/webcast/admin/") + ">\n";
  AppendAdminBody(out, r);
  AppendCgiAndHtaccess(out, i);
  AppendIncludes(out, r);
  return out;
}

std::string ValidateHttpdConfValues(const HttpdConfValues& values) {
  if (values.port < 1 || values.port > 65535) return "The port must be a number from 1 to 65535.";
  if (auto problem = ValueProblem("The server root", values.serverRoot); !problem.empty()) return problem;
  if (auto problem = ValueProblem("The document root", values.documentRoot); !problem.empty()) return problem;
  if (!values.adminAddress.empty()) {
    if (auto problem = ValueProblem("The administrator address", values.adminAddress); !problem.empty()) return problem;
    // The address is written without quotes, so a space would split it into two arguments. Tabs
    // were already refused as control characters.
    if (values.adminAddress.find(' ') != std::string::npos) return "The administrator address must be one word.";
  }
  return {};
}

HttpdConfResult WriteDefaultHttpdConf(const HttpdConfPaths& paths, int& currentPort) {
  const std::string path = paths.Configuration();
  std::string text;
  const ConfFile::FileRead read = ConfFile::ReadWholeFile(path, text);
  // An existing configuration is never rewritten here; only its port is picked up.
  if (read == ConfFile::FileRead::Ok) return ReadHttpdConfPort(path, currentPort);
  // Only a file that is truly absent is replaced by the default: one that exists but cannot be
  // read holds the operator's settings.
  if (read == ConfFile::FileRead::Unreadable) return Failure(kCouldNotOpen);
  // Keep closes the gap between the read above and this write: a file that appears in between
  // survives and yields EEXIST.
  const int error = ConfFile::WriteFileAtomically(path, MakeDefaultHttpdConf(paths), 0644, ConfFile::ExistingFile::Keep);
  if (error == EEXIST) return ReadHttpdConfPort(path, currentPort);  // written meanwhile by another copy
  if (error != 0) return Failure("Could not create " + Quoted(path));
  // Set only once the file is in place, so a failure leaves the caller's port unchanged.
  currentPort = kDefaultWebServerPort;
  CreateIncludeFiles(paths.serverRoot);
  return {};
}

HttpdConfResult ReadHttpdConfPort(const std::string& path, int& currentPort) {
  std::string text;
  // Unlike WriteDefaultHttpdConf, an absent file is a failure here too, and currentPort stays as
  // it was.
  if (ConfFile::ReadWholeFile(path, text) != ConfFile::FileRead::Ok) return Failure(kCouldNotOpen);
  ReadHttpdConfPortText(text, currentPort);
  return {};
}

void ReadHttpdConfPortText(std::string_view text, int& currentPort) {
  std::string name, rest;
  for (const auto& line : ConfFile::SplitLines(text)) {
    int port = 0;
    // The last valid Port line wins: "Port 80" followed by "Port 8080" gives 8080, and a later
    // "Port abc" changes nothing. Without a valid line currentPort keeps its value.
    if (SplitDirective(line, name, rest) && IsNamed(name, "Port") && LeadingPort(rest, port)) currentPort = port;
  }
}

HttpdConfResult ParseHttpdConf(const std::string& path, HttpdConfValues& values) {
  std::string text;
  if (ConfFile::ReadWholeFile(path, text) != ConfFile::FileRead::Ok) return Failure(kCouldNotOpen);
  ParseHttpdConfText(text, values);
  return {};
}

void ParseHttpdConfText(std::string_view text, HttpdConfValues& values) {
  // Only this field is reset, because open access is shown by the lack of an AuthName line. The
  // others keep what the caller passed in when their directive is missing.
  values.allowAll = true;
  std::string name, rest;
  for (const auto& line : ConfFile::SplitLines(text)) {
    if (!SplitDirective(line, name, rest)) continue;
    if (IsNamed(name, "ServerRoot")) {
      values.serverRoot = WithoutQuotes(rest);
    } else if (IsNamed(name, "DocumentRoot")) {
      values.documentRoot = WithoutQuotes(rest);
    } else if (IsNamed(name, "Port")) {
      // The result can be ignored: an invalid number leaves values.port untouched.
      LeadingPort(rest, values.port);
    } else if (IsNamed(name, "ServerAdmin")) {
      // Taken as it stands, quotes included, since the generated line has none.
      values.adminAddress = rest;
    } else if (IsNamed(name, "AuthName") && rest == "\"Quorvex Web Server\"") {
      // The comparison includes the closing quote, so the admin folder's longer AuthName, present
      // in both generated texts, does not switch this off.
      values.allowAll = false;
    }
  }
}

HttpdConfResult RewriteHttpdConf(const HttpdConfValues& values, const HttpdConfPaths& paths,
                                 const std::function<void(int port)>& reportPort) {
  // Checked before anything is written, so refused values leave the current configuration
  // untouched.
  if (std::string problem = ValidateHttpdConfValues(values); !problem.empty()) return Failure(problem);
  const std::string path = paths.Configuration();
  const std::string text = MakeRewrittenHttpdConf(values, paths, __DATE__, __TIME__);
  const int error = ConfFile::WriteFileAtomically(path, text, 0644, ConfFile::ExistingFile::Replace, paths.Temporary());
  if (error != 0) return Failure("Could not write " + Quoted(path) + ": " + std::strerror(error));
  // The Include lines name the server root from `values`, which may differ from the one in
  // `paths`, so the files are created there.
  CreateIncludeFiles(values.serverRoot);
  // Reached only when the new file is in place; an empty function is allowed and skipped.
  if (reportPort) reportPort(values.port);
  return {};
}
