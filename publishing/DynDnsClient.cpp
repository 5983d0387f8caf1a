/*
 * Sends one HTTP request at a time to a dynamic DNS service and keeps what the reply says. Update
 * and BackgroundUpdate check the host name, build the object name and hand it to Exchange, which
 * runs Transfer, parses the line and lets ApplyReply store the effect. Each way out of Exchange
 * passes through Finish, which records the result and takes down the request and session. m_lock
 * guards the shared state but is not held during network calls, so Abort and the getters can run
 * meanwhile.
 */
#include "publishing/DynDnsClient.h"

#include <algorithm>
#include <cstring>

#include "common/HttpSession.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "platform/inet/HttpRequest.h"
#include "platform/inet/InetUrl.h"

using namespace platform;

namespace {

constexpr char kDefaultInstance[] = "3.5";
constexpr std::size_t kInstanceBufferSize = 50;
constexpr std::size_t kAddressBufferSize = kDynDnsAddressMax + 1;
constexpr std::size_t kHostNameBufferSize = 256;
constexpr std::size_t kHostNameMax = kHostNameBufferSize - 1;
// Compared with the object name after percent-encoding, which can make the values longer than
// their stored text.
constexpr std::size_t kObjectNameMax = 511;
constexpr char kDefaultAddress[] = "0.0.0.0";
constexpr int kDefaultServicePort = 80;

// Bounds of the exchange; Abort cuts every one of them short.
constexpr int kConnectTimeoutMs = 15000;
constexpr int kResponseTimeoutMs = 30000;
constexpr int kReadTimeoutMs = 30000;

std::string FindInstanceName(int folderLevels) {
  char buffer[kInstanceBufferSize] = {};
  FindInstanceKey(buffer, sizeof buffer, folderLevels, kDefaultInstance);
  return buffer[0] ? buffer : kDefaultInstance;
}

// The smaller of the two sizes is passed on, so a caller's limit can shorten the value but not
// overrun the local buffer.
std::string ReadSetting(const std::string& keyPath, const char* name, const char* defaultText,
                        std::size_t size = kProductStringMax) {
  char buffer[kProductStringMax];
  ReadProductStringN(keyPath.c_str(), name, defaultText, buffer, std::min(size, sizeof buffer));
  return buffer;
}

std::string Text(const char* text) { return text ? text : ""; }

bool IsAllowedLength(const char* hostName) {
  return hostName && hostName[0] != '\0' && std::strlen(hostName) <= kHostNameMax;
}

}  // namespace

CDynDnsClient::CDynDnsClient(int folderLevels, int /*reserved*/)
    : m_instanceName(FindInstanceName(folderLevels)),
      m_keyPath(std::string(kProductBaseKey) + "\\" + m_instanceName + "\\Dynamic DNS") {
  // Runs before the lock is taken, because Configure locks m_lock itself and a std::mutex cannot
  // be locked twice by one thread.
  Configure();
  std::lock_guard lock(m_lock);
  m_currentAddress = ReadSetting(m_keyPath, "Current IP", kDefaultAddress, kAddressBufferSize);
  m_hostName = ReadSetting(m_keyPath, "Host Name", "", kHostNameBufferSize);
  m_result = m_hostName.empty() ? kDynDnsBadHostName : kDynDnsOk;
}

// Defined here because the unique_ptr members need the complete CHttpSession and HttpRequest
// types, which the header only declares.
CDynDnsClient::~CDynDnsClient() = default;

// Fills a local Settings and swaps it in under the lock at the end, so a reader sees either the
// old set or the new one, not a mixture. If the key cannot be opened, the port stays 80 and the
// account number 0.
void CDynDnsClient::Configure() {
  Settings settings;
  settings.serviceHost = ReadSetting(m_keyPath, "Service Host", "");
  settings.domain = ReadSetting(m_keyPath, "Domain", "");
  settings.secondDomain = ReadSetting(m_keyPath, "Second Domain", "");
  settings.accountId = ReadSetting(m_keyPath, "Account ID", "");
  settings.accountKey = ReadSetting(m_keyPath, "Account Key", "");

  std::string version = ReadSetting(m_keyPath, "DLL Version", "");
  if (version.empty()) {
    version = m_instanceName;
    version.erase(std::remove(version.begin(), version.end(), '.'), version.end());
  }
  settings.scriptName = "scripts/dynhost" + PercentEncode(version) + ".dll";

  CRegKeyEntry key;
  if (key.Open(HKEY_LOCAL_MACHINE, m_keyPath.c_str(), KEY_READ) == ERROR_SUCCESS) {
    const DWORD port = key.GetDwordDefault("Service Port", kDefaultServicePort);
    settings.servicePort = port >= 1 && port <= 65535 ? static_cast<int>(port) : kDefaultServicePort;
    // Values above 2147483647 turn negative: a stored 0xFFFFFFFF is sent as wid=-1.
    settings.accountNumber = static_cast<std::int32_t>(key.GetDwordDefault("Account Number", 0));
  }

  std::lock_guard lock(m_lock);
  m_settings = std::move(settings);
}

// Takes the lock itself, so callers must not hold it. With script version 35, account number 7 and
// host "home", the Plain form begins "scripts/dynhost35.dll?add&hname=home" and ends "&wid=7".
std::string CDynDnsClient::BuildObjectName(RequestForm form, const char* hostName, const char* address) const {
  std::lock_guard lock(m_lock);
  std::string name = m_settings.scriptName + "?add";
  if (form != RequestForm::CheckWithoutHost) name += "&hname=" + PercentEncode(Text(hostName));
  name += "&id=" + PercentEncode(m_settings.accountId);
  name += "&key=" + PercentEncode(m_settings.accountKey);
  name += "&wid=" + std::to_string(m_settings.accountNumber);
  if (form == RequestForm::WithAddress) name += "&ip=" + PercentEncode(Text(address));
  if (form == RequestForm::Check || form == RequestForm::CheckWithoutHost) name += "&ip=CHECK";
  return name;
}

std::uint16_t CDynDnsClient::Update(const char* hostName, const char* address) {
  // The length check comes first because it also rejects null, which the next test would
  // dereference.
  if (!IsAllowedLength(hostName) || hostName[0] == '_') {
    Finish(kDynDnsBadHostName);
    return kDynDnsBadHostName;
  }
  const RequestForm form = address ? RequestForm::WithAddress : RequestForm::Plain;
  return Exchange(BuildObjectName(form, hostName, address), DynDnsRequest::Update, hostName);
}

std::uint16_t CDynDnsClient::BackgroundUpdate(const char* hostName) {
  if (!IsAllowedLength(hostName)) {
    Finish(kDynDnsBadHostName);
    return kDynDnsBadHostName;
  }
  const RequestForm form = hostName[0] == '_' ? RequestForm::CheckWithoutHost : RequestForm::Check;
  return Exchange(BuildObjectName(form, hostName, nullptr), DynDnsRequest::Background, hostName);
}

void CDynDnsClient::Abort() {
  // The flag is set before locking. Transfer tests it under the same lock before opening a
  // request, so either it sees the flag and opens none, or this call finds the request and aborts
  // it.
  m_abort = true;
  std::lock_guard lock(m_lock);
  if (m_request) m_request->Abort();
  if (m_session) m_session->Abort();
}

std::uint16_t CDynDnsClient::Exchange(const std::string& objectName, DynDnsRequest request,
                                      const std::string& hostName) {
  // Clears an Abort left over from before this exchange; one that arrives from here on counts.
  m_abort = false;
  std::string url;
  {
    std::lock_guard lock(m_lock);
    m_result = kDynDnsBusy;
    m_session = std::make_unique<CHttpSession>();
    url = MakeHttpUrl(m_settings.serviceHost, m_settings.servicePort, objectName);
  }
  if (m_abort) {
    Finish(kDynDnsBusy);
    return kDynDnsBusy;
  }
  // No service host, or one that is not a host name, can never be reached.
  if (url.empty()) {
    Finish(kDynDnsNoConnection);
    return kDynDnsNoConnection;
  }
  if (objectName.size() > kObjectNameMax) {
    Finish(kDynDnsOpenFailed);
    return kDynDnsOpenFailed;
  }
  std::string line;
  std::uint16_t result = Transfer(url, &line);
  if (result == kDynDnsOk) {
    // The tokenizer mostly splits at blanks alone, so a carriage return would stay attached to the
    // last word of the message.
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    const DynDnsReply reply = ParseDynDnsReply(line, request);
    // Applied before Finish, so a caller that sees kDynDnsOk from GetResult also finds the new
    // address.
    ApplyReply(reply, request, hostName);
    result = reply.result;
  }
  Finish(result);
  return result;
}

// Opens, sends and reads the first line of the reply; kDynDnsOk with the line, or the code of
// the stage that failed.
std::uint16_t CDynDnsClient::Transfer(const std::string& url, std::string* line) {
  HttpRequestOptions options;
  // A redirect is therefore seen as a status other than 200 and ends in kDynDnsSendFailed.
  options.followRedirects = false;
  options.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
  options.connectTimeoutMs = kConnectTimeoutMs;
  options.responseTimeoutMs = kResponseTimeoutMs;

  // A plain pointer lets the blocking calls below run without the lock, which Abort needs in order
  // to interrupt them.
  HttpRequest* request = nullptr;
  {
    std::lock_guard lock(m_lock);
    if (!m_abort) {
      m_request = m_session->OpenRequest(url, options);
      request = m_request.get();
    }
  }
  if (!request || m_abort) return kDynDnsOpenFailed;

  // The request lives until Finish, which takes the lock that Abort holds while it uses it.
  const InetResult sent = request->Send();
  if (!sent.Ok()) {
    // Failing to resolve or connect means the service was not reached; other send errors, and a
    // status other than 200, share kDynDnsSendFailed.
    const bool unreachable = sent.status == InetStatus::ResolveFailed || sent.status == InetStatus::ConnectFailed;
    return unreachable ? kDynDnsNoConnection : kDynDnsSendFailed;
  }
  if (request->StatusCode() != 200 || m_abort) return kDynDnsSendFailed;
  if (!request->ReadLine(*line, kDynDnsReplyLineMax, kReadTimeoutMs).Ok()) return kDynDnsException;
  return kDynDnsOk;
}

// The store is written before locking, so getters do not wait for it. The message is replaced for
// refused replies and background checks too, while address and host name change only after a
// successful Update.
void CDynDnsClient::ApplyReply(const DynDnsReply& reply, DynDnsRequest request, const std::string& hostName) {
  if (request == DynDnsRequest::Update && reply.result == kDynDnsOk) {
    WriteProductStringCreate(m_keyPath.c_str(), "Host Name", hostName.c_str());
    WriteProductStringCreate(m_keyPath.c_str(), "Current IP", reply.address.c_str());
  }
  std::lock_guard lock(m_lock);
  m_serviceMessage = reply.message;
  if (request == DynDnsRequest::Update && reply.result == kDynDnsOk) {
    m_currentAddress = reply.address;
    m_hostName = hostName;
  }
}

// Moves the handles out under the lock. Callers must not hold m_lock, and no pointer to the
// request may be used afterwards.
void CDynDnsClient::Finish(std::uint16_t result) {
  std::unique_ptr<HttpRequest> request;
  std::unique_ptr<CHttpSession> session;
  {
    std::lock_guard lock(m_lock);
    request = std::move(m_request);
    session = std::move(m_session);
    m_result = result;
  }
  // Closed outside the lock: an Abort arriving now finds no handles and returns at once.
  if (request) request->Close();
}

int CDynDnsClient::GetResult() const {
  std::lock_guard lock(m_lock);
  return m_result;
}

std::string CDynDnsClient::GetCurrentAddress() const {
  std::lock_guard lock(m_lock);
  return m_currentAddress;
}

std::string CDynDnsClient::GetHostName() const {
  std::lock_guard lock(m_lock);
  return m_hostName;
}

std::string CDynDnsClient::GetServiceMessage() const {
  std::lock_guard lock(m_lock);
  return m_serviceMessage;
}

std::string CDynDnsClient::GetDomain() const {
  std::lock_guard lock(m_lock);
  return m_settings.domain;
}

std::string CDynDnsClient::GetSecondDomain() const {
  std::lock_guard lock(m_lock);
  return m_settings.secondDomain;
}

// Initialization of a local static happens once, even when several threads make the first call
// together.
CDynDnsClient& GetDynDnsClient() {
  static CDynDnsClient client(1, 0);
  return client;
}
