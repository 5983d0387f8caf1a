/*
 * Builds the date and identifier that stamp a new message. NewMailStamp takes the current time for
 * the date and passes the sender's address on for the identifier's right side. Both results are
 * ready header values, so the sender's domain is checked before it is used.
 */
#include "response/mailer/MailStamp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include <unistd.h>

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A domain as a message identifier's right side may hold it (a dot-atom of letters, digits and
// hyphens); anything else from the sender's address stays out of the header.
bool IsPlainDomain(std::string_view domain) {
  // The length limit is that of a DNS name; a dot at either end, or two in a row, would leave an
  // empty label.
  if (domain.empty() || domain.size() > 253 || domain.front() == '.' || domain.back() == '.') return false;
  if (domain.find("..") != std::string_view::npos) return false;
  return std::all_of(domain.begin(), domain.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

std::uint64_t RandomBits() {
  // Each thread seeds its own generator, so no lock is needed. Two random_device draws fill the
  // upper and lower 32 bits of the seed.
  thread_local std::mt19937_64 generator{(std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()};
  return generator();
}

}  // namespace

std::string FormatMailDate(std::time_t when, long utcOffsetSeconds) {
  // Shifting the time first lets gmtime_r yield the wall-clock fields of the target zone. The sign
  // is printed separately from the absolute minutes: -12600 seconds gives 210 minutes and "-0330".
  const std::time_t shifted = when + utcOffsetSeconds;
  std::tm t{};
  gmtime_r(&shifted, &t);
  const long minutes = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
  char text[48];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday % 7], t.tm_mday,
                kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                utcOffsetSeconds < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
  return text;
}

std::string LocalMailDate(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // The offset is the one in force at `when`, so summer time follows the date being formatted and
  // not today's.
  return FormatMailDate(when, local.tm_gmtoff);
}

std::string NewMessageId(std::string_view senderAddress) {
  const std::size_t at = senderAddress.rfind('@');
  // The last '@' counts. Without one the domain is empty, fails IsPlainDomain and becomes
  // "localhost".
  const std::string_view domain = at == std::string_view::npos ? std::string_view() : senderAddress.substr(at + 1);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  char left[64];
  std::snprintf(left, sizeof left, "%llx.%lx.%016llx", static_cast<unsigned long long>(micros),
                static_cast<unsigned long>(::getpid()), static_cast<unsigned long long>(RandomBits()));
  std::string id = "<";
  id += left;
  id += '@';
  id += IsPlainDomain(domain) ? domain : std::string_view("localhost");
  id += '>';
  return id;
}

MailStamp NewMailStamp(std::string_view senderAddress) {
  return {LocalMailDate(std::time(nullptr)), NewMessageId(senderAddress)};
}
