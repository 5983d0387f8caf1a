#pragma once
// The fake dynamic DNS service (tests/fakes/dyndns) on 127.0.0.1 with the client's settings
// pointing at it: its answer is set by rewriting its plan, and its log holds every request.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "tests/fakes/PythonPeer.h"

namespace dyndnstest {

inline constexpr char kDnsKey[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5\\Dynamic DNS";
inline constexpr char kAssigned[] = R"({"status": 200, "body": "200 . . 203.0.113.5\n"})";

// A value under "Dynamic DNS", "<none>" when it is missing.
inline std::string Stored(const char* name) {
  char buffer[kProductStringMax];
  return ReadProductString(kDnsKey, name, "<none>", buffer, sizeof buffer) ? buffer : "<none>";
}

class DynDnsPeer {
 public:
  // Starts the service answering kAssigned and sets "Service Host" and "Service Port".
  void Start() {
    tamrel::testing::WriteFile(m_log, "");
    Plan(kAssigned);
    ASSERT_TRUE(m_peer.Start("dyndns/dyndns_fake.py", {"--plan", m_plan.string(), "--log", m_log.string()}))
        << m_peer.Error();
    ASSERT_TRUE(WriteProductStringCreate(kDnsKey, "Service Host", "127.0.0.1"));
    CRegKeyEntry key;
    ASSERT_EQ(key.Create(platform::HKEY_LOCAL_MACHINE, kDnsKey, platform::REG_OPTION_NON_VOLATILE,
                         platform::KEY_ALL_ACCESS),
              0);
    ASSERT_EQ(key.SetDword("Service Port", static_cast<platform::DWORD>(m_peer.Port())), 0);
  }
  // The answer from now on (the plan file's JSON).
  void Plan(const std::string& json) {
    tamrel::testing::WriteFile(m_plan.string() + ".tmp", json);
    std::filesystem::rename(m_plan.string() + ".tmp", m_plan);
  }
  // The request targets so far; ClearLog forgets them.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(tamrel::testing::ReadFile(m_log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void ClearLog() { tamrel::testing::WriteFile(m_log, ""); }

 private:
  std::filesystem::path m_dir = tamrel::testing::MakeTempDir("dyndns");
  std::filesystem::path m_plan = m_dir / "plan.json";
  std::filesystem::path m_log = m_dir / "requests.log";
  tamrel::testing::PythonPeer m_peer;
};

}  // namespace dyndnstest
