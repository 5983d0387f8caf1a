#pragma once
// An FTP connection: one logged-in control connection, kept open between operations, with a
// current folder of its own. Transfers are binary. Every wait is bounded by the options.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inet/InetResult.h"

namespace platform {

struct InternetSessionState;

struct FtpLogin {
  std::string server;    // host name or address (see IsValidHost)
  int port = 21;         // 0 gives 21
  std::string user;      // empty: anonymous
  std::string password;  // handed to libcurl only; never logged
};

struct FtpOptions {
  bool passive = false;          // false: active mode (the server connects back to us)
  int connectTimeoutMs = 15000;
  int responseTimeoutMs = 30000; // each server reply, and the server's connect-back
  int stallTimeoutMs = 30000;    // a transfer that moves no byte for this long fails
};

class FtpConnection {
 public:
  ~FtpConnection();
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;

  // Changes the current folder: absolute with a leading '/', else relative to the current
  // one (at first the login folder). NotFound when the server refuses it; the current folder
  // then stays.
  InetResult ChangeDirectory(std::string_view folder);
  // The current folder as given to ChangeDirectory ("" for the login folder).
  const std::string& CurrentDirectory() const;

  // Stores a local file, or bytes from memory, under `remoteName` in the current folder.
  // `remoteName` is a plain file name: BadArgument when it is empty or holds '/', CR or LF.
  InetResult PutFile(const std::filesystem::path& localFile, std::string_view remoteName);
  InetResult PutData(std::string_view data, std::string_view remoteName);

  // Deletes `remoteName` in the current folder; Failed when the server refuses.
  InetResult Remove(std::string_view remoteName);

  // The names in the current folder (NLST), at most 16 MiB of listing.
  InetResult ListNames(std::vector<std::string>& names);
  // Whether the current folder lists `remoteName`.
  InetResult FileExists(std::string_view remoteName, bool& exists);

 private:
  friend class InternetSession;
  FtpConnection(std::shared_ptr<InternetSessionState> session, FtpLogin login, FtpOptions options);
  InetResult Login();

  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
