#pragma once
// The item menu of a tree node as the node classes see it: commands enabled or greyed, checked
// or not. The main window implements it over its popup menu; tests record the calls.

#include "platform/base/Win32.h"

// Commands of the node popup menu that the node classes enable, grey or check.
inline constexpr platform::UINT ID_NODE_START = 32784;
inline constexpr platform::UINT ID_NODE_STOP = 32785;
inline constexpr platform::UINT ID_NODE_DISABLE = 32790;
// "Enable" on items; "Webcast Video", "Webcast Audio" or "Webcast Screen Capture" on capture
// sources, where it is checked while the source is webcast.
inline constexpr platform::UINT ID_NODE_ENABLE = 32791;
inline constexpr platform::UINT ID_NODE_MUTE = 32813;

class CNodeMenu {
 public:
  virtual ~CNodeMenu() = default;
  // Enables (true) or greys (false) the command. A command the menu does not hold is ignored.
  // Called on the thread that shows the menu.
  virtual void EnableItem(platform::UINT commandId, bool enabled) = 0;
  // Checks or unchecks the command; ignored when the menu does not hold it.
  virtual void CheckItem(platform::UINT commandId, bool checked) = 0;
};
