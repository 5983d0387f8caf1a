/*
 * Runs an upload and the page's Test over one connection each, and turns the first step that fails
 * into a result code. Both connect, enter the folder if one is set, and then transfer; the action
 * first reads and checks its file, so a refused file never causes a connection.
 */
#include "response/FtpAction.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/inet/InternetSession.h"
#include "response/EventFile.h"
#include "response/ProfileKey.h"

using namespace platform;

namespace {

FtpOutcome Outcome(int code, InetResult inet = {}) { return FtpOutcome{code, std::move(inet), {}}; }

std::unique_ptr<FtpConnection> Connect(InternetSession& session, const FtpSettings& settings,
                                       const FtpOptions& options, InetResult& result) {
  FtpLogin login{settings.server, static_cast<int>(settings.port), settings.username, settings.password};
  FtpOptions active = options;
  active.passive = false;
  return session.ConnectFtp(login, active, result);
}

}  // namespace

std::string RemoteFileName(const std::string& localPath) {
  // Only '/' separates: "/a/b.jpg" gives "b.jpg", and a path without '/' is returned whole.
  const std::size_t slash = localPath.find_last_of('/');
  return slash == std::string::npos ? localPath : localPath.substr(slash + 1);
}

FtpOutcome RunFtpTest(const FtpSettings& settings, const FtpOptions& options) {
  InternetSession session;
  InetResult result;
  auto ftp = Connect(session, settings, options, result);
  if (!ftp) return Outcome(kFtpInternetError, result);
  if (!settings.directory.empty() && !ftp->ChangeDirectory(settings.directory).Ok()) return Outcome(kFtpNoDirectory);

  std::vector<std::string> names;
  // The names are listed after the folder change, so the search below looks at the folder that
  // will receive the test file.
  result = ftp->ListNames(names);
  if (!result.Ok()) return Outcome(kFtpInternetError, result);
  std::string name;
  // If test_file_1.txt and test_file_2.txt are listed, the third is taken. When all 1000 are in
  // use, name stays empty and the Test reports kFtpCannotWrite.
  for (int n = 1; n <= kMaxTestFileNumber && name.empty(); ++n) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "test_file_%d.txt", n);
    if (std::find(names.begin(), names.end(), candidate) == names.end()) name = candidate;
  }
  // The test text goes up from memory: no local file that a link in the folder could redirect.
  if (name.empty() || !ftp->PutData(kTestFileText, name).Ok()) return Outcome(kFtpCannotWrite);
  if (!ftp->Remove(name).Ok()) return Outcome(kFtpCannotRemove);
  return Outcome(kFtpOk);
}

FtpOutcome RunFtpAction(int profileId, const FtpSettings& settings, const FtpOptions& options) {
  std::string file;
  {
    // The inner block releases the profile's mutex before any network work, so a slow server does
    // not block others that need the key.
    CProfileKey key;
    if (key.Open(profileId) != ProfileKeyStatus::Ok) return Outcome(kFtpNoProfileKey);
    // A failed read leaves file empty and so ends as kFtpNoFile.
    ReadText(key.Key(), ResponseValue::kFtpFile, file);
  }
  if (file.empty()) return Outcome(kFtpNoFile);
  const std::string local = ResolveEventFile(profileId, file);
  if (local.empty()) {
    FtpOutcome refused = Outcome(kFtpNotEventFile);
    refused.file = file;
    return refused;
  }

  InternetSession session;
  InetResult result;
  auto ftp = Connect(session, settings, options, result);
  if (!ftp) return Outcome(kFtpInternetError, result);
  if (!settings.directory.empty() && !ftp->ChangeDirectory(settings.directory).Ok()) return Outcome(kFtpNoDirectory);
  // The content comes from the resolved path but the remote name from the recorded one, so a link
  // keeps its own name on the server.
  result = ftp->PutFile(local, RemoteFileName(file));
  if (!result.Ok()) return Outcome(kFtpCannotWrite, result);
  return Outcome(kFtpOk);
}
