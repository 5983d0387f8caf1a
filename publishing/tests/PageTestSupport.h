#pragma once
// Fixture of the page writer tests: a fresh install folder with the shipped templates and the
// frame pictures, the camera tree of a media source, golden files and the HTML checker.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "publishing/DynamicIndex.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/SwitchNode.h"

namespace pagetest {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

inline void SetManagerDword(const char* name, platform::DWORD value) {
  CRegKeyEntry key;
  ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, "Software\\Quorvex, Inc.\\Tamrel\\3.5\\Manager",
                       platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS),
            0);
  ASSERT_EQ(key.SetDword(name, value), 0);
}

inline void SetProductText(const char* subkey, const char* name, const std::string& text) {
  const std::string path = std::string("Software\\Quorvex, Inc.\\Tamrel\\3.5") + subkey;
  ASSERT_TRUE(WriteProductStringCreate(path.c_str(), name, text.c_str())) << name;
}

inline void SetNodeDword(const CSourceNode& node, const char* name, platform::DWORD value) {
  CRegKeyEntry key;
  const std::string path = "Software\\Quorvex, Inc.\\Tamrel\\3.5\\" + node.GetRegistryPath();
  ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::REG_OPTION_NON_VOLATILE,
                       platform::KEY_ALL_ACCESS),
            0);
  ASSERT_EQ(key.SetDword(name, value), 0);
}

// Compares a page with its golden file in publishing/tests/golden; with TAMREL_UPDATE_GOLDEN set
// the golden file is written instead.
inline void ExpectGolden(const std::string& text, const std::string& name) {
  const fs::path golden = tamrel::testing::SourceDir() / "publishing/tests/golden" / name;
  if (std::getenv("TAMREL_UPDATE_GOLDEN")) {
    WriteFile(golden, text);
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (run with TAMREL_UPDATE_GOLDEN=1)";
  EXPECT_EQ(text, ReadFile(golden)) << "page differs from " << golden;
}

// What xmllint's HTML parser says of a page: its complaints (empty when the page is clean) and
// the value of an XPath expression when one is given.
struct HtmlCheck {
  std::string complaints;
  std::string value;
};

inline HtmlCheck CheckHtml(const fs::path& page, const std::string& xpath = {}) {
  HtmlCheck check;
  const std::string xmllint = tamrel::testing::FindExecutable("xmllint");
  if (xmllint.empty()) {
    ADD_FAILURE() << "xmllint (libxml2-utils) is not installed";
    return check;
  }
  const fs::path dir = tamrel::testing::MakeTempDir("lint");
  const fs::path out = dir / "out";
  const fs::path err = dir / "err";
  std::vector<std::string> argv = {"/bin/sh", "-c", "\"$0\" --html --nonet \"$@\" >\"$OUT\" 2>\"$ERR\"", xmllint};
  if (xpath.empty()) {
    argv.push_back("--noout");
  } else {
    argv.push_back("--xpath");
    argv.push_back(xpath);
  }
  argv.push_back(page.string());
  auto run = tamrel::testing::SpawnProgram(argv, {"OUT=" + out.string(), "ERR=" + err.string()});
  EXPECT_GE(run.Wait(30000), 0);
  check.complaints = fs::exists(err) ? ReadFile(err) : "(no output)";
  check.value = fs::exists(out) ? ReadFile(out) : "";
  if (check.value.ends_with('\n')) check.value.pop_back();  // xmllint ends the value with a line
  return check;
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No instance matches the test program: the settings live under the default instance.
    ASSERT_TRUE(SetProductKey("Software\\Quorvex, Inc.\\Tamrel\\3.5"));
    const fs::path source = tamrel::testing::SourceDir() / "install";
    fs::create_directories(m_install / "programs");
    fs::copy(source / "programs/templates", m_install / "programs/templates", fs::copy_options::recursive);
    fs::create_directories(m_install / "webcast");
    fs::copy(source / "webcast", m_install / "webcast", fs::copy_options::recursive);
    m_source->m_captureDevice = 21;
    m_site.installFolder = m_install.string();
    m_site.versionText = "3.5, Jan  2 2026, 10:20:30";
    m_site.runTag = "tm__4242";
  }

  // A video input of the media source, webcast or not.
  CSourceNode* AddCamera(const std::string& name, bool webcast) {
    const int number = static_cast<int>(m_cameras.size()) + 1;
    CSourceNode* node = m_source->AddChild(std::make_unique<CSwitchNode>(name.c_str(), 4, kNodeVideoInput, number, nullptr));
    node->m_autostart = webcast ? 1 : 0;
    m_cameras.push_back(node);
    return node;
  }

  DynamicIndexInput IndexInput() const {
    DynamicIndexInput input;
    input.site = m_site;
    input.cameras = m_cameras;
    input.frameSizes = m_sizes;
    input.audioWebcast = m_audio;
    return input;
  }

  fs::path Web(const std::string& relative) const { return m_install / "webcast" / relative; }
  std::string Page(const std::string& relative) const { return ReadFile(Web(relative)); }

  fs::path m_install = tamrel::testing::MakeTempDir("inst");
  WebPageSite m_site;
  std::unique_ptr<CMediaSourceNode> m_source = std::make_unique<CMediaSourceNode>("src", 2, kNodeMediaSource, 1);
  std::vector<const CSourceNode*> m_cameras;
  std::vector<FrameSize> m_sizes;
  bool m_audio = false;
};

}  // namespace pagetest
