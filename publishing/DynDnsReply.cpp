/*
 * Splits the service's one-line reply into words and turns them into a result code, an address and
 * a message. ParseDynDnsReply reads the words strictly in order through one tokenizer, so each
 * Next call moves the position that later calls and SuccessMessage depend on.
 */
#include "publishing/DynDnsReply.h"

#include <arpa/inet.h>

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";

bool IsIpv4Address(std::string_view text) {
  if (text.empty() || text.size() > kDynDnsAddressMax) return false;
  // inet_pton needs a terminated string, which a view does not guarantee.
  const std::string terminated(text);
  in_addr address{};
  return ::inet_pton(AF_INET, terminated.c_str(), &address) == 1;
}

// The fifth and sixth tokens of a "200" reply.
std::string SuccessMessage(CDynDnsReplyTokenizer& tokens) {
  std::string message;
  if (const auto fifth = tokens.Next()) {
    const bool bracketed = fifth->find('[') != std::string_view::npos && fifth->find(']') != std::string_view::npos;
    if (!bracketed) message = *fifth;
  }
  // A sixth word replaces the fifth: "[x] hello" gives "hello", and "hi" alone gives "hi".
  if (const auto sixth = tokens.Next()) message = *sixth;
  return message;
}

}  // namespace

// Tokens are views into the line, so the line must outlive them. One delimiter is dropped after a
// token; further ones are skipped by the next call.
std::optional<std::string_view> CDynDnsReplyTokenizer::Next(bool endsAtLineEnd) {
  const std::string_view delimiters = endsAtLineEnd ? kBlanksAndLineEnds : kBlanks;
  const std::size_t start = m_rest.find_first_not_of(delimiters);
  if (start == std::string_view::npos) {
    m_rest = {};
    return std::nullopt;
  }
  m_rest.remove_prefix(start);
  const std::size_t end = m_rest.find_first_of(delimiters);
  const std::string_view token = m_rest.substr(0, end);
  m_rest = end == std::string_view::npos ? std::string_view() : m_rest.substr(end + 1);
  return token;
}

DynDnsReply ParseDynDnsReply(std::string_view line, DynDnsRequest request) {
  DynDnsReply reply;
  // A line of nothing but blanks and its line feed is an empty reply too.
  if (line.find_first_not_of(kBlanksAndLineEnds) == std::string_view::npos) return reply;
  CDynDnsReplyTokenizer tokens(line);
  const auto first = tokens.Next();

  // The blank-line check above ensures that a first word exists. For "404 x taken" the result is
  // kDynDnsHostTaken and the message "taken".
  if (*first != "200") {
    reply.result = kDynDnsUnknownReply;
    tokens.Next();
    if (const auto third = tokens.Next()) reply.message = *third;
    if (*first == "404") reply.result = kDynDnsHostTaken;
    if (*first == "406") reply.result = kDynDnsNotUpdated;
    return reply;
  }

  tokens.Next();
  tokens.Next();
  // Ending at the line end as well keeps a line feed out of the address, which would otherwise
  // fail the check. A background request reads past this word without checking it.
  const auto address = tokens.Next(true);
  if (request == DynDnsRequest::Update) {
    // A success that names no usable address would store a wrong one.
    if (!address || !IsIpv4Address(*address)) return reply;
    reply.address = *address;
  }
  reply.result = kDynDnsOk;
  reply.message = SuccessMessage(tokens);
  return reply;
}
