#pragma once
// The frame files of the capture devices below 10: bitmap files that the capture side writes
// for one client ("%02d%d.dib" in the "Temporary Dir" folder).

#include <string>

#include "common/Dib.h"
#include "common/DibToImage.h"

// The file as a packed DIB; empty when it cannot be read or is no valid bitmap. A colour-count
// field above 256 is read as 0, as the writers of these files leave it.
DibBlock LoadFrameFile(const std::string& path);
