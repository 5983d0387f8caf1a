#pragma once
// Menu resources: resources/<program>/menus.txt, compiled into the program (Resources.h).
//
//   # the context popups of the source tree
//   menu 131
//     popup "Video input"
//       item 32771 "&Start capture"
//       item 32772 "S&top capture" grayed
//       separator
//       popup "&Web pages"
//         item 32790 "Open\tEnter" default
//       end
//     end
//   end
//
// Words are case-insensitive; texts are double-quoted with C escapes ("\t" before accelerator
// text); an item's flags follow its text: grayed, disabled, checked, default. Menu ids are
// decimal 1-65535; command ids decimal 0-65535. '#' starts a comment that runs to the line end.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Menu.h"

namespace platform {

// Parses a menus file into *menus by id; each problem adds "line N: ..." to *errors and drops
// the menu it is in. True when there was none.
bool ParseMenuResources(std::string_view text, std::map<UINT, Menu>* menus, std::vector<std::string>* errors);

// Menu `id` of the program's menu resources into *menu; false when there is none.
bool LoadMenu(UINT id, Menu* menu);

}  // namespace platform
