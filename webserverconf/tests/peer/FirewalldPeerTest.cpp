// The port mapping against a real firewalld (PrivateFirewalld.h): the port opened in the runtime
// configuration of every active zone, or of the default zone when none is active; a port that
// was open already is left as it was; exactly what was opened is closed again; a bus without
// firewalld is a system without a firewall manager.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "PrivateFirewalld.h"
#include "webserverconf/FirewallPortMap.h"

namespace {

using platform::S_OK;
using tamrel::testing::PrivateFirewalld;

constexpr platform::WORD kPort = 8137;

class FirewalldPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = firewalld.Start(); !why.empty()) GTEST_SKIP() << why;
    // This process talks to the test's firewalld.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", firewalld.Address().c_str(), 1);
  }
  void Cmd(const std::string& zone, const std::string& change) {
    ASSERT_EQ(firewalld.FirewallCmd({"--zone=" + zone, change}).code, 0) << zone << " " << change;
  }
  platform::HRESULT Add(CFirewallPortMap& map) {
    return map.AddMapping("Tamrel Web Server on port 8137 (HTTP)", platform::kFirewallProtocolTcp, kPort, kPort,
                          "cam-pc");
  }

  PrivateFirewalld firewalld;
};

TEST_F(FirewalldPeer, ThePortIsOpenedInEveryActiveZoneAndOnlyWhatWasOpenedIsClosed) {
  // No zone is active yet (firewalld's namespace has no interface of a zone): the default zone.
  {
    CFirewallPortMap map(platform::CreateDefaultFirewallBackend());
    ASSERT_EQ(Add(map), S_OK);
    EXPECT_EQ(map.Count(), 1u);
    EXPECT_EQ(firewalld.Ports("public"), "8137/tcp");
    EXPECT_EQ(map.RemoveMappings(), S_OK);
    EXPECT_EQ(firewalld.Ports("public"), "");
  }

  // Two active zones, one of which has the port open already.
  Cmd("public", "--add-source=192.0.2.0/24");
  Cmd("work", "--add-source=198.51.100.0/24");
  Cmd("public", "--add-port=8137/tcp");
  CFirewallPortMap map(platform::CreateDefaultFirewallBackend());
  ASSERT_EQ(Add(map), S_OK);
  EXPECT_EQ(map.Count(), 1u);  // work only
  EXPECT_EQ(firewalld.Ports("work"), "8137/tcp");
  EXPECT_EQ(firewalld.Ports("public"), "8137/tcp");
  // A second start keeps what it has and opens nothing twice.
  ASSERT_EQ(Add(map), S_OK);
  EXPECT_EQ(map.Count(), 1u);
  EXPECT_EQ(map.RemoveMappings(), S_OK);
  EXPECT_EQ(firewalld.Ports("work"), "");
  EXPECT_EQ(firewalld.Ports("public"), "8137/tcp");  // as it was
  // Nothing went into the permanent configuration.
  EXPECT_EQ(firewalld.FirewallCmd({"--permanent", "--zone=work", "--list-ports"}).output, "\n");

  // A system bus without firewalld: no manager, nothing mapped.
  firewalld.StopFirewalld();
  CFirewallPortMap none(platform::CreateDefaultFirewallBackend());
  EXPECT_EQ(Add(none), platform::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_EQ(none.RemoveMappings(), platform::E_FAIL);
}

}  // namespace
