#include "console/app/WebServerWatch.h"

#include <sys/types.h>

#include <fstream>

#include "platform/process/Process.h"

bool WebServerWatch::Look(bool serving, bool supervisorKnown) {
  if (m_stopped) return false;
  if (serving) {
    m_served = true;
    m_missed = 0;
    return false;
  }
  if (!m_served) return false;
  if (!supervisorKnown) {
    // Ended as asked (the Configure sheet's stop, or the supervisor's own end): no news.
    m_served = false;
    m_missed = 0;
    return false;
  }
  if (++m_missed < 2) return false;
  m_served = false;
  m_missed = 0;
  return true;
}

bool PidFileNamesLiveProcess(const std::string& pidFile) {
  std::ifstream in(pidFile);
  long pid = 0;
  if (!(in >> pid) || pid <= 0 || pid > 0x3FFFFFFF) return false;
  // "pid (name) state ...": the name may hold blanks and parentheses; the last ')' ends it.
  const std::string stat = platform::ReadProcessFile(static_cast<pid_t>(pid), "stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}
