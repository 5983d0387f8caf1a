#include "webserverconf/WebServerControl.h"

#include <csignal>
#include <cstdlib>

#include <unistd.h>

#include "platform/firewall/FirewallBackend.h"
#include "platform/kernel/RuntimeDir.h"
#include "webserverconf/ConfFile.h"
#include "webserverconf/FirewallPortMap.h"

using platform::DWORD;
using platform::ERROR_SUCCESS;
using platform::WAIT_OBJECT_0;

namespace {

// A kill is certain to end the server; this only bounds the wait for the kernel to say so.
constexpr DWORD kKillWaitMs = 5000;

}  // namespace

CWebServerControl::CWebServerControl(WebServerSettings settings, CFirewallPortMap& firewall)
    : m_settings(std::move(settings)), m_firewall(firewall) {}

CWebServerControl::~CWebServerControl() { StopWebServer(true); }

std::string CWebServerControl::MappingName() const {
  return "Tamrel Web Server on port " + std::to_string(m_port) + " (HTTP)";
}

void CWebServerControl::AddFirewallMapping() {
  const auto port = static_cast<platform::WORD>(m_port);
  m_mappingAdded = !platform::FAILED(m_firewall.AddMapping(MappingName(), platform::kFirewallProtocolTcp, port, port,
                                                           m_settings.computerName));
}

void CWebServerControl::RemoveFirewallMapping() {
  if (!m_mappingAdded) return;
  m_firewall.RemoveMappings();
  m_mappingAdded = false;
}

void CWebServerControl::ForgetEndedServer() {
  if (m_server.IsValid() && !m_server.IsRunning()) {
    // A server main process that was killed leaves its workers serving: they share its group.
    const pid_t group = m_server.Pid();
    if (group > 0) ::kill(-group, SIGKILL);
    // One that ended before it ever wrote its pid file never came up. A killed server leaves its
    // pid file behind: one that names it says it had come up, whenever it was killed.
    if (!m_shutdownSent) {
      m_unaskedEnd = m_served || PidFileNamesServer() ? WebServerEnd::Stopped : WebServerEnd::NotStarted;
    }
    m_served = false;
    m_shutdownSent = false;
    m_server.Close();
    m_running = false;
    // Its port must not stay open once nothing listens there.
    RemoveFirewallMapping();
  }
}

bool CWebServerControl::StartWebServer() {
  ForgetEndedServer();
  RemoveFirewallMapping();
  AddFirewallMapping();
  if (m_server.IsValid()) return true;
  platform::StartOptions options;
  options.workingDir = m_settings.serverRoot;
  if (m_server.Start(m_settings.serverArgv, options) != ERROR_SUCCESS) {
    RemoveFirewallMapping();
    m_running = false;
    m_unaskedEnd = WebServerEnd::NotStarted;
    return false;
  }
  m_running = true;
  m_shutdownSent = false;
  return true;
}

void CWebServerControl::StopWebServer(bool full) {
  RemoveFirewallMapping();
  if (!full) return;
  if (m_server.IsValid()) {
    m_server.Terminate(platform::TerminateMode::Graceful);
    if (m_server.Wait(m_settings.stopWaitMs) != WAIT_OBJECT_0) {
      // tws makes the server the leader of its own session, so its worker processes share
      // its group: kill them with it, or they live on holding the port and our descriptors.
      const pid_t group = m_server.Pid();
      m_server.Terminate(platform::TerminateMode::Kill);
      if (group > 0) ::kill(-group, SIGKILL);
      m_server.Wait(kKillWaitMs);
    }
    m_server.Close();
  }
  m_served = false;
  m_shutdownSent = false;
  m_running = false;
  ::unlink(m_settings.pidFile.c_str());
}

bool CWebServerControl::PidFileNamesServer() const {
  std::string text;
  if (ConfFile::ReadWholeFile(m_settings.pidFile, text, 64) != ConfFile::FileRead::Ok) return false;
  const std::string line = text.substr(0, text.find('\n'));
  char* end = nullptr;
  const long pid = std::strtol(line.c_str(), &end, 10);
  return end != line.c_str() && pid == m_server.Pid();
}

bool CWebServerControl::CheckConfiguration(std::string& messages) const {
  // tws writes the server's verdict here; the folder is private to the user.
  const std::string folder = platform::RuntimeDir();
  std::string report = (folder.empty() ? std::string("/tmp") : folder) + "/tws-check-XXXXXX";
  const int fd = ::mkstemp(report.data());
  if (fd < 0) {
    messages = "The configuration could not be checked.";
    return false;
  }
  ::close(fd);
  std::vector<std::string> argv = m_settings.serverArgv;
  argv.insert(argv.end(), {"-t", "-e", report});
  platform::StartOptions options;
  options.workingDir = m_settings.serverRoot;
  platform::Process check;
  bool accepted = false;
  if (check.Start(argv, options) != ERROR_SUCCESS) {
    messages = "The configuration check could not be started.";
  } else if (check.Wait(m_settings.checkWaitMs) != WAIT_OBJECT_0) {
    check.Terminate(platform::TerminateMode::Kill);
    check.Wait(kKillWaitMs);
    messages = "The configuration check did not finish.";
  } else {
    accepted = check.ExitCode() == 0;
    ConfFile::ReadWholeFile(report, messages, 65536);
  }
  ::unlink(report.c_str());
  return accepted;
}

WebServerSignalResult CWebServerControl::SignalWebServer(bool restart) {
  WebServerSignalResult result;
  if (!m_server.IsValid() || !m_server.IsRunning()) return result;
  if (!PidFileNamesServer()) {
    result.result = WebServerSignal::NoPidFile;
    return result;
  }
  if (restart && !CheckConfiguration(result.messages)) {
    result.result = WebServerSignal::Rejected;
    return result;
  }
  RemoveFirewallMapping();
  if (restart) {
    AddFirewallMapping();
    m_server.Signal(SIGUSR1);
  } else {
    m_shutdownSent = true;
    m_server.Terminate(platform::TerminateMode::Graceful);
  }
  result.result = WebServerSignal::Signalled;
  return result;
}

void CWebServerControl::CheckRunning() {
  // Served: its pid file named it while it lived. A killed server leaves its pid file behind,
  // and its end reaches IsRunning only once the watcher thread has run, so its life is asked of
  // the kernel, after the file was read.
  if (m_server.IsValid() && !m_served && PidFileNamesServer() && !m_server.HasEnded()) m_served = true;
  ForgetEndedServer();
  m_running = m_server.IsValid();
}

WebServerEnd CWebServerControl::TakeUnaskedEnd() {
  const WebServerEnd end = m_unaskedEnd;
  m_unaskedEnd = WebServerEnd::None;
  return end;
}
