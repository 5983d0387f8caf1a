#pragma once
// The pages' Browse: an open-file dialog for a file that must exist.

#include <string>
#include <vector>

class QWidget;

// A name filter of the file dialog from a string-table text such as "Audio files (*.wav)": the
// text's description with the patterns given (programs on Linux have no ".exe").
std::string QtFileFilter(const std::string& text, const std::string& patterns);

// Shows the dialog; the field's text is the initial file, and the initial folder is `emptyFolder`
// when the text is empty, the text itself when it ends with '/'. The chosen full path, or empty
// when cancelled. GUI thread.
std::string BrowseForFile(QWidget* parent, const std::string& current, const std::string& emptyFolder,
                          const std::vector<std::string>& filters);

// The folder and file name the dialog opens with (separate for tests).
struct BrowseStart {
  std::string folder;
  std::string file;
};
BrowseStart BrowseStartFor(const std::string& current, const std::string& emptyFolder);
