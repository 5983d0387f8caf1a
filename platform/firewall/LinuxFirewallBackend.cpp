#include "platform/firewall/FirewallBackend.h"

namespace platform {
namespace {

// Linux desktops have no service that opens ports per program the way the connection-sharing
// manager does; the supervisor then takes its path for systems without a firewall manager.
class NoFirewallBackend final : public FirewallBackend {
 public:
  HRESULT CreateManager(std::shared_ptr<FirewallManager>& manager) override {
    manager.reset();
    return REGDB_E_CLASSNOTREG;
  }
};

}  // namespace

std::unique_ptr<FirewallBackend> CreateDefaultFirewallBackend() { return std::make_unique<NoFirewallBackend>(); }

}  // namespace platform
