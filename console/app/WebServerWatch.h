#pragma once
// The console's look at the web server: one that served and then ended without the supervisor
// saying it ended as asked (the supervisor, or the server itself, was killed) is told to the
// user once. The supervisor does not start an ended server again, so the pages stay down until
// the user starts it; nothing else would tell them.

#include <string>

class WebServerWatch {
 public:
  // How long a server must have lived at a look before its end is told here. The supervisor
  // looks every second and tells of a server that ended before it saw it serve ("The web server
  // could not be started."): a younger one's end is its to tell, and once is enough.
  static constexpr long kSettledMs = 2000;

  // One look (the scheduler's pass): `servingMs` how long the process the pid file names has
  // lived, -1 when none lives; `supervisorKnown` the supervisor has not said that it ended. True
  // when the user is to be told now: the server served for kSettledMs before and two looks in a
  // row found it gone (a restart rewrites the pid file in place, which one look may catch).
  bool Look(long servingMs, bool supervisorKnown);
  // The console's own shut-down stops the server: nothing is told from then on.
  void Stop() { m_stopped = true; }

 private:
  bool m_served = false;  // seen serving since it was last told ended
  int m_missed = 0;       // looks in a row that found it gone
  bool m_stopped = false;
};

// True while the process whose number is the first line of `pidFile` lives (a zombie does not).
bool PidFileNamesLiveProcess(const std::string& pidFile);
// How long, in ms, that process has lived; -1 while none lives.
long PidFileProcessAgeMs(const std::string& pidFile);
