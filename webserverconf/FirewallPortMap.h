#pragma once
// Opens the web server's port in the firewall of every firewalled network connection and undoes
// exactly that later: on each such connection a disabled mapping of the port is enabled (and
// disabled again at removal), a new mapping is added when none is enabled (and deleted at
// removal), and a mapping somebody else enabled is left alone in both directions.
//
// Used on the supervisor's window thread only. Without a firewall manager (the Linux default
// backend) AddMapping fails, nothing is recorded, and the caller starts the server anyway.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Win32.h"
#include "platform/firewall/FirewallBackend.h"

class CFirewallPortMap {
 public:
  // Places of the record table; a mapping past them is not made (see AddMapping).
  static constexpr std::size_t kMaxMappings = 100;
  // Kinds of recorded mappings.
  static constexpr int kEnabledByUs = 1;
  static constexpr int kAddedByUs = 2;

  explicit CFirewallPortMap(std::unique_ptr<platform::FirewallBackend> backend);
  CFirewallPortMap(const CFirewallPortMap&) = delete;
  CFirewallPortMap& operator=(const CFirewallPortMap&) = delete;
  // Leaves the recorded mappings as they are (the supervisor removes them when it stops).
  ~CFirewallPortMap();

  // Maps `externalPort` to `internalPort` of `targetName` (or `targetAddress` when not empty) on
  // every firewalled connection. S_OK, or the failure of creating the manager or of listing the
  // connections; a connection whose settings cannot be read is skipped. When the table is full
  // the remaining connections are not mapped and the result is E_OUTOFMEMORY. On failure what
  // this call did is undone, so nothing stays open that RemoveMappings would not close. A
  // second call before RemoveMappings keeps the manager and adds to the same records.
  platform::HRESULT AddMapping(const std::string& name, platform::BYTE protocol, platform::WORD externalPort,
                               platform::WORD internalPort, const std::string& targetName,
                               const std::string& targetAddress = {});

  // Disables what was enabled and deletes what was added, then forgets the records and the
  // manager. S_OK; E_FAIL when no manager is kept (nothing was added). Failures of the single
  // disable or delete calls are passed to the error hook and do not stop the others.
  platform::HRESULT RemoveMappings();

  // The records in use, for tests and the supervisor's state.
  std::size_t Count() const { return m_mappings.size(); }
  bool HasManager() const { return static_cast<bool>(m_manager); }

 private:
  struct Record {
    std::shared_ptr<platform::FirewallPortMapping> mapping;
    int kind = kEnabledByUs;
  };

  platform::HRESULT MapConnection(platform::FirewallConnection& connection);
  void UndoFrom(std::size_t first);
  void OnError(platform::HRESULT hr);

  std::unique_ptr<platform::FirewallBackend> m_backend;
  std::shared_ptr<platform::FirewallManager> m_manager;
  std::vector<Record> m_mappings;
  // The arguments of the last AddMapping.
  platform::FirewallPortMappingRequest m_request;
};
