/*
 * Finds and loads files embedded under ":/tamrel/", where each program has a directory and
 * "common" is shared. ReadResource and the icon and bitmap loaders go through FindResource, which
 * gets the directory from ResourceProgram: the name given to SetResourceProgram, or else the
 * single embedded program. VerifyProgramResources loads the chosen program's resources and reports
 * what fails.
 */
#include "platform/ui/Resources.h"

#include <map>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QWidget>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/StringTable.h"

namespace platform {
namespace {

constexpr char kRoot[] = ":/tamrel/";
constexpr char kCommon[] = "common";

// A local static is built on first use, so calls made during static initialization find it ready.
std::mutex& ProgramMutex() {
  static std::mutex mutex;
  return mutex;
}

// Read and written only with ProgramMutex held.
std::string& ChosenProgram() {
  static std::string program;
  return program;
}

QString PathIn(const std::string& program, std::string_view relative) {
  return QString::fromStdString(std::string(kRoot) + program + "/" + std::string(relative));
}

}  // namespace

void SetResourceProgram(std::string_view program) {
  std::lock_guard<std::mutex> lock(ProgramMutex());
  ChosenProgram() = std::string(program);
}

std::vector<std::string> EmbeddedResourcePrograms() {
  std::vector<std::string> programs;
  const QStringList names = QDir(QString::fromLatin1(kRoot)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& name : names) programs.push_back(name.toStdString());
  return programs;
}

// Returns a copy, which stays valid after the lock is released. A chosen name is checked first, so
// it wins even after the automatic choice was cached; setting an empty name returns to that
// choice.
std::string ResourceProgram() {
  std::lock_guard<std::mutex> lock(ProgramMutex());
  if (!ChosenProgram().empty()) return ChosenProgram();
  // The embedded sets do not change while the program runs: look once.
  static const std::string only = [] {
    std::string found;
    for (const std::string& program : EmbeddedResourcePrograms()) {
      if (program == kCommon) continue;
      // Two candidates leave the choice open: "common" and "a" give "a", but "common", "a" and "b"
      // give an empty name.
      if (!found.empty()) return std::string();
      found = program;
    }
    return found;
  }();
  return only;
}

// Decides file by file, so a program can replace one shared file and keep the rest. "icon/128" is
// tried in the program's directory, then in "common"; the result is a null string if neither has
// it.
QString FindResource(std::string_view relative) {
  const std::string program = ResourceProgram();
  if (!program.empty()) {
    const QString path = PathIn(program, relative);
    if (QFile::exists(path)) return path;
  }
  const QString common = PathIn(kCommon, relative);
  return QFile::exists(common) ? common : QString();
}

// On failure *bytes keeps its old content.
bool ReadResource(std::string_view relative, QByteArray* bytes) {
  const QString path = FindResource(relative);
  if (path.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  *bytes = file.readAll();
  return true;
}

QIcon LoadIcon(UINT id) {
  const QString path = FindResource("icon/" + std::to_string(id));
  return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap LoadBitmap(UINT id) {
  const QString path = FindResource("bitmap/" + std::to_string(id));
  return path.isEmpty() ? QPixmap() : QPixmap(path);
}

// QImage, unlike QPixmap, may be used outside the GUI thread.
QImage LoadBitmapImage(UINT id) {
  const QString path = FindResource("bitmap/" + std::to_string(id));
  return path.isEmpty() ? QImage() : QImage(path);
}

// Gathers the problems instead of stopping at the first, except that without a program there is
// nothing to look through. An empty list means none were found.
std::vector<std::string> VerifyProgramResources() {
  std::vector<std::string> problems;
  const std::string program = ResourceProgram();
  if (program.empty()) {
    problems.push_back("no resource program: none or several are embedded and none was chosen");
    return problems;
  }
  for (const std::string& e : StringTableErrors()) problems.push_back("strings.txt " + e);
  QByteArray menus;
  // A program without menus.txt is accepted; only errors within the file count.
  if (ReadResource("menus.txt", &menus)) {
    std::map<UINT, Menu> parsed;
    std::vector<std::string> errors;
    ParseMenuResources(std::string_view(menus.constData(), static_cast<std::size_t>(menus.size())), &parsed, &errors);
    for (const std::string& e : errors) problems.push_back("menus.txt " + e);
  }
  const QStringList templates = QDir(PathIn(program, "dialog")).entryList(QDir::Files, QDir::Name);
  for (const QString& name : templates) {
    bool ok = false;
    // The id is the name up to the first dot: "102.ui" gives 102, while a name such as "notes.txt"
    // is no number and is passed over.
    const UINT id = name.section('.', 0, 0).toUInt(&ok);
    if (!ok) continue;
    std::string error;
    QWidget* widget = LoadDialogTemplate(id, TemplateRoot::Dialog, nullptr, &error);
    if (!widget) problems.push_back(error);
    delete widget;
  }
  for (const char* kind : {"icon", "bitmap"}) {
    for (const QString& name : QDir(PathIn(program, kind)).entryList(QDir::Files, QDir::Name)) {
      // Decodes the whole image, so a damaged file is reported as well.
      if (QImage(PathIn(program, std::string(kind) + "/" + name.toStdString())).isNull()) {
        problems.push_back(std::string(kind) + " " + name.toStdString() + " is not a readable image");
      }
    }
  }
  return problems;
}

}  // namespace platform
