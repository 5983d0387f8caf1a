/*
 * Runs FTP operations one after another on a single libcurl easy handle, whose control connection
 * is reused between them. Login must come first, because it builds the base URL and creates the
 * handle. Each operation then calls Prepare with a URL made from the current folder, adds its own
 * options and calls Perform, which blocks until the transfer ends. The current folder is kept here
 * as text and changes only after the server has accepted it. The session's abort flag is checked
 * before and during a transfer.
 */
#include "platform/inet/FtpConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "platform/inet/CurlSupport.h"
#include "platform/inet/InetUrl.h"

namespace platform {
namespace {

constexpr std::size_t kMaxListing = 16 * 1024 * 1024;

// A '/' would lead out of the current folder, and CR or LF would end the command line that Remove
// builds. The length 4 is needed so that the NUL is part of the set.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view("/\r\n\0", 4)) == std::string_view::npos;
}

// Folder text to URL path: each segment percent-encoded, an absolute folder marked by "%2F" so
// that libcurl sends it to the server with its leading '/'.
std::string FolderUrlPath(const std::string& folder) {
  // Empty segments are dropped: "/pub/my files//" becomes "%2Fpub/my%20files", "/" alone becomes
  // "%2F", and an empty folder gives an empty path.
  std::string path;
  std::size_t pos = 0;
  if (!folder.empty() && folder.front() == '/') {
    path = "%2F";
    pos = 1;
  }
  bool first = true;
  while (pos <= folder.size()) {
    const std::size_t slash = std::min(folder.find('/', pos), folder.size());
    if (slash > pos) {
      if (!first) path += '/';
      path += PercentEncode(std::string_view(folder).substr(pos, slash - pos));
      first = false;
    }
    pos = slash + 1;
  }
  return path;
}

// Refers to the caller's bytes without copying them, so they must stay valid until the upload has
// returned.
struct MemorySource {
  std::string_view data;
  std::size_t pos = 0;
};

// Copies the next part, at most what libcurl's buffer holds. Once pos reaches the end it returns
// 0, which libcurl takes as the end of the data.
std::size_t ReadMemory(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  const std::size_t n = std::min(size * count, source->data.size() - source->pos);
  std::memcpy(buffer, source->data.data() + source->pos, n);
  source->pos += n;
  return n;
}

std::size_t ReadFileChunk(char* buffer, std::size_t size, std::size_t count, void* user) {
  std::FILE* file = static_cast<std::FILE*>(user);
  const std::size_t n = std::fread(buffer, 1, size * count, file);
  // A plain 0 would mean end of file, so a read error has to abort the upload explicitly.
  if (n == 0 && std::ferror(file)) return CURL_READFUNC_ABORT;
  return n;
}

struct Listing {
  std::string text;
  bool tooLarge = false;
};

// Returning 0 for a non-empty block makes libcurl stop with a general write error. The flag lets
// ListNames tell this case apart and report TooLarge.
std::size_t WriteListing(char* data, std::size_t size, std::size_t count, void* user) {
  auto* listing = static_cast<Listing*>(user);
  const std::size_t n = size * count;
  if (listing->text.size() + n > kMaxListing) {
    listing->tooLarge = true;
    return 0;
  }
  listing->text.append(data, n);
  return n;
}

}  // namespace

// libcurl holds pointers to this object and its error buffer after Prepare, so it must keep its
// address while the handle is in use.
struct FtpConnection::Impl {
  std::shared_ptr<InternetSessionState> session;
  FtpLogin login;
  FtpOptions options;
  std::string baseUrl;  // "ftp://host:port/"
  std::string folder;
  CURL* easy = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
  }

  // A nonzero return makes libcurl end the transfer with the code that CurlResult maps to Aborted.
  // The connection does not register as an AbortTarget, so an abort takes effect at the next
  // progress call.
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Impl*>(user)->session->aborted ? 1 : 0;
  }

  std::string FolderUrl(const std::string& path) const {
    std::string url = baseUrl + FolderUrlPath(path);
    if (url.back() != '/') url += '/';
    return url;
  }

  // Resets the handle for one operation. The live control connection survives the reset, so
  // operations after the first do not log in again.
  void Prepare(const std::string& url) {
    // Clears what the last operation set, such as NOBODY, UPLOAD or pointers to its local
    // variables. Options for one operation must therefore be set after Prepare, not before.
    curl_easy_reset(easy);
    ApplySessionOptions(easy, session->options);
    errorBuffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    // Sends the whole folder path in one CWD command instead of one for each segment.
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    if (!login.user.empty()) {
      curl_easy_setopt(easy, CURLOPT_USERNAME, login.user.c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, login.password.c_str());
    }
    // libcurl is passive by default; "-" selects active mode with the address picked by libcurl.
    if (!options.passive) curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
    // libcurl takes this limit in whole seconds, so it is rounded up: 1500 ms gives (1500 + 999) /
    // 1000 = 2. The minimum of 1 matters because 0 would not mean an immediate timeout to libcurl.
    const long responseSeconds = std::max(1L, (options.responseTimeoutMs + 999L) / 1000L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, options.connectTimeoutMs)));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseSeconds);
    curl_easy_setopt(easy, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(std::max(1, options.responseTimeoutMs)));
    // Together with the next option this ends a transfer that stays below 1 byte per second for
    // the stall time.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, (options.stallTimeoutMs + 999L) / 1000L));
    // Progress reporting is off by default, and OnProgress would not be called without this.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  }

  InetResult Perform() {
    // An aborted session fails here without any network traffic.
    if (session->aborted) return MakeResult(InetStatus::Aborted, 0, "aborted");
    return CurlResult(curl_easy_perform(easy), errorBuffer);
  }

  // Stores the reader's bytes under the encoded name in the current folder. The size is announced
  // beforehand, so it must match what the reader delivers; source has to live until the call
  // returns.
  InetResult Upload(const std::string& remoteName, curl_read_callback reader, void* source,
                    curl_off_t size) {
    Prepare(FolderUrl(folder) + PercentEncode(remoteName));
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, reader);
    curl_easy_setopt(easy, CURLOPT_READDATA, source);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, size);
    return Perform();
  }
};

FtpConnection::FtpConnection(std::shared_ptr<InternetSessionState> session, FtpLogin login,
                             FtpOptions options)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->session = std::move(session);
  m_impl->login = std::move(login);
  m_impl->options = options;
}

FtpConnection::~FtpConnection() = default;

// Checks the login data before any network use, then creates the handle used by the later
// operations. A port of 0 becomes 21.
InetResult FtpConnection::Login() {
  Impl& impl = *m_impl;
  const int port = impl.login.port == 0 ? 21 : impl.login.port;
  if (!IsValidHost(impl.login.server) || port < 1 || port > 65535) {
    return MakeResult(InetStatus::BadArgument, 0, "invalid server name or port");
  }
  // Both values are sent as FTP command lines, where CR or LF would end the command early.
  if (impl.login.user.find_first_of("\r\n") != std::string::npos ||
      impl.login.password.find_first_of("\r\n") != std::string::npos) {
    return MakeResult(InetStatus::BadArgument, 0, "invalid user name or password");
  }
  impl.baseUrl = "ftp://" + UrlHost(impl.login.server) + ":" + std::to_string(port) + "/";
  impl.easy = curl_easy_init();
  if (!impl.easy) return MakeResult(InetStatus::Failed, 0, "out of memory");
  // Logging in without a transfer: libcurl connects, sends USER and PASS and stops.
  impl.Prepare(impl.baseUrl);
  curl_easy_setopt(impl.easy, CURLOPT_NOBODY, 1L);
  return impl.Perform();
}

// Builds the new folder as text and has the server enter it; impl.folder is replaced only on
// success. From "pub", the name "new/" gives "pub/new", while "/new" replaces the whole path. An
// empty name succeeds at once and changes nothing.
InetResult FtpConnection::ChangeDirectory(std::string_view folder) {
  Impl& impl = *m_impl;
  if (folder.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return MakeResult(InetStatus::BadArgument, 0, "invalid folder name");
  }
  if (folder.empty()) return {};
  std::string next;
  if (folder.front() == '/' || impl.folder.empty()) {
    next = std::string(folder);
  } else {
    next = impl.folder + "/" + std::string(folder);
  }
  while (next.size() > 1 && next.back() == '/') next.pop_back();
  impl.Prepare(impl.FolderUrl(next));
  curl_easy_setopt(impl.easy, CURLOPT_NOBODY, 1L);
  InetResult result = impl.Perform();
  if (result.Ok()) impl.folder = std::move(next);
  return result;
}

const std::string& FtpConnection::CurrentDirectory() const { return m_impl->folder; }

InetResult FtpConnection::PutFile(const std::filesystem::path& localFile, std::string_view remoteName) {
  if (!IsPlainName(remoteName)) return MakeResult(InetStatus::BadArgument, 0, "invalid remote file name");
  std::FILE* file = std::fopen(localFile.c_str(), "rb");
  if (!file) return MakeResult(InetStatus::NotFound, errno, "cannot open " + localFile.string());
  struct stat info {};
  // Opening a directory for reading can succeed, and a pipe has no size to announce, so both are
  // turned away here.
  if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    return MakeResult(InetStatus::BadArgument, 0, localFile.string() + " is not a file");
  }
  InetResult result = m_impl->Upload(std::string(remoteName), &ReadFileChunk, file,
                                     static_cast<curl_off_t>(info.st_size));
  std::fclose(file);
  return result;
}

InetResult FtpConnection::PutData(std::string_view data, std::string_view remoteName) {
  if (!IsPlainName(remoteName)) return MakeResult(InetStatus::BadArgument, 0, "invalid remote file name");
  MemorySource source{data, 0};
  return m_impl->Upload(std::string(remoteName), &ReadMemory, &source,
                        static_cast<curl_off_t>(data.size()));
}

// The name goes into the command as it is, without percent-encoding, because DELE is sent as plain
// text and not as part of a URL.
InetResult FtpConnection::Remove(std::string_view remoteName) {
  if (!IsPlainName(remoteName)) return MakeResult(InetStatus::BadArgument, 0, "invalid remote file name");
  Impl& impl = *m_impl;
  const std::string command = "DELE " + std::string(remoteName);
  curl_slist* commands = curl_slist_append(nullptr, command.c_str());
  if (!commands) return MakeResult(InetStatus::Failed, 0, "out of memory");
  // After the folder change and without a transfer, so the name is taken in the current folder.
  impl.Prepare(impl.FolderUrl(impl.folder));
  curl_easy_setopt(impl.easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(impl.easy, CURLOPT_POSTQUOTE, commands);
  InetResult result = impl.Perform();
  // libcurl keeps the pointer to the list and does not copy it, so the handle must let go of it
  // before the list is freed.
  curl_easy_setopt(impl.easy, CURLOPT_POSTQUOTE, nullptr);
  curl_slist_free_all(commands);
  return result;
}

InetResult FtpConnection::ListNames(std::vector<std::string>& names) {
  names.clear();
  Impl& impl = *m_impl;
  Listing listing;
  impl.Prepare(impl.FolderUrl(impl.folder));
  curl_easy_setopt(impl.easy, CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(impl.easy, CURLOPT_WRITEFUNCTION, &WriteListing);
  curl_easy_setopt(impl.easy, CURLOPT_WRITEDATA, &listing);
  InetResult result = impl.Perform();
  // Tested before the general result, which in this case holds just the write error caused by
  // WriteListing.
  if (listing.tooLarge) return MakeResult(InetStatus::TooLarge, 0, "the folder listing is too large");
  if (!result.Ok()) return result;
  std::size_t pos = 0;
  // Splits at LF and drops a CR before it; a last line without LF still counts.
  // "a.txt\r\npub/b.txt\r\n" gives "a.txt" and "b.txt".
  while (pos < listing.text.size()) {
    std::size_t end = listing.text.find('\n', pos);
    if (end == std::string::npos) end = listing.text.size();
    std::string name = listing.text.substr(pos, end - pos);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    // Some servers list "folder/name" for NLST; the name is what follows the last '/'.
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (!name.empty()) names.push_back(std::move(name));
    pos = end + 1;
  }
  return {};
}

// Fetches the whole listing and looks for an exact, case-sensitive match. A name with '/' is never
// found, since ListNames strips folder parts. On failure exists stays false, so the result must be
// checked before relying on it.
InetResult FtpConnection::FileExists(std::string_view remoteName, bool& exists) {
  exists = false;
  std::vector<std::string> names;
  InetResult result = ListNames(names);
  if (!result.Ok()) return result;
  exists = std::find(names.begin(), names.end(), remoteName) != names.end();
  return {};
}

}  // namespace platform
