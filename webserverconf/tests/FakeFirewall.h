/*
 * A test and the backend share one FakeFirewallState through a shared pointer, so connections set
 * up by the test are what the managed code sees, and what that code did can be read back
 * afterwards. Managers keep no data of their own and go to the shared state on each call. A
 * deleted mapping stays in its connection's list with a flag set, so it can still be examined.
 */
#pragma once
// A firewall backend in memory: connections with a firewall switch and port mappings, each
// mapping counting what was done to it; failures can be injected per connection.

#include <memory>
#include <string>
#include <vector>

#include "platform/firewall/FirewallBackend.h"

struct FakeMapping final : platform::FirewallPortMapping {
  platform::FirewallPortMappingProperties props;
  bool deleted = false;
  int enables = 0, disables = 0;

  platform::HRESULT GetProperties(platform::FirewallPortMappingProperties& p) override {
    if (deleted) return platform::E_FAIL;
    p = props;
    return platform::S_OK;
  }
  // The counter and the switch change before the deleted flag is looked at, so a call on a deleted
  // mapping fails but still shows in the counts. Disable works the same way.
  platform::HRESULT Enable() override {
    ++enables;
    props.enabled = true;
    return deleted ? platform::E_FAIL : platform::S_OK;
  }
  platform::HRESULT Disable() override {
    ++disables;
    props.enabled = false;
    return deleted ? platform::E_FAIL : platform::S_OK;
  }
  platform::HRESULT Delete() override {
    if (deleted) return platform::E_FAIL;
    deleted = true;
    return platform::S_OK;
  }
};

struct FakeConnection final : platform::FirewallConnection {
  bool firewallOn = true;
  bool failFirewallQuery = false;
  bool failMappings = false;
  std::vector<std::shared_ptr<FakeMapping>> mappings;
  std::vector<platform::FirewallPortMappingRequest> requests;

  // Plants a mapping without an entry in requests, so requests keeps to what came in through
  // AddPortMapping.
  std::shared_ptr<FakeMapping> Existing(platform::WORD port, bool enabled) {
    auto m = std::make_shared<FakeMapping>();
    m->props = {"somebody else's", platform::kFirewallProtocolTcp, port, port, enabled};
    mappings.push_back(m);
    return m;
  }
  // Counts the mappings not deleted: three in the list with one deleted give 2.
  int Live() const {
    int n = 0;
    for (const auto& m : mappings) n += !m->deleted;
    return n;
  }

  // The switch is written even when the query is set to fail, so the caller has to go by the
  // result.
  platform::HRESULT IsFirewallEnabled(bool& enabled) override {
    enabled = firewallOn;
    return failFirewallQuery ? platform::E_FAIL : platform::S_OK;
  }
  platform::HRESULT GetPortMappings(std::vector<std::shared_ptr<platform::FirewallPortMapping>>& out) override {
    if (failMappings) return platform::E_FAIL;
    out.clear();
    for (const auto& m : mappings) {
      if (!m->deleted) out.push_back(m);
    }
    return platform::S_OK;
  }
  // A new mapping starts closed and opens when the caller enables it. Duplicates are not refused:
  // two requests for one port leave two mappings, so a caller that adds twice is noticed.
  platform::HRESULT AddPortMapping(const platform::FirewallPortMappingRequest& r,
                                   std::shared_ptr<platform::FirewallPortMapping>& added) override {
    requests.push_back(r);
    auto m = std::make_shared<FakeMapping>();
    m->props = {r.name, r.protocol, r.externalPort, r.internalPort, false};
    mappings.push_back(m);
    added = m;
    return platform::S_OK;
  }
};

struct FakeFirewallState {
  std::vector<std::shared_ptr<FakeConnection>> connections;
  bool failConnections = false;
  int managersCreated = 0;

  std::shared_ptr<FakeConnection> Add(bool firewallOn = true) {
    auto c = std::make_shared<FakeConnection>();
    c->firewallOn = firewallOn;
    connections.push_back(c);
    return c;
  }
};

class FakeFirewallBackend final : public platform::FirewallBackend {
 public:
  explicit FakeFirewallBackend(std::shared_ptr<FakeFirewallState> state) : m_state(std::move(state)) {}

  platform::HRESULT CreateManager(std::shared_ptr<platform::FirewallManager>& manager) override {
    ++m_state->managersCreated;
    manager = std::make_shared<Manager>(m_state);
    return platform::S_OK;
  }

 private:
  struct Manager final : platform::FirewallManager {
    explicit Manager(std::shared_ptr<FakeFirewallState> s) : state(std::move(s)) {}
    platform::HRESULT GetConnections(std::vector<std::shared_ptr<platform::FirewallConnection>>& out) override {
      // The failure comes after CreateManager has succeeded, so the caller already holds a manager
      // that it has to let go.
      if (state->failConnections) return platform::E_FAIL;
      out.assign(state->connections.begin(), state->connections.end());
      return platform::S_OK;
    }
    std::shared_ptr<FakeFirewallState> state;
  };

  std::shared_ptr<FakeFirewallState> m_state;
};
