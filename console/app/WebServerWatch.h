#pragma once
// The console's look at the web server's supervisor. The supervisor tells every end of its
// server itself and then ends, saying so (WM_TAMREL_QUIT); one that went away without that word
// was killed, and its server went with it: that end is told to the user here, once. Nothing
// starts an ended server again, so the pages stay down until the user starts it.

#include <string>

class WebServerWatch {
 public:
  // One look (a second apart, once the supervisor's process ended): `unended` the last
  // supervisor that announced itself has not said it ended, `alive` its window is there,
  // `serving` the process the pid file names lives. True when the user is to be told now: the supervisor
  // has been gone at two looks in a row (its word may be on its way at the first) and nothing
  // serves. The caller then forgets that supervisor.
  bool Look(bool unended, bool alive, bool serving);
  // The console's own shut-down stops the server: nothing is told from then on.
  void Stop() { m_stopped = true; }

 private:
  int m_missed = 0;  // looks in a row that found the supervisor gone and nothing serving
  bool m_stopped = false;
};

// True while the process whose number is the first line of `pidFile` lives (a zombie does not).
bool PidFileNamesLiveProcess(const std::string& pidFile);
// How long, in ms, that process has lived; -1 while none lives.
long PidFileProcessAgeMs(const std::string& pidFile);
