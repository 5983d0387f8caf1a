/*
 * Works out which mail programs can be offered for a signature file and which to preselect.
 * QueryMailtoHandler asks the desktop for its default mail program; FindMailClients lists the
 * installed known programs plus a general entry and makes the one matching the given handler
 * current. ProposedFile then builds a file path from the current entry.
 */
#include "publishing/dialogs/MailClients.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QString>

#include "common/InstallPaths.h"
#include "platform/process/Process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kQueryTimeoutMs = 5000;

// A variable that is set but empty counts as unset, so the fallback applies.
std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::string Home() { return Env("HOME", "/"); }
std::string DataHome() { return Env("XDG_DATA_HOME", Home() + "/.local/share"); }

// Whether the desktop entry is installed in one of the desktop's data folders.
bool Installed(const std::string& desktopEntry) {
  // The user's own folder is searched before the system ones. Empty parts are dropped: "/a::/b"
  // adds /a and /b.
  std::vector<std::string> folders{DataHome()};
  std::istringstream dirs(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty()) folders.push_back(dir);
  }
  std::error_code error;
  for (const std::string& folder : folders) {
    // With the error code, a folder that cannot be read counts as not having the entry and nothing
    // is thrown.
    if (fs::is_regular_file(fs::path(folder) / "applications" / desktopEntry, error)) return true;
  }
  return false;
}

// The folder is a function, so the environment is read when the list is built and not at program
// start.
struct KnownClient {
  const char* desktopEntry;
  const char* name;
  std::string (*folder)();
  const char* extension;
};

// Mail programs that read their signatures from files in a folder of their own.
const KnownClient kKnownClients[] = {
    {"org.gnome.Evolution.desktop", "Evolution", [] { return DataHome() + "/evolution/signatures"; }, ".html"},
    {"claws-mail.desktop", "Claws Mail", [] { return Home(); }, ".txt"},
};

bool SameText(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Empty if current points at no entry. With HOME set to /home/u, Claws Mail gives
// /home/u/tamrel.txt.
std::string MailClients::ProposedFile() const {
  if (current >= entries.size()) return {};
  return entries[current].folder + "/tamrel" + entries[current].extension;
}

// Blocks until the tool answers or the time limit passes. Every failure gives an empty string.
std::string QueryMailtoHandler() {
  int pipeEnds[2];
  // Close-on-exec keeps the pipe ends from leaking into other programs started meanwhile.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  platform::StartOptions options;
  options.search = platform::PathSearch::Yes;
  options.standardOutput = pipeEnds[1];
  platform::Process query;
  const bool started = query.Start({"xdg-mime", "query", "default", "x-scheme-handler/mailto"}, options) == platform::ERROR_SUCCESS;
  ::close(pipeEnds[1]);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQueryTimeoutMs);
  bool ended = !started;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{pipeEnds[0], POLLIN, 0};
    // A timeout or an interrupted wait goes back to the deadline check, which ends the loop.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    // Past the size limit the output is still read but dropped, so the tool does not block on a
    // full pipe.
    if (n > 0 && answer.size() < 4096) answer.append(buffer, static_cast<std::size_t>(n));
    // A read of 0 means that all write ends are closed, which is why this process closed its own
    // right after the start.
    ended = n == 0 || (n < 0 && errno != EINTR);
  }
  ::close(pipeEnds[0]);
  if (!started) return {};
  // A tool that keeps its output open past the bound is ended.
  if (query.Wait(ended ? kQueryTimeoutMs : 0) != platform::WAIT_OBJECT_0) {
    // The second wait gives the killed tool a moment to end, so it can be collected.
    query.Terminate(platform::TerminateMode::Kill);
    query.Wait(1000);
    return {};
  }
  if (query.ExitCode() != 0) return {};
  // Only the first line counts: "claws-mail.desktop\n" gives "claws-mail.desktop".
  return QString::fromStdString(answer).section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
}

MailClients FindMailClients(const std::string& installFolder, const std::string& mailtoHandler) {
  MailClients clients;
  for (const KnownClient& known : kKnownClients) {
    if (Installed(known.desktopEntry)) {
      clients.entries.push_back({known.desktopEntry, known.folder(), known.extension, known.name, "\x02"});
    }
  }
  // Added without a check and last, so the list is never empty and current has a valid default if
  // no program matches the handler.
  clients.entries.push_back({"", InstallPaths::Join(installFolder, "Email"), ".html", "Other", "\x01"});
  clients.current = clients.entries.size() - 1;
  for (std::size_t i = 0; i < clients.entries.size(); ++i) {
    if (SameText(clients.entries[i].program, mailtoHandler)) clients.current = i;
  }
  return clients;
}
