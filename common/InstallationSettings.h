#pragma once
// The settings of an installation that the settings store does not hold: the live video
// bandwidth ceiling and the budget a new installation starts with. They come from
// "<install>/programs/installation.ini", section [Webcast]:
//   Bandwidth Ceiling   the highest live video bandwidth offered, kbit/s
//   Starting Bandwidth  the budget until the operator stores one ("Used Bandwidth"), kbit/s
// A missing, unreadable or malformed file, a missing key, a value that is not a plain decimal
// number or one out of range gives the default of that value. The file is read on each call.

#include <string>

class CRegKeyTree;

namespace InstallationSettings {

inline constexpr int kDefaultBandwidthCeiling = 128;  // kbit/s, also the default starting budget
// The highest value either setting may have (10 Gbit/s); anything above is taken as corrupt.
inline constexpr int kMaxBandwidth = 10'000'000;

// The installation file below the install folder.
std::string FilePath(const std::string& installDir);

// "Bandwidth Ceiling": 1 .. kMaxBandwidth, else the default.
int BandwidthCeiling(const std::string& installDir);
// "Starting Bandwidth": 1 .. kMaxBandwidth, else the default; never above BandwidthCeiling.
int StartingBandwidth(const std::string& installDir);

// The budget the viewers of all cameras share (kbit/s): the stored "Used Bandwidth" under
// "Webcast", else the starting budget; never above the ceiling.
int ViewersBudget(CRegKeyTree& settings, const std::string& installDir);

// The frame period a camera without its own "Period" gets: 77000 / ceiling ms, held to
// 33 .. 1000; a ceiling of 0 or less counts as the default.
int DefaultFramePeriodMs(int ceilingKbps);

}  // namespace InstallationSettings
