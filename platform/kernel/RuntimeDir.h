#pragma once
// The per-user folder that holds the named kernel objects and the other endpoints of a session.

#include <string>

namespace platform {

// $TAMREL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/tamrel, else /tmp/tamrel-<uid>; created with mode
// 0700 when missing and narrowed to 0700 when wider. Empty when the folder cannot be made, or
// when what stands there is not a directory of the calling user (a symbolic link included), so
// that no other user can plant or read our objects. Thread-safe; reads the environment each call.
std::string RuntimeDir();

}  // namespace platform
