#pragma once
// Helpers of the media-source tree tests: registry fixtures imported with the tmreg commands,
// a byte-exact dump of a key tree, and a tree over scripted switcher ports.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mediasource/MediaSourceTree.h"
#include "SwitcherTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tools/RegTool.h"
#include "tests/support/TestSupport.h"

namespace mediasource_test {

inline constexpr char kConfigKey[] = "Software\\Quorvex, Inc.\\Tamrel\\1";

inline std::string FixturePath(const std::string& name) {
  return (tamrel::testing::SourceDir() / "mediasource/tests/fixtures" / name).string();
}

// Runs one tmreg command; the test fails with its error text when it does not succeed.
inline void RegTool(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  ASSERT_EQ(platform::RunRegTool(args, in, out, err), 0) << err.str();
}

inline void ImportFixture(const std::string& name) { RegTool({"import", FixturePath(name)}); }

inline void ImportText(const std::string& text) {
  const auto file = tamrel::testing::MakeTempDir("reg") / "fixture.reg";
  tamrel::testing::WriteFile(file, "Windows Registry Editor Version 5.00\n\n" + text);
  RegTool({"import", file.string()});
}

inline std::string Hex(const platform::BYTE* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

namespace detail {
inline void Dump(platform::HKEY key, const std::string& relative, std::vector<std::string>& lines) {
  using namespace platform;
  for (DWORD index = 0;; ++index) {
    char name[1024];
    BYTE data[4096];
    DWORD nameLength = sizeof name, dataSize = sizeof data, type = 0;
    if (RegEnumValue(key, index, name, &nameLength, &type, data, &dataSize) != ERROR_SUCCESS) break;
    lines.push_back(relative + "|" + std::string(name, nameLength) + "|" + std::to_string(type) + "|" +
                    Hex(data, dataSize));
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD nameLength = sizeof name;
    if (RegEnumKey(key, index, name, &nameLength) != ERROR_SUCCESS) break;
    const std::string subName(name, nameLength);
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKey(key, subName.c_str(), KEY_READ, &sub), ERROR_SUCCESS);
    lines.push_back(relative + "\\" + subName);
    Dump(sub, relative + "\\" + subName, lines);
    RegCloseKey(sub);
  }
}
}  // namespace detail

// Every key and value below HKLM\path, in the store's order: "key" lines and
// "key|value|type|hex bytes" lines, key paths relative to `path`. Empty when it does not open.
inline std::vector<std::string> DumpTree(const std::string& path) {
  std::vector<std::string> lines;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ, &key) != 0) return lines;
  detail::Dump(key, "", lines);
  platform::RegCloseKey(key);
  return lines;
}

// A value's type and bytes; type 0 and empty when it cannot be read.
struct StoredValue {
  platform::DWORD type = 0;
  std::string bytes;
};
inline StoredValue ReadStored(const std::string& keyPath, const char* name) {
  StoredValue value;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, keyPath.c_str(), platform::KEY_READ, &key) != 0) return value;
  platform::BYTE data[4096];
  platform::DWORD size = sizeof data;
  if (platform::RegQueryValue(key, name, &value.type, data, &size) == 0) {
    value.bytes.assign(reinterpret_cast<const char*>(data), size);
  } else {
    value.type = 0;
  }
  platform::RegCloseKey(key);
  return value;
}

inline bool KeyPresent(const std::string& keyPath) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, keyPath.c_str(), platform::KEY_READ, &key) != 0) return false;
  platform::RegCloseKey(key);
  return true;
}

// A tree over scripted ports "COM1" and "COM2" whose base path is the configuration key.
struct TreeFixture {
  explicit TreeFixture(CMediaSourceTree::VfwDriverQuery vfw = {})
      : tree(ports.Make({{"COM1", "/dev/s1"}, {"COM2", "/dev/s2"}}), std::move(vfw)) {
    tree.Settings().SetBaseKey(kConfigKey);
  }
  switcher_test::ScriptedPorts ports;
  CMediaSourceTree tree;
};

// A tree whose Nth value write (0-based, counting every write of every save) fails.
class FailingWriteTree : public CMediaSourceTree {
 public:
  using CMediaSourceTree::CMediaSourceTree;
  int failAt = -1;
  int writes = 0;

 protected:
  platform::LONG WriteRegValue(platform::HKEY key, const char* name, platform::DWORD type,
                               std::span<const platform::BYTE> data) override {
    if (writes++ == failAt) return platform::ERROR_CANTWRITE;
    return CMediaSourceTree::WriteRegValue(key, name, type, data);
  }
};

}  // namespace mediasource_test
