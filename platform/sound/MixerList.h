#pragma once
// The machine's audio mixers: one per ALSA sound card that has a control interface, named
// by the card's name (what the desktop's mixer shows).

#include <string>
#include <vector>

namespace platform {

// Any thread. The mixers' names in card order; empty when there is no card (or ALSA cannot
// list them).
std::vector<std::string> EnumerateMixers();

}  // namespace platform
