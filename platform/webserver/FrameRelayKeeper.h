#pragma once
// The web server's frame relay (tmframes, see frameprograms/FrameRelay.h) as tws keeps it.
//
// An abstract socket name can be bound by any local account first, so tws binds and listens on
// the relay's socket itself before Apache starts, and a keeper process holds it for the server's
// whole life: each relay gets it as an inherited descriptor ("tmframes -fd N NAME UID..."), and
// a viewer that comes while one relay is replaced by the next waits in its queue. The keeper is
// forked by tws before it becomes Apache, so it is the server's child and ends with it; a relay
// that ends is started again at once. One that keeps ending within seconds of its start cannot
// serve: the keeper then ends the server, whose end its supervisor tells the user.

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Names tried in all: the first, then the first with a random suffix.
inline constexpr int kFrameRelayNameTries = 8;

// Binds and listens on the abstract socket `first`, or, where another process holds that name,
// on `first` + "-" + 16 random hex digits (kFrameRelayNameTries names in all). The listening
// descriptor (close-on-exec) and its name in `name`; -1 with `error` (one line) when none could
// be bound.
int ListenOnFreeName(const std::string& first, std::string& name, std::string& error);

struct FrameRelayKeeping {
  std::string program;            // the relay's program
  std::vector<std::string> args;  // its arguments after "-fd N"
  int listener = -1;              // the listening socket, handed to each relay
  int childFd = 3;                // its number in the relay
  // A relay that ends sooner than this after its start ended rapidly; after this many rapid ends
  // in a row the keeper gives up.
  int rapidMs = 10000;
  int mostRapidEnds = 5;
  // The first relay runs once it has lived this long; the start waits for that at most startMs.
  int settledMs = 200;
  int startMs = 5000;
};

// Forks the keeper of the relay as a child of the calling process, which is the server (or
// becomes it by exec), and waits until its first relay runs. The keeper ends (and ends its relay)
// when the server ends or it is sent SIGTERM, SIGINT or SIGHUP; when it gives up later it sends
// the server SIGTERM first. Returns the keeper's process id; -1 with `error` when it could not be
// forked or gave up before a relay ran (it has ended then, and the server is left alone: the
// relay cannot run at all).
pid_t StartFrameRelayKeeper(const FrameRelayKeeping& keeping, std::string& error);

}  // namespace platform
