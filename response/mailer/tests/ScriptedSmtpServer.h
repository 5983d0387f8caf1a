#pragma once
// A loopback SMTP peer that follows a script, for the replies a real server rarely gives on
// demand: multi-line greetings, replies cut into several packets, 4xx and 5xx refusals, a
// closed connection, silence. It serves one connection on 127.0.0.1 and records what the
// client sent. Every wait is bounded.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"

class ScriptedSmtpServer {
 public:
  struct Step {
    enum class Kind { Reply, ReadLine, ReadData, Silence, Close } kind;
    std::vector<std::string> packets;  // Reply: sent as separate packets, 30 ms apart
  };

  static Step Reply(std::vector<std::string> packets) { return {Step::Kind::Reply, std::move(packets)}; }
  static Step Line() { return {Step::Kind::ReadLine, {}}; }
  static Step Data() { return {Step::Kind::ReadData, {}}; }
  static Step Silence() { return {Step::Kind::Silence, {}}; }
  static Step Close() { return {Step::Kind::Close, {}}; }

  explicit ScriptedSmtpServer(std::vector<Step> script) : m_listener(1), m_script(std::move(script)) {
    m_thread = std::thread([this] { Serve(); });
  }

  ~ScriptedSmtpServer() {
    Join();
  }

  int Port() const { return m_listener.Port(); }

  // The client's command lines (without CRLF) and, for DATA, the data up to the final dot.
  std::vector<std::string> Received() {
    Join();
    std::lock_guard lock(m_mutex);
    return m_received;
  }

 private:
  static constexpr int kWaitMs = 20000;

  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

  bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
  }

  // Reads until `end` is in the buffer; false when the client left or went silent.
  bool ReadUntil(const std::string& end, std::string& taken) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      if (const auto at = m_buffer.find(end); at != std::string::npos) {
        taken = m_buffer.substr(0, at);
        m_buffer.erase(0, at + end.size());
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !WaitReadable(m_client, static_cast<int>(left.count()))) return false;
      char chunk[4096];
      const ssize_t n = ::recv(m_client, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      m_buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  void Record(std::string text) {
    std::lock_guard lock(m_mutex);
    m_received.push_back(std::move(text));
  }

  void Serve() {
    m_client = m_listener.Accept(kWaitMs);
    if (m_client < 0) return;
    const int one = 1;
    ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool open = true;
    for (const Step& step : m_script) {
      std::string taken;
      if (step.kind == Step::Kind::Reply) {
        for (std::size_t i = 0; i < step.packets.size(); ++i) {
          if (i) std::this_thread::sleep_for(std::chrono::milliseconds(30));
          ::send(m_client, step.packets[i].data(), step.packets[i].size(), MSG_NOSIGNAL);
        }
      } else if (step.kind == Step::Kind::ReadLine) {
        if (!ReadUntil("\r\n", taken)) break;
        Record(taken);
      } else if (step.kind == Step::Kind::ReadData) {
        if (!ReadUntil("\r\n.\r\n", taken)) break;
        Record(taken + "\r\n");
      } else if (step.kind == Step::Kind::Silence) {
        std::string ignored;
        ReadUntil("\x01never", ignored);  // until the client gives up and closes
      } else {
        ::close(m_client);
        open = false;
        break;
      }
    }
    if (open) {
      // Whatever the client still sends (QUIT), until it closes.
      std::string line;
      while (ReadUntil("\r\n", line)) Record(line);
      ::close(m_client);
    }
  }

  tamrel::testing::LoopbackListener m_listener;
  std::vector<Step> m_script;
  int m_client = -1;
  std::string m_buffer;
  std::mutex m_mutex;
  std::vector<std::string> m_received;
  std::thread m_thread;
};
