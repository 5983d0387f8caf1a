#pragma once
// The outcome of an operation of the internet layer: a kind the caller can act on, the
// underlying code for messages, and a text for the user. Texts never carry credentials.

#include <string>

namespace platform {

enum class InetStatus {
  Ok,
  BadArgument,    // a host, URL, name or header the layer refuses (malformed, CR/LF, option-like)
  ResolveFailed,  // the host name does not resolve
  ConnectFailed,  // no connection could be made
  LoginFailed,    // the server refused the user name or password
  NotFound,       // the remote folder or file does not exist or may not be used
  Timeout,        // a bounded wait ran out
  Aborted,        // Abort() was called
  TooLarge,       // a reply exceeded the layer's bound
  Failed,         // any other failure of the protocol or the transfer
};

struct InetResult {
  InetStatus status = InetStatus::Ok;
  int code = 0;      // libcurl's code for HTTP and FTP, errno for sockets; 0 on success
  std::string text;  // what went wrong, in words; empty on success

  bool Ok() const { return status == InetStatus::Ok; }
};

}  // namespace platform
