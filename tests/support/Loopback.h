#pragma once
// Small TCP helpers for tests that play a peer or a client on 127.0.0.1.

#include <string>

namespace tamrel::testing {

// A listening socket on an ephemeral port of 127.0.0.1, closed with the object.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 4);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int Fd() const { return m_fd; }
  int Port() const { return m_port; }
  // The next connection, or -1 when none comes within timeoutMs.
  int Accept(int timeoutMs = 10000) const;

 private:
  int m_fd = -1;
  int m_port = 0;
};

struct HttpReply {
  int status = 0;  // 0: no answer
  std::string body;
};

// One HTTP/1.0 GET on 127.0.0.1 with Basic credentials ("user:password") when given; each read
// waits at most readTimeoutMs.
HttpReply HttpGet(int port, const std::string& path, const std::string& credentials = {}, int readTimeoutMs = 10000);

// A connection to 127.0.0.1:port that has sent "GET path HTTP/1.0" and reads nothing yet: a
// viewer of a stream reads from it as it likes (a stalled one not at all); -1 when it cannot
// connect.
int OpenHttpGet(int port, const std::string& path);

std::string Base64(const std::string& in);

}  // namespace tamrel::testing
