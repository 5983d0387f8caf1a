#pragma once
// The settings every in-process test of the main window starts from.
#include <string>

#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "platform/registry/Registry.h"

namespace consoletest {

// The product key of the in-process tests.
inline const std::string kRoot = "Software\\Quorvex, Inc.\\Tamrel\\1";

// Makes `root` a fresh product key and opens it in `store`, as an installation in `installDir`
// that has started before (no first-start set-up, no online warning), with the screen as media
// source 1 and its input "Desktop". Call it under ASSERT_NO_FATAL_FAILURE.
inline void OpenFreshStore(CRegKeyTree& store, const std::string& root, const std::string& installDir) {
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, root.c_str());
  platform::HKEY key = nullptr;
  platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, root.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr);
  platform::RegCloseKey(key);
  ASSERT_TRUE(SetProductKey(root.c_str()));
  ASSERT_TRUE(store.OpenRoot(root.c_str(), platform::KEY_READ | platform::KEY_WRITE));
  store.SetString(nullptr, "Installed Dir", installDir.c_str());
  store.SetDword("Manager", "Setup", 1);
  store.SetDword("Manager", "NoWarnOnline", 1);
  store.SetString("MediaSource1", "CaptureDevice", "12. Screen Capture Device");
  store.SetString("MediaSource1\\Source0", "Title", "Desktop");
}

}  // namespace consoletest
