#pragma once
// For tests that run the web server: the default configuration of an install folder, moved to a
// free port, with a Listen line that keeps the server on 127.0.0.1 and a limit of 64 workers. A
// test's viewers are few, and the default file's thousand workers, hundreds of them started at
// once, cost the server seconds of processor time at each start.
#include <string>

#include "TestSupport.h"
#include "webserverconf/HttpdConf.h"

// The limit of workers a test's server takes, and the word for the default file's own (for a
// test of what the server holds).
inline constexpr int kTestServerWorkers = 64;
inline constexpr int kDefaultFileWorkers = 0;

// The port the configuration serves on; 0 when it could not be written.
inline int WriteLoopbackHttpdConf(const HttpdConfPaths& paths, int workers = kTestServerWorkers) {
  const int port = tamrel::testing::FreeTcpPort();
  int written = 0;
  HttpdConfValues values;
  if (!WriteDefaultHttpdConf(paths, written).ok || !ParseHttpdConf(paths.Configuration(), values).ok) return 0;
  values.port = port;
  if (!RewriteHttpdConf(values, paths, {}).ok) return 0;
  tamrel::testing::WriteFile(paths.Configuration(), tamrel::testing::ReadFile(paths.Configuration()) +
                                                        "Listen 127.0.0.1:" + std::to_string(port) + "\n" +
                                                        (workers > 0 ? "MaxClients " + std::to_string(workers) + "\n" : ""));
  return port;
}
