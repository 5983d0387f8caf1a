#pragma once
// The dynamic DNS service's reply: one line of blank-separated tokens,
//   "200 <x> <x> <address> [<notice>] [<notice>]"   success, with the address recorded
//   "<code> <x> [<notice>]"                         failure: 404 host name taken, 406 not updated
// A token ends at a blank; only the address of a "200" reply also ends at a line feed or
// carriage return, so every other token that ends the line keeps its line feed ("404\n" is not
// "404"). Runs of blanks count as one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "publishing/DynDnsResult.h"

// The longest reply line that is read, its line feed included.
inline constexpr std::size_t kDynDnsReplyLineMax = 1022;
// The longest address the client keeps.
inline constexpr std::size_t kDynDnsAddressMax = 19;

// Splits a line into tokens one at a time, each call with its own delimiters (as strtok does):
// leading delimiters are skipped, the token runs to the next delimiter, which is consumed.
class CDynDnsReplyTokenizer {
 public:
  explicit CDynDnsReplyTokenizer(std::string_view line) : m_rest(line) {}
  // The next token, or nothing when only delimiters are left. Blanks (space, tab) always
  // delimit; endsAtLineEnd adds line feed and carriage return.
  std::optional<std::string_view> Next(bool endsAtLineEnd = false);

 private:
  std::string_view m_rest;
};

// Which request a reply answers.
enum class DynDnsRequest {
  Update,      // registers the host name or refreshes its address; the reply's address is kept
  Background,  // the daily check; the address tokens are skipped
};

struct DynDnsReply {
  std::uint16_t result = kDynDnsEmptyReply;
  std::string message;  // the service message (empty when the reply carries none)
  std::string address;  // Update with result 0: the address the service recorded
};

// Reads one reply line (carriage returns already removed). A line of nothing but blanks and a
// line feed gives kDynDnsEmptyReply. A "200" reply to an Update must
// carry a dotted IPv4 address as its fourth token; otherwise the result is kDynDnsEmptyReply
// with no message, so that nothing is stored. The message of a "200" reply is its fifth token
// unless that holds both "[" and "]", replaced by a sixth when there is one; that of another
// reply its third token.
DynDnsReply ParseDynDnsReply(std::string_view line, DynDnsRequest request);
