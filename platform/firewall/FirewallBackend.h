#pragma once
// The firewall's port-mapping service as the web server supervisor uses it: a manager that lists
// the network connections, each connection's firewall state and its port mappings, and lets a
// mapping be added, enabled, disabled and deleted. Results are COM-style (S_OK, or a failure
// code); no call throws. The objects are used from one thread, the caller's; a mapping or
// connection object stays usable while the caller holds it, also after the manager is released.
//
// On Linux the manager is firewalld on the system bus: its active zones are the connections and
// their open ports the mappings (FirewalldBackend.cpp). Where the bus or firewalld is absent,
// CreateManager answers REGDB_E_CLASSNOTREG, which callers handle as on systems without a
// manager: nothing is mapped and nothing is undone.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Win32.h"

namespace platform {

inline constexpr BYTE kFirewallProtocolTcp = 6;
inline constexpr BYTE kFirewallProtocolUdp = 17;

// What a port mapping says about itself.
struct FirewallPortMappingProperties {
  std::string name;
  BYTE protocol = kFirewallProtocolTcp;
  WORD externalPort = 0;
  WORD internalPort = 0;
  bool enabled = false;
};

// A new mapping: the port `externalPort` of the connection goes to `internalPort` of the target,
// named by `targetName` (a computer name) or, when not empty, by `targetAddress`.
struct FirewallPortMappingRequest {
  std::string name;
  BYTE protocol = kFirewallProtocolTcp;
  WORD externalPort = 0;
  WORD internalPort = 0;
  std::string targetName;
  std::string targetAddress;
};

class FirewallPortMapping {
 public:
  virtual ~FirewallPortMapping() = default;
  // Fills `properties`; a failure leaves them unspecified.
  virtual HRESULT GetProperties(FirewallPortMappingProperties& properties) = 0;
  virtual HRESULT Enable() = 0;
  virtual HRESULT Disable() = 0;
  // Removes the mapping from its connection; the object answers failures afterwards.
  virtual HRESULT Delete() = 0;
};

class FirewallConnection {
 public:
  virtual ~FirewallConnection() = default;
  // Whether the connection's firewall is switched on.
  virtual HRESULT IsFirewallEnabled(bool& enabled) = 0;
  // The connection's port mappings (the default kind), in the connection's order.
  virtual HRESULT GetPortMappings(std::vector<std::shared_ptr<FirewallPortMapping>>& mappings) = 0;
  // Adds a mapping, created disabled; `added` receives it on success.
  virtual HRESULT AddPortMapping(const FirewallPortMappingRequest& request,
                                 std::shared_ptr<FirewallPortMapping>& added) = 0;
};

class FirewallManager {
 public:
  virtual ~FirewallManager() = default;
  // Every network connection of the machine.
  virtual HRESULT GetConnections(std::vector<std::shared_ptr<FirewallConnection>>& connections) = 0;
};

class FirewallBackend {
 public:
  virtual ~FirewallBackend() = default;
  // Creates the connection-sharing manager; REGDB_E_CLASSNOTREG where the system has none.
  virtual HRESULT CreateManager(std::shared_ptr<FirewallManager>& manager) = 0;
};

// The backend of this platform: firewalld on Linux (see above).
std::unique_ptr<FirewallBackend> CreateDefaultFirewallBackend();

}  // namespace platform
