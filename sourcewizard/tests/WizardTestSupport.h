#pragma once
// Helpers of the wizard's tests: the machine the wizard sees (test capture devices, serial
// ports on switcher emulators), the store's content as text, and driving the sheet.

#include <cstdlib>
#include <functional>
#include <string>

#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "sourcewizard/MgrPropSheet.h"

namespace wizardtest {

inline constexpr char kInstanceKey[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5";

// Before the first use of the devices and ports in this process (each test is a process).
inline void SetMachine(const std::string& videoDevices, const std::string& serialPorts) {
  ::setenv("TAMREL_TEST_VIDEO_DEVICES", videoDevices.c_str(), 1);
  ::setenv("TAMREL_SERIAL_PORTS", serialPorts.c_str(), 1);
}

// Every key and value under `path` (HKEY_LOCAL_MACHINE), one line each, in store order, with
// the type and the bytes in hexadecimal: equal texts mean equal subtrees.
inline std::string DumpTree(const std::string& path) {
  using namespace platform;
  HKEY key = nullptr;
  if (RegOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
  std::string text = "[" + path + "]\n";
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD nameLength = sizeof name;
    BYTE data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegEnumValue(key, i, name, &nameLength, &type, data, &size) != ERROR_SUCCESS) break;
    text += std::string(name, nameLength) + " " + std::to_string(type) + " ";
    static const char* hex = "0123456789abcdef";
    for (DWORD b = 0; b < size; ++b) text += {hex[data[b] >> 4], hex[data[b] & 15]};
    text += "\n";
  }
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD nameLength = sizeof name;
    if (RegEnumKey(key, i, name, &nameLength) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, nameLength);
  }
  RegCloseKey(key);
  for (const std::string& sub : subkeys) text += DumpTree(path + "\\" + sub);
  return text;
}

// A text value, "<none>" when missing.
inline std::string Text(const std::string& path, const char* name) {
  using namespace platform;
  HKEY key = nullptr;
  if (RegOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
  char data[1024] = {};
  DWORD size = sizeof data - 1, type = 0;
  const LONG rc = RegQueryValue(key, name, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::string(data) : "<none>";
}

// Saves a picture of the sheet when TAMREL_SHOTS_DIR names a folder.
inline void Shot(CMgrPropSheet& sheet, const std::string& name) {
  const char* dir = std::getenv("TAMREL_SHOTS_DIR");
  if (!dir || !*dir || !sheet.Widget()) return;
  platform::uitest::RunUntil([] { return false; }, 150);
  sheet.Widget()->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// A click on a page's control.
inline void Click(platform::PropertyPage& page, int id) {
  page.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<platform::WORD>(id), platform::BN_CLICKED), 0);
}

// A stored configuration of an earlier run: the screen and a camera on its own.
inline void StoreScreenAndCamera(const std::string& key = kInstanceKey) {
  int code = -1;
  CMgrPropSheet sheet("Quorvex Configuration", key, kModeFullWizard, &code);
  sheet.CreateDefaultSource();
  WizardChoice camera;
  camera.connectionType = kConnectionSingle;
  camera.deviceEntry = "DirectShow 8.0+: USB Camera";
  ASSERT_TRUE(sheet.Sources().CreateWizardSource(camera, {}, false));
  ASSERT_TRUE(sheet.SaveWizardSources());
  ASSERT_EQ(sheet.EndRun(platform::ID_WIZFINISH, code), kExitFinished);
}

// A wizard of the mode shown modeless, as the program starts it (the minimal group made).
struct OpenWizard {
  explicit OpenWizard(int mode) : sheet("Quorvex Configuration", kInstanceKey, mode, &exitCode) {
    sheet.CreateDefaultSource();
    created = sheet.Create();
  }
  int exitCode = -1;
  CMgrPropSheet sheet;
  bool created = false;
};

inline platform::UINT ActiveTemplate(CMgrPropSheet& sheet) {
  return sheet.GetActivePage() ? sheet.GetActivePage()->TemplateId() : 0;
}

}  // namespace wizardtest
