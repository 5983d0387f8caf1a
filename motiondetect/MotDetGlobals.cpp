/*
 * Defines the shared objects and finds the install folder; an empty registry value counts as
 * absent.
 */
#include "motiondetect/MotDetGlobals.h"

#include <filesystem>

#include "common/ProductRegistry.h"
#include "platform/process/Process.h"

CRegKeyTree g_productSettings;
std::string g_installDir;
CServerLink g_serverLink;

std::string LoadInstallDir() {
  char buffer[kProductStringMax];
  if (ReadProductString(nullptr, "Installed Dir", nullptr, buffer, sizeof buffer) && buffer[0]) return buffer;
  const std::string folder = platform::ProgramFolder();
  // For example, "/opt/suite/programs" gives "/opt/suite"; an unknown program folder gives an
  // empty string.
  return folder.empty() ? std::string() : std::filesystem::path(folder).parent_path().string();
}
