#pragma once
// Clients that hold connections of a web server on 127.0.0.1 the way hostile ones do, from a
// thread of their own, bounded in count and in time:
//   - SlowHeaders: each sends a request whose header never ends, a byte every 200 ms; a
//     connection the server answers or closes (a cut) is opened again at once;
//   - UnreadAnswers: each asks for one path many times over in one go (pipelined) with a receive
//     buffer of 1 KB, and never reads what comes back.
// The connections are `count` from the start (a refused one is tried again every round, so they
// may be opened before the server listens) until the object goes or `limitMs` has passed.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tamrel::testing {

class HoldingClients {
 public:
  enum class Kind { SlowHeaders, UnreadAnswers };
  HoldingClients(Kind kind, int port, int count, int limitMs, const std::string& path = "/", int pipelined = 100);
  ~HoldingClients();
  HoldingClients(const HoldingClients&) = delete;
  HoldingClients& operator=(const HoldingClients&) = delete;

  // Connections the server answered or closed so far.
  int Cuts() const;
  // Connections that have sent their whole request (UnreadAnswers) so far.
  int Sent() const;

 private:
  void Run();

  const Kind m_kind;
  const int m_port;
  const int m_count;
  const std::chrono::steady_clock::duration m_limit;
  std::string m_request;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  int m_cuts = 0;
  int m_sent = 0;
  std::thread m_thread;  // last: starts once the members above are made
};

}  // namespace tamrel::testing
