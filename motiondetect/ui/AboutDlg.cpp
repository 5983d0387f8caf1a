/*
 * Fills the About box once its controls exist, joining the program's version strings and build
 * time with formats from the string table.
 */
#include "motiondetect/ui/AboutDlg.h"

#include <cstdio>

#include <QLabel>

#include "motiondetect/ui/VersionInfo.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

platform::BOOL CAboutDlg::OnInitDialog() {
  const FileVersionStrings& version = DetectorVersion();
  SetDlgItemText(1073, version.ProductName);
  char text[256];
  // The table's text is the format itself, so string 2001 must hold one %s; longer results are cut
  // at 255 characters.
  std::snprintf(text, sizeof text, platform::LoadString(2001).c_str(), version.ProductVersion.c_str());
  SetDlgItemText(1074, text);
  std::snprintf(text, sizeof text, platform::LoadString(2002).c_str(), __DATE__, __TIME__);
  SetDlgItemText(1076, text);
  if (auto* icon = GetDlgItemAs<QLabel>(1075)) icon->setPixmap(platform::LoadIcon(104).pixmap(32, 32));
  if (Widget()) Widget()->setWindowIcon(platform::LoadIcon(104));
  return TRUE;
}
