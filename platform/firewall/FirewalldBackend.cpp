// The firewall of a Linux machine is firewalld, reached over D-Bus on the system bus (sd-bus,
// which takes the bus's address from DBUS_SYSTEM_BUS_ADDRESS when it is set). Its zones stand
// for the connections: every active zone (the default zone when none is active) is a firewalled
// connection, and its open ports are its mappings, all of them enabled. A mapping added here is
// opened in the zone's runtime configuration only, so nothing outlives a reload or a restart of
// firewalld, and a port is closed again only when this backend opened it.
#include <systemd/sd-bus.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "platform/firewall/FirewallBackend.h"

namespace platform {
namespace {

constexpr char kService[] = "org.fedoraproject.FirewallD1";
constexpr char kPath[] = "/org/fedoraproject/FirewallD1";
constexpr char kMainInterface[] = "org.fedoraproject.FirewallD1";
constexpr char kZoneInterface[] = "org.fedoraproject.FirewallD1.zone";
// Each call is bounded: the supervisor's window thread makes them.
constexpr std::uint64_t kCallTimeoutUs = 5'000'000;

using Bus = std::shared_ptr<sd_bus>;

// One method call and its reply; the error is kept for the caller to look at.
class Call {
 public:
  Call() = default;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    sd_bus_message_unref(m_reply);
    sd_bus_error_free(&m_error);
  }
  template <typename... Args>
  bool Run(sd_bus* bus, const char* interface, const char* method, const char* types, Args... args) {
    return sd_bus_call_method(bus, kService, kPath, interface, method, &m_error, &m_reply, types, args...) >= 0;
  }
  sd_bus_message* Reply() const { return m_reply; }
  // firewalld names the reason first in its error text ("ALREADY_ENABLED: '8080:tcp' already in 'public'").
  bool FailedWith(const char* reason) const {
    return m_error.message && std::strncmp(m_error.message, reason, std::strlen(reason)) == 0;
  }

 private:
  sd_bus_error m_error = SD_BUS_ERROR_NULL;
  sd_bus_message* m_reply = nullptr;
};

const char* ProtocolName(BYTE protocol) {
  return protocol == kFirewallProtocolTcp ? "tcp" : protocol == kFirewallProtocolUdp ? "udp" : nullptr;
}

// "8080" as a port; ranges ("8000-8100") and other texts are none.
bool ParsePort(const char* text, WORD& port) {
  const char* end = text + std::strlen(text);
  unsigned value = 0;
  const auto [at, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || at != end || value == 0 || value > 0xFFFF) return false;
  port = static_cast<WORD>(value);
  return true;
}

// One port of a zone. `open` tells whether the zone has it now; `ours` whether this backend
// opened it, so that only such a port is ever closed.
class ZonePort final : public FirewallPortMapping {
 public:
  ZonePort(Bus bus, std::string zone, FirewallPortMappingProperties properties, bool open)
      : m_bus(std::move(bus)), m_zone(std::move(zone)), m_properties(std::move(properties)), m_open(open) {}

  HRESULT GetProperties(FirewallPortMappingProperties& properties) override {
    if (m_deleted) return E_FAIL;
    properties = m_properties;
    properties.enabled = m_open;
    return S_OK;
  }

  HRESULT Enable() override {
    if (m_deleted) return E_FAIL;
    if (m_open) return S_OK;
    const std::string port = std::to_string(m_properties.externalPort);
    Call call;
    if (call.Run(m_bus.get(), kZoneInterface, "addPort", "sssi", m_zone.c_str(), port.c_str(),
                 ProtocolName(m_properties.protocol), 0)) {
      m_open = m_ours = true;
      return S_OK;
    }
    // Opened by somebody else meanwhile: open, but not ours to close.
    if (call.FailedWith("ALREADY_ENABLED")) {
      m_open = true;
      return S_OK;
    }
    return E_FAIL;
  }

  HRESULT Disable() override {
    if (m_deleted) return E_FAIL;
    return Close();
  }

  HRESULT Delete() override {
    if (m_deleted) return E_FAIL;
    const HRESULT hr = Close();
    m_deleted = true;
    return hr;
  }

 private:
  HRESULT Close() {
    if (!m_open || !m_ours) return S_OK;
    const std::string port = std::to_string(m_properties.externalPort);
    Call call;
    if (!call.Run(m_bus.get(), kZoneInterface, "removePort", "sss", m_zone.c_str(), port.c_str(),
                  ProtocolName(m_properties.protocol)) &&
        !call.FailedWith("NOT_ENABLED")) {
      return E_FAIL;
    }
    m_open = m_ours = false;
    return S_OK;
  }

  Bus m_bus;
  std::string m_zone;
  FirewallPortMappingProperties m_properties;
  bool m_open;
  bool m_ours = false;
  bool m_deleted = false;
};

class Zone final : public FirewallConnection {
 public:
  Zone(Bus bus, std::string name) : m_bus(std::move(bus)), m_name(std::move(name)) {}

  // A zone is the firewall itself.
  HRESULT IsFirewallEnabled(bool& enabled) override {
    enabled = true;
    return S_OK;
  }

  HRESULT GetPortMappings(std::vector<std::shared_ptr<FirewallPortMapping>>& mappings) override {
    mappings.clear();
    Call call;
    if (!call.Run(m_bus.get(), kZoneInterface, "getPorts", "s", m_name.c_str())) return E_FAIL;
    sd_bus_message* reply = call.Reply();
    if (sd_bus_message_enter_container(reply, 'a', "as") < 0) return E_FAIL;
    for (;;) {
      const int entered = sd_bus_message_enter_container(reply, 'a', "s");
      if (entered < 0) return E_FAIL;
      if (entered == 0) break;
      // [port, protocol]
      std::vector<std::string> fields;
      const char* field = nullptr;
      int read = 0;
      while ((read = sd_bus_message_read_basic(reply, 's', &field)) > 0) fields.emplace_back(field);
      if (read < 0 || sd_bus_message_exit_container(reply) < 0) return E_FAIL;
      if (fields.size() != 2) continue;
      const char* port = fields[0].c_str();
      const char* protocol = fields[1].c_str();
      FirewallPortMappingProperties properties;
      const bool known = std::strcmp(protocol, "tcp") == 0 || std::strcmp(protocol, "udp") == 0;
      if (!known || !ParsePort(port, properties.externalPort)) continue;
      properties.protocol = std::strcmp(protocol, "tcp") == 0 ? kFirewallProtocolTcp : kFirewallProtocolUdp;
      properties.internalPort = properties.externalPort;
      properties.name = std::string(port) + "/" + protocol;
      properties.enabled = true;
      mappings.push_back(std::make_shared<ZonePort>(m_bus, m_name, std::move(properties), true));
    }
    return sd_bus_message_exit_container(reply) < 0 ? E_FAIL : S_OK;
  }

  // firewalld forwards nothing to another machine here: a port is opened on this one.
  HRESULT AddPortMapping(const FirewallPortMappingRequest& request,
                         std::shared_ptr<FirewallPortMapping>& added) override {
    added.reset();
    if (!ProtocolName(request.protocol) || request.externalPort == 0 || request.internalPort != request.externalPort) {
      return E_INVALIDARG;
    }
    FirewallPortMappingProperties properties;
    properties.name = request.name;
    properties.protocol = request.protocol;
    properties.externalPort = request.externalPort;
    properties.internalPort = request.internalPort;
    added = std::make_shared<ZonePort>(m_bus, m_name, std::move(properties), false);
    return S_OK;
  }

 private:
  Bus m_bus;
  std::string m_name;
};

class Firewalld final : public FirewallManager {
 public:
  explicit Firewalld(Bus bus) : m_bus(std::move(bus)) {}

  HRESULT GetConnections(std::vector<std::shared_ptr<FirewallConnection>>& connections) override {
    connections.clear();
    std::vector<std::string> zones;
    if (!ActiveZones(zones)) return E_FAIL;
    if (zones.empty()) {
      // Interfaces no zone claims are in the default zone.
      Call call;
      const char* zone = nullptr;
      if (!call.Run(m_bus.get(), kMainInterface, "getDefaultZone", "") ||
          sd_bus_message_read(call.Reply(), "s", &zone) < 0 || !zone || !*zone) {
        return E_FAIL;
      }
      zones.emplace_back(zone);
    }
    for (std::string& zone : zones) connections.push_back(std::make_shared<Zone>(m_bus, std::move(zone)));
    return S_OK;
  }

 private:
  // getActiveZones answers a{sa{sas}}: each zone with its interfaces and sources.
  bool ActiveZones(std::vector<std::string>& zones) {
    Call call;
    if (!call.Run(m_bus.get(), kZoneInterface, "getActiveZones", "")) return false;
    sd_bus_message* reply = call.Reply();
    if (sd_bus_message_enter_container(reply, 'a', "{sa{sas}}") < 0) return false;
    for (;;) {
      const int entered = sd_bus_message_enter_container(reply, 'e', "sa{sas}");
      if (entered < 0) return false;
      if (entered == 0) break;
      const char* zone = nullptr;
      if (sd_bus_message_read(reply, "s", &zone) < 0 || sd_bus_message_skip(reply, "a{sas}") < 0 ||
          sd_bus_message_exit_container(reply) < 0) {
        return false;
      }
      if (zone && *zone) zones.emplace_back(zone);
    }
    return sd_bus_message_exit_container(reply) >= 0;
  }

  Bus m_bus;
};

class FirewalldBackend final : public FirewallBackend {
 public:
  HRESULT CreateManager(std::shared_ptr<FirewallManager>& manager) override {
    manager.reset();
    sd_bus* raw = nullptr;
    if (sd_bus_open_system(&raw) < 0) return REGDB_E_CLASSNOTREG;
    Bus bus(raw, [](sd_bus* b) { sd_bus_flush_close_unref(b); });
    sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUs);
    // Without firewalld on the bus there is no firewall manager; nothing is started for it.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    const bool asked = sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", kService) >= 0 &&
                       sd_bus_message_read(reply, "b", &owned) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (!asked || !owned) return REGDB_E_CLASSNOTREG;
    manager = std::make_shared<Firewalld>(std::move(bus));
    return S_OK;
  }
};

}  // namespace

std::unique_ptr<FirewallBackend> CreateDefaultFirewallBackend() { return std::make_unique<FirewalldBackend>(); }

}  // namespace platform
