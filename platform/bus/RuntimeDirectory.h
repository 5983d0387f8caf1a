#pragma once
// Where the bus keeps its files: the runtime directory of the suite and its "bus" folder.

#include <string>

#include "platform/base/Win32.h"

namespace platform::bus {

// $TAMREL_RUNTIME_DIR when set and not empty, else $XDG_RUNTIME_DIR/tamrel, else
// /tmp/tamrel-<effective uid>.
std::string RuntimeDirectoryPath();

// Makes the directory (and missing parents) with mode 0700 and checks that it is a directory of
// the effective user, not a symbolic link; group and other bits on a directory of the user are
// removed. Returns ERROR_SUCCESS, ERROR_ACCESS_DENIED when it belongs to another user or is not
// a directory, or ERROR_PATH_NOT_FOUND when it cannot be made.
LONG PrepareOwnerOnlyDirectory(const std::string& path);

}  // namespace platform::bus
