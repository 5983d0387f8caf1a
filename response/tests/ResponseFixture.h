#pragma once
// Shared by the response tests: a product key with "Installed Dir" in the test's install folder,
// response profiles and detection profiles written straight into the store, event files in a
// detection profile's log folder.

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "response/ResponseProfile.h"

namespace tamrel::testing {

inline constexpr const char kTestProductKey[] = "Software\\Quorvex, Inc.\\Tamrel\\1";

// Sets the product key of this process and creates it with "Installed Dir". Child processes
// call it too: the store is shared through the environment.
inline void UseTestProduct() {
  ASSERT_TRUE(SetProductKey(kTestProductKey));
  CRegKeyEntry key;
  ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, kTestProductKey, 0, platform::KEY_ALL_ACCESS), 0);
  ASSERT_EQ(key.SetString("Installed Dir", InstallDir().c_str()), 0);
}

// The key of response profile `id`, created.
class ProfileWriter {
 public:
  explicit ProfileWriter(int id) {
    EXPECT_EQ(m_key.Create(platform::HKEY_LOCAL_MACHINE, ProfileKeyPath(id).c_str(), 0, platform::KEY_ALL_ACCESS), 0);
  }
  ProfileWriter& Number(const std::string& name, platform::DWORD value) {
    EXPECT_EQ(m_key.SetDword(name.c_str(), value), 0);
    return *this;
  }
  ProfileWriter& Text(const std::string& name, const std::string& value) {
    EXPECT_EQ(m_key.SetString(name.c_str(), value.c_str()), 0);
    return *this;
  }
  ProfileWriter& Active(ResponseAction action, bool active = true, platform::DWORD minWait = 0) {
    Number(ActionValueName(action, ResponseValue::kActive), active ? 1 : 0);
    return Number(ActionValueName(action, ResponseValue::kMinWait), minWait);
  }
  CRegKeyEntry& Key() { return m_key; }

 private:
  CRegKeyEntry m_key;
};

inline platform::DWORD ReadProfileNumber(int id, const std::string& name, platform::DWORD missing = 0xDEADBEEF) {
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKeyPath(id).c_str(), platform::KEY_READ) != 0) return missing;
  platform::DWORD value = 0;
  return key.QueryDword(name.c_str(), &value, missing) == 0 ? value : missing;
}

// Detection profile `motionId` naming `responseId` as its slight response; returns its log folder
// (created).
inline std::filesystem::path MotionProfileFolder(int motionId, int responseId) {
  CRegKeyEntry key;
  const std::string path = std::string(kTestProductKey) + "\\MotDet\\" + std::to_string(motionId);
  EXPECT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS), 0);
  EXPECT_EQ(key.SetDword("Response_1", static_cast<platform::DWORD>(-1)), 0);
  EXPECT_EQ(key.SetDword("Response_2", static_cast<platform::DWORD>(responseId)), 0);
  const std::filesystem::path folder = InstallDir() / "webcast" / "motdet" / ("profile" + std::to_string(motionId));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace tamrel::testing
