#include "console/schedule/ScheduleRules.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace schedule {

namespace {

constexpr char kAllDays[] = "All days";   // 2052
constexpr char kWeekends[] = "Weekends";  // 2053
constexpr char kWeekdays[] = "Weekdays";  // 2054
constexpr char kAllTimes[] = "All Times"; // 2055
// 2045-2051
constexpr std::array<const char*, 7> kWeekdayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

constexpr int kMinutesPerDay = 24 * 60;

std::string Format(std::int32_t when, const char* format) {
  const std::tm parts = LocalParts(when);
  char text[128];
  const std::size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}

// The local calendar day of a time as one comparable number.
long DayNumber(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  return (parts.tm_year + 1900L) * 400L + parts.tm_yday;
}

}  // namespace

std::int32_t MakeJan1971(int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = 71;
  parts.tm_mon = 0;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return static_cast<std::int32_t>(std::mktime(&parts));
}

std::int32_t DayBound(std::time_t when, bool endOfDay) {
  std::tm parts{};
  localtime_r(&when, &parts);
  parts.tm_hour = endOfDay ? 23 : 0;
  parts.tm_min = endOfDay ? 59 : 0;
  parts.tm_sec = 0;
  parts.tm_isdst = -1;
  return static_cast<std::int32_t>(std::mktime(&parts));
}

std::tm LocalParts(std::int32_t when) {
  const std::time_t value = when;
  std::tm parts{};
  localtime_r(&value, &parts);
  return parts;
}

bool IsAlwaysWindow(std::int32_t start, std::int32_t finish) {
  const std::tm from = LocalParts(start);
  if (from.tm_mday != kOlderFormDay) return from.tm_mday == kAlwaysDay;
  const std::tm to = LocalParts(finish);
  return from.tm_hour == 0 && from.tm_min == 0 && from.tm_sec == 0 && to.tm_mday == kOlderFormDay &&
         to.tm_hour == 23 && to.tm_min == 59;
}

bool IsActiveAt(const ScheduleRecord& record, int state, std::time_t now) {
  if (state == 0) return false;
  if (record.kind == kByWeekday) {
    std::tm parts{};
    localtime_r(&now, &parts);
    const int day = (parts.tm_wday + 6) % 7;
    if ((record.weekdays & (1u << day)) == 0) return false;
  } else if (record.kind == kByDate) {
    const long today = DayNumber(now);
    if (today < DayNumber(record.firstDate) || today > DayNumber(record.lastDate)) return false;
  }
  if (IsAlwaysWindow(record.start, record.finish)) return true;
  const std::tm from = LocalParts(record.start);
  const std::tm to = LocalParts(record.finish);
  std::tm at{};
  localtime_r(&now, &at);
  const int s = from.tm_hour * 60 + from.tm_min;
  int f = to.tm_hour * 60 + to.tm_min;
  if (to.tm_sec == 59) f += 1;
  const int n = at.tm_hour * 60 + at.tm_min;
  if (f > kMinutesPerDay) f = kMinutesPerDay;
  if (s < f) return s <= n && n < f;
  if (f < s) return n < f || n >= s;
  return false;
}

bool IsInactiveAt(const ScheduleRecord& record, int state, std::time_t now) {
  if (state == 0) return false;
  return !IsActiveAt(record, state, now);
}

std::string DescribeDays(const ScheduleRecord& record) {
  if (record.kind == kEveryDay) return kAllDays;
  if (record.kind == kByDate) {
    if (record.firstDate == record.lastDate) return Format(record.firstDate, "%x");
    return Format(record.firstDate, "%x - ") + Format(record.lastDate, "%x");
  }
  switch (record.weekdays) {
    case 127: return kAllDays;
    case 96: return kWeekends;
    case 31: return kWeekdays;
    default: break;
  }
  std::string text;
  for (std::size_t bit = 0; bit < kWeekdayNames.size(); ++bit) {
    if ((record.weekdays & (1u << bit)) == 0) continue;
    if (!text.empty()) text += ',';
    text += kWeekdayNames[bit];
  }
  return text;
}

std::string DescribeTimes(const ScheduleRecord& record) {
  if (static_cast<std::int64_t>(record.finish) - record.start == 86399) return kAllTimes;
  return Format(record.start, "%X - ") + Format(record.finish, "%X");
}

std::string NextScheduleName(const std::vector<std::string>& existing, const std::string& base) {
  long next = 1;
  for (const std::string& name : existing) {
    if (name.compare(0, base.size(), base) != 0) continue;
    const char* rest = name.c_str() + base.size();
    while (*rest == ' ' || *rest == '\t') ++rest;
    const long n = std::isdigit(static_cast<unsigned char>(*rest)) ? std::strtol(rest, nullptr, 10) : 0;
    if (n >= next && n < 0x7FFFFFFF) next = n + 1;
  }
  return base + " " + std::to_string(next);
}

}  // namespace schedule
