#pragma once
// Runs a frame program as the web server runs a CGI program: a clean environment holding only
// the CGI variables, its standard output read to the end; and the pieces of what it wrote.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace pagestest {

struct CgiOutput {
  int exitCode = -1;
  std::string text;     // everything written
  std::string head;     // up to the first empty line
  std::string body;     // after it
  int status = 0;       // of the status line
  std::chrono::milliseconds took{0};

  std::string Header(const std::string& name) const {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// A CGI program started with its standard output on a pipe: the pid and the pipe's read end.
struct CgiChild {
  pid_t pid = -1;
  int out = -1;
};

inline CgiChild StartCgi(const std::string& program, const std::string& query) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    const std::string q = "QUERY_STRING=" + query;
    const char* env[] = {q.c_str(), "REQUEST_METHOD=GET", "GATEWAY_INTERFACE=CGI/1.1", "SERVER_PROTOCOL=HTTP/1.1",
                         "REMOTE_ADDR=127.0.0.1", "SERVER_NAME=127.0.0.1", "PATH=/usr/bin:/bin", nullptr};
    const char* argv[] = {program.c_str(), nullptr};
    ::execve(program.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(env));
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// Reaps the child once it has ended, within the bound; false (still running) after it.
inline bool WaitForExit(pid_t pid, int* status, int timeoutMs) {
  return tamrel::testing::WaitUntil([&] { return ::waitpid(pid, status, WNOHANG) == pid; },
                                    tamrel::testing::ScaledMs(timeoutMs));
}

inline CgiOutput RunCgi(const std::string& program, const std::string& query, int timeoutMs = 20000) {
  CgiOutput out;
  const auto started = std::chrono::steady_clock::now();
  const CgiChild child = StartCgi(program, query);
  if (child.pid < 0) return out;
  const pid_t pid = child.pid;
  const int fds[1] = {child.out};
  const auto deadline = started + std::chrono::milliseconds(tamrel::testing::ScaledMs(timeoutMs));
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (!WaitForExit(pid, &status, 5000)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::size_t end = out.text.find("\r\n\r\n");
  out.head = out.text.substr(0, end == std::string::npos ? out.text.size() : end + 2);
  out.body = end == std::string::npos ? std::string() : out.text.substr(end + 4);
  if (out.text.starts_with("HTTP/1.")) out.status = std::atoi(out.text.c_str() + 9);
  return out;
}

// The parts of a server-push body: each part's bytes, by its Content-Length.
inline std::vector<std::string> PushParts(const std::string& body, const std::string& boundary = "tamrelframe") {
  std::vector<std::string> parts;
  const std::string mark = "--" + boundary + "\r\n";
  std::size_t at = body.find(mark);
  while (at != std::string::npos) {
    at += mark.size();
    const std::size_t headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) break;
    const std::string head = body.substr(at, headEnd - at);
    const std::size_t length = head.find("Content-Length: ");
    if (length == std::string::npos) break;
    const std::size_t size = std::stoul(head.substr(length + 16));
    if (headEnd + 4 + size > body.size()) break;
    parts.push_back(body.substr(headEnd + 4, size));
    at = body.find(mark, headEnd + 4 + size);
  }
  return parts;
}

}  // namespace pagestest
