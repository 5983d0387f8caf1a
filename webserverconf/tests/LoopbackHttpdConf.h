#pragma once
// For tests that run the web server: the default configuration of an install folder, moved to a
// free port, with a Listen line that keeps the server on 127.0.0.1.
#include <string>

#include "TestSupport.h"
#include "webserverconf/HttpdConf.h"

// The port the configuration serves on; 0 when it could not be written.
inline int WriteLoopbackHttpdConf(const HttpdConfPaths& paths) {
  const int port = tamrel::testing::FreeTcpPort();
  int written = 0;
  HttpdConfValues values;
  if (!WriteDefaultHttpdConf(paths, written).ok || !ParseHttpdConf(paths.Configuration(), values).ok) return 0;
  values.port = port;
  if (!RewriteHttpdConf(values, paths, {}).ok) return 0;
  tamrel::testing::WriteFile(paths.Configuration(), tamrel::testing::ReadFile(paths.Configuration()) +
                                                        "Listen 127.0.0.1:" + std::to_string(port) + "\n");
  return port;
}
