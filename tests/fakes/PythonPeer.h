#pragma once
// Starts one of the Python peers in tests/fakes on 127.0.0.1 and learns the port it bound.
// The peer is killed when the object goes away. Header-only, so every test executable that
// talks to a peer can use it without a library of its own.

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace tamrel::testing {

class PythonPeer {
 public:
  PythonPeer() = default;
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;
  ~PythonPeer() { Stop(); }

  // Runs /usr/bin/python3 tests/fakes/<script> --port-file <file> <args...> and waits (at most
  // `timeoutMs`) until the peer has written its port. False, with Error(), when it does not.
  bool Start(const std::string& script, const std::vector<std::string>& args = {},
             int timeoutMs = 30000) {
    Stop();
    const std::filesystem::path portFile = MakeTempDir("peer") / "port";
    std::vector<std::string> argv{"/usr/bin/python3", (SourceDir() / "tests/fakes" / script).string(),
                                  "--port-file", portFile.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    m_process = SpawnProgram(argv, {"PYTHONDONTWRITEBYTECODE=1"});
    int exitCode = -1;
    const bool ready = WaitUntil(
        [&] {
          if (std::filesystem::exists(portFile)) return true;
          exitCode = m_process.Wait(0);
          return exitCode != -1;
        },
        timeoutMs);
    if (!ready || !std::filesystem::exists(portFile)) {
      m_error = script + (exitCode != -1 ? " exited with " + std::to_string(exitCode) : " did not start");
      Stop();
      return false;
    }
    m_port = std::stoi(ReadFile(portFile));
    return true;
  }

  void Stop() {
    if (m_process.Running()) m_process.Kill(SIGKILL);
    m_port = 0;
  }

  int Port() const { return m_port; }
  // The peer's process id (0 once stopped), for a test that stops and continues it.
  pid_t Pid() const { return m_process.Running() ? m_process.Pid() : 0; }
  const std::string& Error() const { return m_error; }

 private:
  Process m_process;
  int m_port = 0;
  std::string m_error;
};

}  // namespace tamrel::testing
