#pragma once
// The web server's configuration file "httpd.conf" in the "conf" folder of the server root: the
// default file written when none exists, the port read from an existing one, the values the basic
// page shows, and the whole file written again from those values. The file is in the old server's
// directive language; tws turns it into what the system's server runs.
//
// Every function here is called on the supervisor's window thread. None throws; failures come
// back as an HttpdConfResult whose message is the text of the "ERROR!" box the caller shows.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The port of a new configuration: a program without privileges cannot bind port 80 here.
inline constexpr int kDefaultWebServerPort = 8080;
// ServerAdmin of a new configuration; the basic page keeps it hidden.
inline constexpr const char kDefaultServerAdmin[] = "webmaster@localhost";

// The folders and files the configuration names, built from the install folder.
struct HttpdConfPaths {
  std::string installFolder;  // "Installed Dir", without a trailing '/'
  std::string serverRoot;     // the install folder's "programs" folder

  static HttpdConfPaths FromInstallFolder(std::string_view installFolder);
  std::string Configuration() const;  // <server root>/conf/httpd.conf
  std::string Temporary() const;      // <server root>/conf/temp.conf, the rewrite's temporary file
  std::string UsersFile() const;      // <server root>/users/users
  std::string PidFile() const;        // <install folder>/logs/tmserver_httpd.pid
};

// The basic page's values (and the users page's allow-all flag, which the parser sets).
struct HttpdConfValues {
  std::string serverRoot;    // R
  std::string documentRoot;  // D
  int port = 0;              // P
  std::string adminAddress;  // A
  bool allowAll = true;      // no users AuthName line: everybody may read the document root
};

struct HttpdConfResult {
  bool ok = true;
  std::string message;  // set when !ok
};

// The default file for `paths`, line for line.
std::string MakeDefaultHttpdConf(const HttpdConfPaths& paths);

// The rewritten file for `values`, line for line; "# Build date: <date> <time>" is its second
// line. The admin folder's block names the folder that "ScriptAlias /admin/" maps, so its
// password keeps guarding the admin programs wherever the document root lies. An empty
// administrator address is written as kDefaultServerAdmin.
std::string MakeRewrittenHttpdConf(const HttpdConfValues& values, const HttpdConfPaths& paths,
                                   std::string_view buildDate, std::string_view buildTime);

// Empty when `values` can be written; else the reason, for the page to show. Refused: a port
// outside 1-65535, an empty server or document root, and values holding quotes, backslashes,
// control characters or line ends (they would end the value and start directives of their own);
// the administrator address must also be one word.
std::string ValidateHttpdConfValues(const HttpdConfValues& values);

// Start-up: reads the port of an existing configuration into `currentPort`, or writes the default
// file (currentPort = kDefaultWebServerPort) when there is none. A file that exists but cannot
// be read fails with "Could not open configuration file" and is left alone; one that cannot be
// created fails with "Could not create "<path>"". The included files are created empty when they
// do not exist.
HttpdConfResult WriteDefaultHttpdConf(const HttpdConfPaths& paths, int& currentPort);

// Sets `currentPort` from the last "Port" directive of the file whose number is 1-65535; leaves it
// unchanged when there is none. Fails with "Could not open configuration file".
HttpdConfResult ReadHttpdConfPort(const std::string& path, int& currentPort);

// Fills `values` from the file: ServerRoot and DocumentRoot without their quotes, Port (1-65535;
// other numbers are ignored), ServerAdmin, and allowAll = false when the users' AuthName line
// ("Quorvex Web Server") is present, else true. Directives are recognised by their first word,
// in any case. Fails with "Could not open configuration file", leaving `values` as they were.
HttpdConfResult ParseHttpdConf(const std::string& path, HttpdConfValues& values);

// The two readers above on a text already read.
void ReadHttpdConfPortText(std::string_view text, int& currentPort);
void ParseHttpdConfText(std::string_view text, HttpdConfValues& values);

// Writes the configuration again from `values` (after ValidateHttpdConfValues, whose text is the
// failure message): through the temporary file, which then replaces the configuration in one
// step. Only after that is `reportPort` called with the new port (the caller makes it the
// current port and tells the main program). On any failure the configuration stays as it was.
HttpdConfResult RewriteHttpdConf(const HttpdConfValues& values, const HttpdConfPaths& paths,
                                 const std::function<void(int port)>& reportPort);
