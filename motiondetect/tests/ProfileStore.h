/*
 * Builds registry state under HKEY_LOCAL_MACHINE for tests to run the real profile code against.
 * UseProductKey comes first, so that the code under test looks below the same key the helpers
 * write to. The typed Put functions turn their value into bytes and hand them to PutRaw, which
 * creates the key if needed, writes one value and closes the key again.
 */
#pragma once
// A product key in the test's own store, with helpers that write profile values as raw bytes.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "platform/registry/Registry.h"

namespace motdet_test {

inline constexpr const char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5";

inline std::string ProfileKey(int id) { return std::string(kProduct) + "\\MotDet\\" + std::to_string(id); }

// A failed ASSERT leaves only this function, not the calling test, and needs a void return type,
// so the helpers report nothing back.
inline void PutRaw(const std::string& path, const char* name, platform::DWORD type, const void* data,
                   std::size_t size) {
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key,
                                   nullptr),
            0);
  ASSERT_EQ(platform::RegSetValue(key, name, type, static_cast<const platform::BYTE*>(data),
                                  static_cast<platform::DWORD>(size)),
            0);
  platform::RegCloseKey(key);
}

inline void PutDword(const std::string& path, const char* name, platform::DWORD value) {
  // Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  PutRaw(path, name, platform::REG_DWORD, bytes, sizeof bytes);
}

inline void PutString(const std::string& path, const char* name, const std::string& text) {
  // The size includes the terminating zero, so "kept" is stored as 5 bytes.
  PutRaw(path, name, platform::REG_SZ, text.c_str(), text.size() + 1);
}

inline void PutBinary(const std::string& path, const char* name, const std::vector<std::uint8_t>& bytes) {
  // The length is not checked, which lets a test store values too short or too long for a password
  // block.
  PutRaw(path, name, platform::REG_BINARY, bytes.data(), bytes.size());
}

inline void MakeKey(const std::string& path) {
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key,
                                   nullptr),
            0);
  platform::RegCloseKey(key);
}

// Sets the product key of this process and records the install folder as "Installed Dir".
inline void UseProductKey() {
  ASSERT_TRUE(SetProductKey(kProduct));
  PutString(kProduct, "Installed Dir", tamrel::testing::InstallDir().string());
}

}  // namespace motdet_test
