// A control group (cgroup v2) of the benchmark's own for the processes of one side of a
// comparison: every process started into it and all its descendants, short-lived ones too,
// counted by the kernel (cpu.stat's usage_usec keeps what ended processes used). On a host
// with the v1 controllers mounted the v2 hierarchy is the "unified" one beside them; it has
// cpu.stat without any controller enabled. Memory: the proportional set size (PSS) of the
// processes in the group now, from their smaps_rollup.
#pragma once

#include <fcntl.h>
#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class Cgroup {
 public:
  // Makes `name` (a folder name) under the v2 hierarchy; Ok() false when there is none or it
  // cannot be written (not root, a read-only /sys/fs/cgroup).
  explicit Cgroup(const std::string& name) {
    const std::string root = Root();
    if (root.empty()) return;
    m_path = root + "/" + name;
    if (::mkdir(m_path.c_str(), 0755) != 0 && errno != EEXIST) {
      m_path.clear();
      return;
    }
    m_procs = ::open((m_path + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (m_procs < 0) m_path.clear();
  }
  ~Cgroup() {
    if (m_procs >= 0) ::close(m_procs);
    if (m_path.empty()) return;
    // What is left is killed; the folder goes once it is empty.
    for (int round = 0; round < 100; ++round) {
      const std::vector<pid_t> left = Processes();
      if (left.empty()) break;
      for (const pid_t pid : left) ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::rmdir(m_path.c_str());
  }
  Cgroup(const Cgroup&) = delete;
  Cgroup& operator=(const Cgroup&) = delete;

  bool Ok() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }
  // The descriptor of its cgroup.procs: a child writes "0" into it to enter the group.
  int ProcsFd() const { return m_procs; }

  // CPU time (user + system) of everything that ran in the group, in microseconds.
  std::uint64_t UsageUs() const {
    std::ifstream in(m_path + "/cpu.stat");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
      if (key == "usage_usec") return value;
    }
    return 0;
  }
  std::vector<pid_t> Processes() const {
    std::vector<pid_t> pids;
    std::ifstream in(m_path + "/cgroup.procs");
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
  // The PSS of the group's processes together, in kB.
  long PssKb() const {
    long sum = 0;
    for (const pid_t pid : Processes()) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("Pss:", 0) == 0) {
          sum += std::strtol(line.c_str() + 4, nullptr, 10);
          break;
        }
      }
    }
    return sum;
  }

 private:
  static std::string Root() {
    std::ifstream mounts("/proc/mounts");
    for (std::string line; std::getline(mounts, line);) {
      std::istringstream fields(line);
      std::string device, point, type;
      if (fields >> device >> point >> type && type == "cgroup2") return point;
    }
    return {};
  }

  std::string m_path;
  int m_procs = -1;
};

}  // namespace bench
