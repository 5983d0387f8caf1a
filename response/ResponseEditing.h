#pragma once
// What the response dialog's edit mode stores besides the pages' own values: the sheet's pages
// for a profile, the "_Description" that OK writes, "LastID", and the removal of a new profile
// the user did not confirm.

#include <string>
#include <utility>
#include <vector>

#include "response/ResponseActionMask.h"

// The actions whose pages the dialog shows for a profile's "_Response Mask", in sheet order:
// the sound page always, then e-mail (bit 2), FTP (bit 4) and program (bit 8) when set.
std::vector<ResponseAction> SheetActions(ResponseActionMask pageMask);

// "No customized response": the description of a profile with no active action (string 2018).
inline constexpr const char kNoCustomizedResponse[] = "No customized response";

// The titles of the active actions, in the order given, joined by ", "; kNoCustomizedResponse
// when none is active.
std::string ResponseDescription(const std::vector<std::pair<ResponseAction, bool>>& pages);

// Writes "_Description" into the profile's key (created when missing) under its key mutex.
bool WriteDescription(int profileId, const std::string& description);
// Writes "LastID" into "<product key>\Response" (created when missing).
bool WriteLastId(int profileId);
// Deletes the profile's key with everything in it, under its key mutex (an unconfirmed "/new").
// Nothing for an id below 0; false when the key cannot be deleted.
bool DeleteProfileKey(int profileId);
