/*
 * Turns a field's text into a starting folder and file, runs Qt's open-file dialog with them and
 * returns the choice as a cleaned absolute path.
 */
#include "response/dialog/FileBrowse.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

std::string QtFileFilter(const std::string& text, const std::string& patterns) {
  // The last bracket counts: "Audio (old) files (*.wav)" with the patterns "*.wav *.WAV" becomes
  // "Audio (old) files (*.wav *.WAV)".
  const std::size_t open = text.rfind('(');
  std::string description = open == std::string::npos ? text : text.substr(0, open);
  while (!description.empty() && description.back() == ' ') description.pop_back();
  return description + " (" + patterns + ")";
}

BrowseStart BrowseStartFor(const std::string& current, const std::string& emptyFolder) {
  if (current.empty()) return {emptyFolder, ""};
  if (current.back() == '/') return {current, ""};
  // "/music/a.wav" gives the folder "/music" and the file "a.wav"; a bare "a.wav" gives the folder
  // ".".
  const QFileInfo info(QString::fromStdString(current));
  return {info.path().toStdString(), info.fileName().toStdString()};
}

std::string BrowseForFile(QWidget* parent, const std::string& current, const std::string& emptyFolder,
                          const std::vector<std::string>& filters) {
  const BrowseStart start = BrowseStartFor(current, emptyFolder);
  QStringList names;
  for (const std::string& filter : filters) names << QString::fromStdString(filter);
  QFileDialog dialog(parent);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setNameFilters(names);
  dialog.setDirectory(QString::fromStdString(start.folder));
  if (!start.file.empty()) dialog.selectFile(QString::fromStdString(start.file));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // cleanPath removes "." and ".." parts and doubled slashes from the text; it does not resolve
  // symbolic links.
  return QDir::cleanPath(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath()).toStdString();
}
