#pragma once
// Helpers of the tests that run the real tamrel program: a fresh installation in the test's own
// install folder and settings store, and the main window of the running program.

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "common/RegKeyTree.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

// An installation with no media source yet: the instance key `root` (HKEY_LOCAL_MACHINE) holds
// "Installed Dir" and an empty "Manager" key, and `store` is opened on it; the resource monitor
// of programs/ records its command line (record_argv.sh). False when the store refuses.
inline bool MakeFreshInstallation(CRegKeyTree& store, const std::string& root, const std::filesystem::path& install) {
  namespace fs = std::filesystem;
  fs::create_directories(install / "programs");
  fs::remove(install / "programs" / "tmrsmon");
  fs::create_symlink(tamrel::testing::SourceDir() / "tests" / "fakes" / "record_argv.sh", install / "programs" / "tmrsmon");
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, root.c_str());
  platform::HKEY key = nullptr;
  if (platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, (root + "\\Manager").c_str(), 0, platform::KEY_ALL_ACCESS, &key,
                             nullptr) != platform::ERROR_SUCCESS)
    return false;
  platform::RegCloseKey(key);
  if (!store.OpenRoot(root.c_str(), platform::KEY_READ | platform::KEY_WRITE)) return false;
  return store.SetString(nullptr, "Installed Dir", install.c_str()) == platform::ERROR_SUCCESS;
}

// The main window of a running tamrel, as a second copy of the program finds it: the window
// that answers WM_TAMREL_FINDOTHER with the message's own number. 0 when none does.
inline platform::HWND FindTamrelWindow() {
  platform::HWND found = 0;
  platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
    platform::DWORD_PTR reply = 0;
    if (platform::SendMessageTimeout(hwnd, WM_TAMREL_FINDOTHER, 0, 0, platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG,
                                     200, &reply) &&
        reply == WM_TAMREL_FINDOTHER.Get()) {
      found = hwnd;
      return FALSE;
    }
    return TRUE;
  });
  return found;
}
