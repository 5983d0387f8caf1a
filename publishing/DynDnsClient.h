#pragma once
// CDynDnsClient: the HTTP client of the dynamic DNS service that keeps the public host name
// ("<host name>.<domain>") pointing at this computer's current address. It sends one kind of
// request, an "add" that registers a host name or refreshes the address behind it, as a GET of
//   scripts/dynhost<V>.dll?add&hname=<host>&id=<account id>&key=<account key>&wid=<account number>[&ip=...]
// and reads the service's one-line reply (DynDnsReply.h). Every value is percent-encoded.
//
// Settings, under "Software\Quorvex, Inc.\Tamrel\<instance>\Dynamic DNS" of HKEY_LOCAL_MACHINE
// in the settings store (a file only its owner may read); none has a built-in value:
//   "Service Host"    REG_SZ     the service's host name or address
//   "Service Port"    REG_DWORD  its HTTP port, 80 when absent or out of range
//   "Domain"          REG_SZ     the dynamic DNS domain the host name lives in
//   "Second Domain"   REG_SZ     the second public domain of page addresses
//   "Account ID"      REG_SZ     the service account's id
//   "Account Key"     REG_SZ     the service account's key
//   "Account Number"  REG_DWORD  the service account's number, sent as a signed decimal
//   "DLL Version"     REG_SZ     optional: the version in the script's name (V above); when
//                                empty, the instance name without its dots ("3.5" -> "35")
// and the values the client keeps: "Host Name" (the host part of the public name), "Current IP"
// (the address last reported, "0.0.0.0" when absent). The account values are never logged,
// shown or put anywhere but the request.
//
// Threads: the client owns no thread. Update and BackgroundUpdate block until the exchange is
// over and run on one worker at a time (the caller admits them); Abort may be called from any
// other thread while one runs. The getters may be called from any thread; they give the state
// of the last finished exchange (the result is kDynDnsBusy while one runs).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "publishing/DynDnsReply.h"
#include "publishing/DynDnsResult.h"

class CHttpSession;
namespace platform {
class HttpRequest;
}

class CDynDnsClient {
 public:
  // The four requests.
  enum class RequestForm {
    Plain,             // ...&wid=<n>
    WithAddress,       // ...&wid=<n>&ip=<address>
    Check,             // ...&wid=<n>&ip=CHECK
    CheckWithoutHost,  // ?add&id=...&key=...&wid=<n>&ip=CHECK, no host name sent
  };

  // Finds the instance name (FindInstanceKey with folderLevels and the default "3.5"), runs
  // Configure, and reads "Current IP" and "Host Name". The result starts at 0, or at
  // kDynDnsBadHostName when no host name is stored. `reserved` is not used.
  CDynDnsClient(int folderLevels, int reserved);
  virtual ~CDynDnsClient();
  CDynDnsClient(const CDynDnsClient&) = delete;
  CDynDnsClient& operator=(const CDynDnsClient&) = delete;

  // Reads the service settings again (service host and port, domains, account values, script
  // version). Not while an exchange runs.
  void Configure();

  // Registers hostName with the service, or refreshes its address: `address` is the one to
  // register, null for the address the request comes from. A null or empty host name, one
  // that begins with "_" or is longer than 255 characters gives kDynDnsBadHostName at once,
  // without traffic. On a "200" reply with a valid address, stores "Host Name" and "Current
  // IP" and keeps both; otherwise nothing is stored.
  std::uint16_t Update(const char* hostName, const char* address);
  // The daily check ("&ip=CHECK"); a host name that begins with "_" is not sent. Null, empty
  // or longer than 255 characters: kDynDnsBadHostName at once. Stores nothing, changes no
  // address; the reply's notice becomes the service message.
  std::uint16_t BackgroundUpdate(const char* hostName);
  // Any thread: cancels the running exchange, which then ends promptly with the code of the
  // stage it was in (501, 503, 504, 600 or 999). Nothing happens when none runs; an Abort
  // before an exchange starts does not carry over to it.
  void Abort();

  // The object name (no leading "/") of a request with these values, percent-encoded. Null
  // values count as empty; hostName is ignored by CheckWithoutHost, address by all but
  // WithAddress.
  std::string BuildObjectName(RequestForm form, const char* hostName, const char* address) const;

  // Result code of the last operation (kDynDnsBusy while one runs).
  int GetResult() const;
  // The address last reported by the service.
  std::string GetCurrentAddress() const;
  // The host name as stored ("Host Name").
  std::string GetHostName() const;
  // The notice of the last reply that was read; emptied when a reply is read.
  std::string GetServiceMessage() const;
  // The settings "Domain" and "Second Domain".
  std::string GetDomain() const;
  std::string GetSecondDomain() const;
  // The product instance name, and the "Dynamic DNS" key path under HKEY_LOCAL_MACHINE.
  const std::string& GetInstanceName() const { return m_instanceName; }
  const std::string& GetKeyPath() const { return m_keyPath; }

 private:
  struct Settings {
    std::string serviceHost;
    int servicePort = 80;
    std::string scriptName;  // "scripts/dynhost<V>.dll", V encoded
    std::string domain;
    std::string secondDomain;
    std::string accountId;
    std::string accountKey;
    std::int32_t accountNumber = 0;
  };

  // Steps common to both updates: session, request, status, reply line; then the reply's
  // effect. The result is also kept.
  std::uint16_t Exchange(const std::string& objectName, DynDnsRequest request, const std::string& hostName);
  std::uint16_t Transfer(const std::string& url, std::string* line);
  void ApplyReply(const DynDnsReply& reply, DynDnsRequest request, const std::string& hostName);
  void Finish(std::uint16_t result);

  const std::string m_instanceName;
  const std::string m_keyPath;

  mutable std::mutex m_lock;  // guards everything below but the abort flag
  Settings m_settings;
  std::string m_currentAddress;
  std::string m_hostName;
  int m_result = kDynDnsOk;
  std::string m_serviceMessage;
  std::unique_ptr<CHttpSession> m_session;
  std::unique_ptr<platform::HttpRequest> m_request;

  std::atomic<bool> m_abort{false};
};

// The program's one client, made on first use with one folder level and destroyed at exit.
CDynDnsClient& GetDynDnsClient();
