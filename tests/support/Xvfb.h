#pragma once
// A private X server for tests that need a display. Start() picks a free display number,
// waits until the server accepts clients and sets DISPLAY for this process and its children.

#include <string>

#include "TestSupport.h"

namespace tamrel::testing {

class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() { Stop(); }

  // False (with a reason in Error()) when Xvfb is missing or does not come up within 30 s (scaled).
  bool Start(int width = 1280, int height = 1024, int depth = 24);
  void Stop();
  const std::string& Display() const { return m_display; }
  const std::string& Error() const { return m_error; }

 private:
  Process m_server;
  std::string m_display;
  std::string m_error;
};

}  // namespace tamrel::testing
