#pragma once
// The name a profile's log folder carries in its "desc.txt", for the profile setup's name check
// and for the web server's motion-log page.

#include <string>

// The first line (up to 99 characters) of a log folder's "desc.txt"; false when none is readable.
bool ReadLogFolderName(const std::string& folder, std::string& name);
