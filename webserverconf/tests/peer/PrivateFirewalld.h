#pragma once
// A firewalld of the test's own: a system bus of its own (dbus-daemon with a socket in the
// test's folder) and firewalld in a network namespace of its own (unshare -n), so whatever it
// opens lies in that namespace and the machine's firewall is never touched. The test's
// programs reach it through DBUS_SYSTEM_BUS_ADDRESS (Environment()); FirewallCmd runs
// firewall-cmd against it. Both processes are stopped with the object. Making a namespace
// takes root: without it (or without the packages) Start says why and the test skips.

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace tamrel::testing {

class PrivateFirewalld {
 public:
  PrivateFirewalld() = default;
  PrivateFirewalld(const PrivateFirewalld&) = delete;
  PrivateFirewalld& operator=(const PrivateFirewalld&) = delete;
  ~PrivateFirewalld() { Stop(); }

  // Empty when firewalld runs and answers; else why it cannot (the test then skips).
  std::string Start() {
    for (const char* program : {"/usr/sbin/firewalld", "/usr/bin/firewall-cmd", "/usr/bin/dbus-daemon", "/usr/bin/unshare"}) {
      if (::access(program, X_OK) != 0) return std::string(program) + " is not installed";
    }
    if (::geteuid() != 0) return "a network namespace of its own needs root";
    if (Run({"/usr/bin/unshare", "-n", "/bin/true"}).code != 0) return "no network namespace can be made here";
    m_dir = MakeTempDir("firewalld");
    const std::string socket = (m_dir / "system_bus_socket").string();
    m_address = "unix:path=" + socket;
    WriteFile(m_dir / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>system</type>\n  <listen>" + m_address + "</listen>\n  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
              "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n  </policy>\n</busconfig>\n");
    m_bus = SpawnProgram({"/usr/bin/dbus-daemon", "--config-file=" + (m_dir / "bus.conf").string(), "--nofork"});
    if (!WaitUntil([&] { return std::filesystem::exists(socket); }, 20000)) return "the private system bus did not start";
    m_firewalld = SpawnProgram({"/usr/bin/unshare", "-n", "/usr/sbin/firewalld", "--nofork", "--nopid"}, Environment());
    // firewalld takes a few seconds to load its zones.
    if (!WaitUntil([&] { return FirewallCmd({"--state"}).code == 0; }, 60000)) return "firewalld did not come up";
    return {};
  }

  // Ends firewalld; its bus stays.
  void StopFirewalld() { End(m_firewalld); }
  void Stop() {
    End(m_firewalld);
    End(m_bus);
  }

  // The address of its system bus, and the variables that lead a program there.
  const std::string& Address() const { return m_address; }
  std::vector<std::string> Environment() const { return {"DBUS_SYSTEM_BUS_ADDRESS=" + m_address}; }

  struct Result {
    int code = -1;
    std::string output;
  };
  Result FirewallCmd(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"/usr/bin/firewall-cmd"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, Environment());
  }
  // The ports of a zone (the default zone when none is named), as firewall-cmd lists them.
  std::string Ports(const std::string& zone = {}) const {
    std::vector<std::string> args{"--list-ports"};
    if (!zone.empty()) args.push_back("--zone=" + zone);
    std::string out = FirewallCmd(args).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

 private:
  // Runs a program without a shell between; its standard output, and its exit code.
  static Result Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const std::filesystem::path out = MakeTempDir("run") / "out";
    std::vector<std::string> all{"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$RUN_OUTPUT\" 2>/dev/null"};
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<std::string> extra = env;
    extra.push_back("RUN_OUTPUT=" + out.string());
    Process process = SpawnProgram(all, extra);
    Result result;
    result.code = process.Wait(60000);
    if (result.code == -1) process.Kill(SIGKILL);
    if (std::filesystem::exists(out)) result.output = ReadFile(out);
    return result;
  }

  static void End(Process& process) {
    if (!process.Running()) return;
    process.Kill(SIGTERM);
    if (process.Wait(20000) == -1) process.Kill(SIGKILL);
  }

  std::filesystem::path m_dir;
  std::string m_address;
  Process m_bus;
  Process m_firewalld;
};

}  // namespace tamrel::testing
