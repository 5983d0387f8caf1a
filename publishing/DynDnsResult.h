#pragma once
// Result codes of the dynamic DNS client, returned as unsigned 16-bit values. The host-name
// dialogs turn them into messages.

#include <cstdint>

enum DynDnsResult : std::uint16_t {
  kDynDnsOk = 0,               // the service answered "200"
  kDynDnsHostTaken = 404,      // the service answered "404": the host name is taken
  kDynDnsNotUpdated = 406,     // the service answered "406": the address was not updated
  kDynDnsEmptyReply = 500,     // no first token in the reply, or a "200" without a valid address
  kDynDnsNoConnection = 501,   // no connection to the service host could be made
  kDynDnsUnknownReply = 502,   // any other first token
  kDynDnsSendFailed = 503,     // the request could not be sent, or the HTTP status was not 200
  kDynDnsOpenFailed = 504,     // the request could not be opened
  kDynDnsException = 600,      // the transfer broke while the reply was read
  kDynDnsBadHostName = 601,    // the host name is missing or not allowed
  kDynDnsBusy = 999,           // the exchange is running, or it ended before a session was made
};
