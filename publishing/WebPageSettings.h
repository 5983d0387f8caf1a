#pragma once
// The main window's web page settings, read from the "Manager" key at start and after the
// settings dialog, and the version text the generated pages show.

#include <string>

struct WebPageSettings {
  bool useDynIndex = true;         // "Use DynIndex": write the dynamic index at all
  std::string indexName = "index"; // "DynIndex Name": the index page's name without ".html"
  bool useJsIndex = false;         // "Use JSIndex": pages open cameras in script windows
  int audioRate = 4;               // "Audio Rate": 8 high, 4 medium, 2 low
  bool motionLogs = false;         // "DynIndex MDLogs": link the motion logs
  bool mirror = false;             // "DynIndex Mirror": link the mirror
  bool clips = true;               // "DynIndex Clips": link the clips
  bool privacy = false;            // the root value "ShowAdminInfo" is "0"
};

// The settings as stored below the product key; a missing value takes its default (an empty
// "DynIndex Name" too).
WebPageSettings ReadWebPageSettings();

// "%s, %s, %s": the root value "Version" (default "."), the program's build date and time.
std::string ProgramVersionText();
