#pragma once
// The two header fields that make every message its own (RFC 5322): "Date", the moment the
// message was made in local time with its offset from UTC, and "Message-ID", an identifier no
// other message has.

#include <ctime>
#include <string>
#include <string_view>

struct MailStamp {
  std::string date;       // e.g. "Tue, 15 Dec 2026 16:36:17 +0100"
  std::string messageId;  // with its angle brackets, e.g. "<19c2a3f4b5d.3e1.8f2a@example.com>"
};

// `when` as an RFC 5322 date-time in the zone `utcOffsetSeconds` east of UTC (names in English,
// whatever the locale).
std::string FormatMailDate(std::time_t when, long utcOffsetSeconds);
// `when` in the local time zone, with its offset.
std::string LocalMailDate(std::time_t when);
// A new message identifier: the time in microseconds, the process and 64 random bits on the left,
// on the right the domain of `senderAddress` when it is a plain domain name, else "localhost".
std::string NewMessageId(std::string_view senderAddress);
// The stamp of a message made now.
MailStamp NewMailStamp(std::string_view senderAddress);
