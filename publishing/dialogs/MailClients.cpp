#include "publishing/dialogs/MailClients.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include <QProcess>
#include <QString>

#include "common/InstallPaths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kQueryTimeoutMs = 5000;

std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::string Home() { return Env("HOME", "/"); }
std::string DataHome() { return Env("XDG_DATA_HOME", Home() + "/.local/share"); }

// Whether the desktop entry is installed in one of the desktop's data folders.
bool Installed(const std::string& desktopEntry) {
  std::vector<std::string> folders{DataHome()};
  std::istringstream dirs(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty()) folders.push_back(dir);
  }
  std::error_code error;
  for (const std::string& folder : folders) {
    if (fs::is_regular_file(fs::path(folder) / "applications" / desktopEntry, error)) return true;
  }
  return false;
}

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

std::string MailClients::ProposedFile() const {
  if (current >= entries.size()) return {};
  return entries[current].folder + "/tamrel" + entries[current].extension;
}

std::string QueryMailtoHandler() {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                            QStringLiteral("x-scheme-handler/mailto")});
  if (!query.waitForFinished(kQueryTimeoutMs)) {
    query.kill();
    query.waitForFinished(1000);
    return {};
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
  const QString answer = QString::fromUtf8(query.readAllStandardOutput());
  return answer.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
}

MailClients FindMailClients(const std::string& installFolder, const std::string& mailtoHandler) {
  MailClients clients;
  for (const KnownClient& known : kKnownClients) {
    if (Installed(known.desktopEntry)) {
      clients.entries.push_back({known.desktopEntry, known.folder(), known.extension, known.name, "\x02"});
    }
  }
  clients.entries.push_back({"", InstallPaths::Join(installFolder, "Email"), ".html", "Other", "\x01"});
  clients.current = clients.entries.size() - 1;
  for (std::size_t i = 0; i < clients.entries.size(); ++i) {
    if (SameText(clients.entries[i].program, mailtoHandler)) clients.current = i;
  }
  return clients;
}
