#pragma once
// The help launcher: hands a page of the help to the help viewer. Help is a folder of HTML
// pages; the viewer is a fixed program (the desktop's opener, see platform/shell), started
// with the page as one argument and never through a shell. The main window's help dispatcher
// is its only caller.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/Win32.h"


// The one help command the suite uses: show a topic.
inline constexpr platform::UINT HH_DISPLAY_TOPIC = 0;

class HtmlHelpLauncher {
 public:
  // `viewer`: the viewer program by absolute path; empty takes the shell's opener when the
  // launcher first binds.
  explicit HtmlHelpLauncher(std::string viewer = {});

  // Shows `fileAndTopic`: "<help path>::/<page>", or the help path alone. The help path names
  // the folder of the pages (or a page whose folder holds the others); the page may carry a
  // "#fragment". The viewer gets one "file://" URL. Returns 1 when the viewer was started (no
  // window of ours shows help) and 0 when nothing was shown:
  //  - the viewer is not installed: the failure latch is set, and every later call of this
  //    launcher returns 0 at once, without trying again;
  //  - a command other than HH_DISPLAY_TOPIC, an empty help path, a path or page with a ".."
  //    segment, a control character, or a help path beginning with '-'.
  // `owner` and `data` are accepted for the interface's sake and not used. Any thread.
  platform::HWND HtmlHelp(platform::HWND owner, std::string_view fileAndTopic, platform::UINT command,
                          std::uintptr_t data);

  bool FailureLatched() const;

  // The launcher of this process, bound to the shell's opener.
  static HtmlHelpLauncher& ForProcess();

 private:
  mutable std::mutex m_mutex;
  std::string m_viewer;
  bool m_bound = false;
  bool m_failed = false;
};

// The file URL the viewer is given for `fileAndTopic`, or empty when the text is refused (see
// HtmlHelp). Relative help paths are taken from the current folder.
std::string HelpTopicUrl(std::string_view fileAndTopic);

