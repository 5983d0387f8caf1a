#pragma once
// CResponsePage: the "Custom Responses" page of the profile setup. Each motion level (slight,
// moderate, severe) names a response profile, shown by its description; Change starts the
// response program on it ("/new <id>" for a level that has none yet) and waits for it while the
// windows go on. Setting up a lower level gives each higher level that has none a copy.
// GUI thread.

#include <array>
#include <string>

#include <sys/types.h>

#include <QColor>

#include "motiondetect/ui/ExtPropPage.h"

class CResponsePage : public CExtPropPage {
 public:
  explicit CResponsePage(ProfileSetupValues& values);

  // True while the response program runs for this page: the dialog cannot end then.
  bool IsBusy() const { return m_busy; }
  platform::BOOL OnKillActive() override { return m_busy ? 0 : 1; }
  platform::BOOL OnQueryCancel() override { return m_busy ? 0 : 1; }

  // Runs the response program on the level's response and waits for it. True when it ran and
  // ended; false on a failure (after its message) and while it still runs for this page, which
  // brings its window to the front instead.
  bool EditResponse(int level);
  void RefreshLevel(int level);
  const std::string& LevelText(int level) const { return m_texts[static_cast<std::size_t>(level - 1)]; }

  static QColor LevelColour(int level);

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnChangeSlight();
  void OnChangeModerate();
  void OnChangeSevere();
  // Raises the response program's window over the others while it runs for this page.
  void BringProgramToFront() const;
  // Gives each level above `from` that has no response a copy of `from`'s.
  void CopyUpwards(int from);
  int& Id(int level);

  std::array<std::string, 3> m_texts;
  bool m_busy = false;
  pid_t m_program = 0;  // the response program while it runs for this page
};
