#pragma once
// The web server program tws: started as the suite starts its web server (in the server root,
// without arguments), it reads the suite's conf/httpd.conf, writes beside it "tws.conf" for the
// system's Apache 2.4 (see ApacheConfig.h), has Apache check it, and becomes Apache in the
// foreground, so the server keeps tws's process id. SIGUSR1 then restarts it gracefully (it
// rereads tws.conf), SIGTERM shuts it down and removes the pid file the configuration names.
//
//   tws [-f <httpd.conf>] [-t] [-e <file>]
//     -f  the suite's configuration (default: conf/httpd.conf in the current folder)
//     -t  prepare and check only: tws.conf is replaced only when Apache accepts the new text,
//         so a running server that restarts later never reads a rejected one
//     -e  write Apache's check messages to <file> (replaced) instead of standard error
//
// Missing Include targets are created empty (a missing one stops Apache); one that exists but
// cannot be read is left alone and reported by the check.
//
// Before it becomes Apache, tws starts the frame relay beside it (tmframes, when installed beside
// tws) under a keeper that holds the relay's socket and starts the relay again when it ends
// (FrameRelayKeeper.h); a relay that cannot listen fails the start.

#include <string>
#include <vector>

namespace platform {

// Exit codes of tws.
inline constexpr int kTwsOk = 0;            // -t: the configuration was accepted
inline constexpr int kTwsRejected = 1;      // the configuration cannot be translated or was rejected
inline constexpr int kTwsUsage = 2;         // bad arguments, or httpd.conf cannot be read
inline constexpr int kTwsCannotRun = 127;   // Apache (or its frame relay) could not be started

// Runs tws with its arguments (argv without the program name). Returns only with -t or on a
// failure; otherwise the process becomes Apache.
int RunTws(const std::vector<std::string>& args);

}  // namespace platform
