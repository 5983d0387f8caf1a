/*
 * Fills the About box when it opens: the icon if the template has its label, then the text built
 * from the stored version.
 */
#include "webserverconf/server/ServerAboutDlg.h"

#include <QLabel>

#include "common/ProductRegistry.h"
#include "platform/ui/Resources.h"

namespace {
constexpr int kIconLabel = 1020;
constexpr int kText = 1019;
constexpr std::size_t kVersionMax = 40;
}  // namespace

CServerAboutDlg::CServerAboutDlg() : Dialog(100) {}

std::string CServerAboutDlg::AboutText(const std::string& version) {
  // The date and time are those of compiling this source file, not of linking the program.
  return "The web server supervisor of Tamrel\nVersion " + version + "\nBuild: " __DATE__ " " __TIME__;
}

platform::BOOL CServerAboutDlg::OnInitDialog() {
  if (auto* icon = GetDlgItemAs<QLabel>(kIconLabel)) icon->setPixmap(platform::LoadIcon(128).pixmap(32, 32));
  char version[kVersionMax + 1] = {};
  // "3.5" is the default handed over for a missing value.
  ReadProductString("", "Version", "3.5", version, sizeof version);
  SetDlgItemText(kText, AboutText(version));
  return TRUE;
}
