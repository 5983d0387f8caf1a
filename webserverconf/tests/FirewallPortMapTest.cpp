/*
 * Drives CFirewallPortMap against the in-memory backend: a test shapes the connections through the
 * fixture's state, adds the mapping for one port, and then compares the map's own count with what
 * the fake mappings went through. Removing has to bring back what was there before, and an add
 * that fails has to do the same by itself. The last test uses the platform's default backend
 * instead of the fake.
 */
#include "webserverconf/FirewallPortMap.h"

#include <gtest/gtest.h>

#include "FakeFirewall.h"

namespace {

using platform::E_FAIL;
using platform::E_OUTOFMEMORY;
using platform::REGDB_E_CLASSNOTREG;
using platform::S_OK;

constexpr platform::WORD kPort = 8080;

// state has to be declared before map: members are initialised in that order, and map's backend is
// built from the pointer.
struct Fixture {
  std::shared_ptr<FakeFirewallState> state = std::make_shared<FakeFirewallState>();
  CFirewallPortMap map{std::make_unique<FakeFirewallBackend>(state)};

  platform::HRESULT Add() {
    return map.AddMapping("Tamrel Web Server on port 8080 (HTTP)", platform::kFirewallProtocolTcp, kPort, kPort, "cam-pc");
  }
};

TEST(FirewallPortMap, EachFirewalledConnectionGetsAMappingThatIsDeletedAgain) {
  Fixture f;
  auto a = f.state->Add();
  auto b = f.state->Add();
  auto open = f.state->Add(/*firewallOn=*/false);
  ASSERT_EQ(f.Add(), S_OK);
  EXPECT_EQ(f.map.Count(), 2u);
  for (const auto& c : {a, b}) {
    ASSERT_EQ(c->mappings.size(), 1u);
    EXPECT_TRUE(c->mappings[0]->props.enabled);
    EXPECT_EQ(c->requests[0].name, "Tamrel Web Server on port 8080 (HTTP)");
    EXPECT_EQ(c->requests[0].targetName, "cam-pc");
    // 6 is the IP protocol number of TCP.
    EXPECT_EQ(c->requests[0].protocol, 6);
  }
  EXPECT_TRUE(open->mappings.empty());

  ASSERT_EQ(f.map.RemoveMappings(), S_OK);
  EXPECT_EQ(a->Live() + b->Live(), 0);
  EXPECT_EQ(f.map.Count(), 0u);
  EXPECT_FALSE(f.map.HasManager());
}

TEST(FirewallPortMap, MappingsOfOthersAreReusedAndRestored) {
  Fixture f;
  auto enabledByOthers = f.state->Add()->Existing(kPort, true);
  auto disabled = f.state->Add()->Existing(kPort, false);
  // Port 8081 is not kPort, so this connection still needs a mapping of its own and ends up with
  // two.
  auto otherPort = f.state->Add()->Existing(8081, true);
  ASSERT_EQ(f.Add(), S_OK);
  // Somebody else's open mapping is left alone; a closed one is opened, not duplicated; a
  // mapping of another port does not count.
  EXPECT_EQ(f.state->connections[0]->mappings.size(), 1u);
  EXPECT_EQ(enabledByOthers->enables, 0);
  EXPECT_EQ(f.state->connections[1]->mappings.size(), 1u);
  EXPECT_TRUE(disabled->props.enabled);
  EXPECT_EQ(f.state->connections[2]->mappings.size(), 2u);
  EXPECT_FALSE(otherPort->deleted);

  ASSERT_EQ(f.map.RemoveMappings(), S_OK);
  EXPECT_TRUE(enabledByOthers->props.enabled);
  EXPECT_FALSE(enabledByOthers->deleted);
  EXPECT_FALSE(disabled->props.enabled);
  EXPECT_FALSE(disabled->deleted);
  // The added mapping is deleted and the one for 8081 remains.
  EXPECT_EQ(f.state->connections[2]->Live(), 1);
}

TEST(FirewallPortMap, UnreadableConnectionsAndNoFirewallAreNotFailures) {
  Fixture f;
  EXPECT_EQ(f.Add(), S_OK);  // no connection at all
  EXPECT_EQ(f.map.Count(), 0u);
  f.map.RemoveMappings();

  auto unknown = f.state->Add();
  unknown->failFirewallQuery = true;  // counts as firewalled
  f.state->Add()->failMappings = true;  // skipped
  EXPECT_EQ(f.Add(), S_OK);
  EXPECT_EQ(unknown->Live(), 1);
  EXPECT_EQ(f.map.Count(), 1u);
}

TEST(FirewallPortMap, AFailedAddUndoesItselfSoNoPortStaysOpen) {
  Fixture f;
  std::vector<std::shared_ptr<FakeConnection>> connections;
  // One firewalled connection more than the map can hold, so the add runs out of room after
  // mappings have been made.
  for (std::size_t i = 0; i < CFirewallPortMap::kMaxMappings + 1; ++i) connections.push_back(f.state->Add());
  connections[5]->Existing(kPort, false);
  EXPECT_EQ(f.Add(), E_OUTOFMEMORY);
  EXPECT_EQ(f.map.Count(), 0u);
  EXPECT_FALSE(f.map.HasManager());
  int live = 0;
  for (const auto& c : connections) live += c->Live();
  EXPECT_EQ(live, 1);  // only the closed mapping that was there before, closed again
  EXPECT_FALSE(connections[5]->mappings[0]->props.enabled);
  // The failed add has already let the manager go, so there is nothing left to remove and the
  // answer is E_FAIL.
  EXPECT_EQ(f.map.RemoveMappings(), E_FAIL);

  Fixture g;
  g.state->failConnections = true;
  EXPECT_EQ(g.Add(), E_FAIL);
  EXPECT_FALSE(g.map.HasManager());
}

TEST(FirewallPortMap, ASecondAddKeepsOneManagerAndAddsNothingTwice) {
  Fixture f;
  auto c = f.state->Add();
  ASSERT_EQ(f.Add(), S_OK);
  ASSERT_EQ(f.Add(), S_OK);
  EXPECT_EQ(f.state->managersCreated, 1);
  // The fake would accept a duplicate, so a count of 1 shows that the map itself recognised the
  // mapping from the first add.
  EXPECT_EQ(c->Live(), 1);
  EXPECT_EQ(f.map.Count(), 1u);
  f.map.RemoveMappings();
  EXPECT_EQ(c->Live(), 0);
}

TEST(FirewallPortMap, WithoutAFirewallManagerNothingIsMapped) {
  CFirewallPortMap map(platform::CreateDefaultFirewallBackend());
  EXPECT_EQ(map.AddMapping("x", 6, kPort, kPort, "cam-pc"), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_EQ(map.RemoveMappings(), E_FAIL);
}

}  // namespace
