#pragma once
// The supervisor's own log "\logs\tmserver_httpd.log" in the install folder: one line when it
// starts and one when it ends, each with the local time as "%H:%M:%S %A, %B %d, %Y" in English
// whatever the user's locale. Only the first end line is written; the file is closed after it.
//
// Used on the supervisor's window thread only.

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/Win32.h"

// The time as the log writes it, in the C locale: "14:03:09 Tuesday, March 05, 2024".
std::string FormatServerLogTime(std::time_t time);

class CServerLog {
 public:
  using Clock = std::function<std::time_t()>;

  // `clock` empty: the system's.
  explicit CServerLog(Clock clock = {});
  ~CServerLog();
  CServerLog(const CServerLog&) = delete;
  CServerLog& operator=(const CServerLog&) = delete;

  // Opens `path` for appending, creating it (mode 0644 less the umask) when absent. False when
  // it cannot be opened: the program then runs without a log.
  bool Open(const std::string& path);
  bool IsOpen() const { return m_fd >= 0; }
  void Close();

  // "TWS Started <time>\n".
  void WriteStarted();
  // "TWS Ended with <message>: <time>\n", then closes the log; nothing once it is closed.
  void WriteEnded(std::string_view message);
  // "TWS Ended with WM_TAMREL_QUIT: <time> WParam=%d LParam=%d \n" with the message's parameters.
  void WriteEndedByQuit(platform::WPARAM wParam, platform::LPARAM lParam);

 private:
  void WriteLine(const std::string& line);
  std::time_t Now() const;

  Clock m_clock;
  int m_fd = -1;
};
