#pragma once
// The console's look at the web server: one that served and then ended without the supervisor
// saying it ended as asked (the supervisor, or the server itself, was killed) is told to the
// user once. The supervisor does not start an ended server again, so the pages stay down until
// the user starts it; nothing else would tell them.

#include <string>

class WebServerWatch {
 public:
  // One look (the scheduler's pass): `serving` the process the pid file names lives;
  // `supervisorKnown` the supervisor has not said that it ended. True when the user is to be told
  // now: the server served before and two looks in a row found it gone (a restart rewrites the
  // pid file in place, which one look may catch).
  bool Look(bool serving, bool supervisorKnown);
  // The console's own shut-down stops the server: nothing is told from then on.
  void Stop() { m_stopped = true; }

 private:
  bool m_served = false;  // seen serving since it was last told ended
  int m_missed = 0;       // looks in a row that found it gone
  bool m_stopped = false;
};

// True while the process whose number is the first line of `pidFile` lives (a zombie does not).
bool PidFileNamesLiveProcess(const std::string& pidFile);
