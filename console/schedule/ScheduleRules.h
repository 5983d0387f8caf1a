#pragma once
// The time rules of a schedule: the January-1971 encoding of its time window, the active test,
// the texts the status dialog shows, and the naming of a new schedule. Plain functions over the
// stored record, so the item, the dialog, the scheduler and the tests share one reading of it.
//
// All conversions are in local time with daylight saving decided by the system (mktime with
// tm_isdst = -1), as the stored values are local wall times.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "sourcetree/ScheduleItem.h"

namespace schedule {

// Forms of a stored start or finish, by its local day of January 1971.
inline constexpr int kOlderFormDay = 1;
inline constexpr int kWindowDay = 2;
inline constexpr int kAlwaysDay = 3;

// Kinds of a schedule (any other value is taken as every day).
inline constexpr std::uint32_t kEveryDay = 0;
inline constexpr std::uint32_t kByWeekday = 1;
inline constexpr std::uint32_t kByDate = 2;

// The 32-bit time of local 1971-01-<day> hh:mm:ss.
std::int32_t MakeJan1971(int day, int hour, int minute, int second);
// The time of local 00:00:00 (or 23:59:00 with endOfDay) of the day that holds `when`.
std::int32_t DayBound(std::time_t when, bool endOfDay);

// The local broken-down time of a stored 32-bit time.
std::tm LocalParts(std::int32_t when);

// The one test of "Always" used by the loader, the dialog and the active test: a start on day 3,
// or the older day-1 form running from 00:00:00 to 23:59:00 or later on the same day (older
// programs wrote 23:59:00, the dialog 23:59:59).
bool IsAlwaysWindow(std::int32_t start, std::int32_t finish);

// The active test of a schedule at `now`. state 0 (disabled) is never active.
//  - by weekday: the local weekday's bit (Monday bit 0 ... Sunday bit 6) must be set;
//  - by date: now's local day must lie from the first date's day to the last date's day, the
//    whole last day included (the stored last date is 23:59:00 of that day);
//  - the window [start, finish) in minutes of the day, across midnight when finish < start; a
//    finish given with 59 seconds (the slider's right thumb) includes its own minute, so a
//    window to 23:59:59 runs to midnight. Equal bounds are never active.
bool IsActiveAt(const ScheduleRecord& record, int state, std::time_t now);
// False for a disabled schedule, else the negation of IsActiveAt.
bool IsInactiveAt(const ScheduleRecord& record, int state, std::time_t now);

// "All days", "Weekends", "Weekdays", "Mon,Wed,Fri", "" for an empty mask; by date the first
// date "%x", or "%x - %x".
std::string DescribeDays(const ScheduleRecord& record);
// "All Times" when finish - start is 86399 s, else "%X - %X".
std::string DescribeTimes(const ScheduleRecord& record);

// The name of a new schedule: "<base> <n>" with n one above the highest number that follows
// the base in the existing names (1 when there is none).
std::string NextScheduleName(const std::vector<std::string>& existing, const std::string& base);

}  // namespace schedule
