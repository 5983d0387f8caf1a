/*
 * Appends start and end lines to a log held as a raw descriptor, where an m_fd of -1 means closed.
 * Both end writers return at once on a closed log and close it after their line, so whichever runs
 * first is the one recorded. Times come from the given clock, or the system's when it is empty.
 */
#include "webserverconf/ServerLog.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

// The result is empty when the time cannot be converted or the C locale could not be made.
std::string FormatServerLogTime(std::time_t time) {
  std::tm local {};
  if (!::localtime_r(&time, &local)) return {};
  // The program's locale follows the user's (Qt sets it); the log's day and month names do not.
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char text[128];
  const std::size_t n = c ? ::strftime_l(text, sizeof text, "%H:%M:%S %A, %B %d, %Y", &local, c) : 0;
  return std::string(text, n);
}

CServerLog::CServerLog(Clock clock) : m_clock(std::move(clock)) {}

CServerLog::~CServerLog() { Close(); }

std::time_t CServerLog::Now() const { return m_clock ? m_clock() : std::time(nullptr); }

bool CServerLog::Open(const std::string& path) {
  // Opening again gives up the earlier descriptor first, which would otherwise leak.
  Close();
  m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  return m_fd >= 0;
}

void CServerLog::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void CServerLog::WriteLine(const std::string& line) {
  if (m_fd < 0) return;
  // One write per line: with O_APPEND it lands whole at the end, and nothing waits in a buffer.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A short write goes on from done; any error but EINTR drops the rest of the line.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void CServerLog::WriteStarted() { WriteLine("TWS Started " + FormatServerLogTime(Now()) + "\n"); }

void CServerLog::WriteEnded(std::string_view message) {
  if (!IsOpen()) return;
  WriteLine("TWS Ended with " + std::string(message) + ": " + FormatServerLogTime(Now()) + "\n");
  Close();
}

void CServerLog::WriteEndedByQuit(platform::WPARAM wParam, platform::LPARAM lParam) {
  if (!IsOpen()) return;
  char params[64];
  std::snprintf(params, sizeof params, " WParam=%d LParam=%d ", static_cast<int>(wParam), static_cast<int>(lParam));
  WriteLine("TWS Ended with WM_TAMREL_QUIT: " + FormatServerLogTime(Now()) + params + "\n");
  Close();
}
