#pragma once
// What the profile setup dialog reads and writes of a detection profile (MotDetProfile.h), the
// uniqueness of profile names, and a profile's log folder.
//
// Loading reads every value on its own: a missing or unreadable one keeps the new profile's
// default and the others are still read, so that saving never overwrites good values with
// defaults. Saving writes every value in one store transaction: all of them or none.

#include <string>

#include "motiondetect/LogFolderName.h"
#include "motiondetect/MotDetProfile.h"

// The longest name the profile table reads back (its 100-byte buffer holds the terminating zero).
inline constexpr std::size_t kMaxProfileNameLength = 99;

struct ProfileSetupValues {
  MotDetProfile profile = NewProfileDefaults();  // name: the edited name
  std::string loadedName;                        // the name as loaded, for the uniqueness test
  int device = -1;                               // "Source": device, and input counted from 1
  int input = 1;
  bool regionEdited = false;                     // the region editor closed with OK: write "ROI"
};

// A new profile's values: "New Profile", device -1 and input 1.
ProfileSetupValues NewProfileSetup();
// The new profile's values overlaid with those of profile `id` that can be read.
ProfileSetupValues LoadProfileSetup(int id);

// Writes "Frame Rate", "Delay", "Source", "Log Age", "Log Size", "Clip Length", "Sensitivity",
// "Description", "Response_1..3", "Autostart", "Dejitter", "Password" (the block of an empty
// password with fresh seeds) and "Log_Level_1..3" (and "ROI" and "ROI Type" when the region was
// edited) into "%s\MotDet\<id>", created when missing, in one transaction. False with a short
// reason in *error when any write fails; nothing is changed then.
bool SaveProfileSetup(int id, const ProfileSetupValues& values, std::string* error);

// Where a name is taken: another profile's "Description", or the "desc.txt" of a log folder under
// "webcast/motdet" other than the profile's own "profile<id>". Both compared without regard to
// case; the profile's own key and folder never clash.
enum class NameClash { None, Profile, Logs };
NameClash FindNameClash(const std::string& name, int ownId);
bool IsProfileNameFree(const std::string& name, int ownId);
// "Motion Detection Profile %d" with the first free k = 1, 2, 3 ...
std::string ProposeProfileName(int ownId);


// "<install>/webcast/motdet/profile<id>"; empty when "Installed Dir" is not known, so that no
// folder relative to the current one is ever taken for it.
std::string ProfileLogFolder(int id);
// Deletes the profile's log folder with everything in it. True when it is gone (or never was);
// false when "Installed Dir" is unknown or something could not be removed.
bool DeleteProfileLogs(int id);
