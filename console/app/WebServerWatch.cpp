#include "console/app/WebServerWatch.h"

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/process/Process.h"

bool WebServerWatch::Look(bool unended, bool alive, bool serving) {
  if (m_stopped || !unended || alive || serving) {
    m_missed = 0;
    return false;
  }
  if (++m_missed < 2) return false;
  m_missed = 0;
  return true;
}

namespace {

// The fields of /proc/<pid>/stat after the name of the live process the pid file names, from
// its state on; empty when none lives (a zombie does not).
std::string LiveStatFields(const std::string& pidFile) {
  std::ifstream in(pidFile);
  long pid = 0;
  if (!(in >> pid) || pid <= 0 || pid > 0x3FFFFFFF) return {};
  // "pid (name) state ...": the name may hold blanks and parentheses; the last ')' ends it.
  const std::string stat = platform::ReadProcessFile(static_cast<pid_t>(pid), "stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X') {
    return {};
  }
  return stat.substr(close + 2);
}

}  // namespace

bool PidFileNamesLiveProcess(const std::string& pidFile) { return !LiveStatFields(pidFile).empty(); }

long PidFileProcessAgeMs(const std::string& pidFile) {
  const std::string fields = LiveStatFields(pidFile);
  if (fields.empty()) return -1;
  // The start time, in clock ticks after the boot, is the 22nd field; the state is the 3rd.
  std::istringstream stat(fields);
  std::string field;
  for (int i = 3; i < 22 && stat >> field;) ++i;
  unsigned long long startTicks = 0;
  double uptime = 0;
  std::ifstream boot("/proc/uptime");
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (!(stat >> startTicks) || !(boot >> uptime) || hz <= 0) return 0;
  const double age = uptime - static_cast<double>(startTicks) / static_cast<double>(hz);
  return age > 0 ? static_cast<long>(age * 1000) : 0;
}
