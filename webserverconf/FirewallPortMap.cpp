/*
 * Opens a port on each firewalled connection and keeps a record of every change, so that it can be
 * taken back. AddMapping obtains the manager, walks the connections and lets MapConnection decide
 * for each one whether to enable, add or leave alone. The records in m_mappings drive the undoing,
 * both after a failed AddMapping and in RemoveMappings. The manager is kept from the first
 * successful AddMapping until RemoveMappings, and its presence is what allows removal.
 */
#include "webserverconf/FirewallPortMap.h"

using platform::E_FAIL;
using platform::E_OUTOFMEMORY;
using platform::FAILED;
using platform::HRESULT;
using platform::S_OK;

CFirewallPortMap::CFirewallPortMap(std::unique_ptr<platform::FirewallBackend> backend) : m_backend(std::move(backend)) {}

CFirewallPortMap::~CFirewallPortMap() = default;

HRESULT CFirewallPortMap::AddMapping(const std::string& name, platform::BYTE protocol, platform::WORD externalPort,
                                     platform::WORD internalPort, const std::string& targetName,
                                     const std::string& targetAddress) {
  m_request = {name, protocol, externalPort, internalPort, targetName, targetAddress};
  // Remembers whether the manager came from an earlier call: a failure below drops only a manager
  // created by this call, as older records still need theirs for RemoveMappings.
  const bool keptManager = static_cast<bool>(m_manager);
  if (!keptManager) {
    if (!m_backend) return E_FAIL;
    std::shared_ptr<platform::FirewallManager> manager;
    const HRESULT created = m_backend->CreateManager(manager);
    if (FAILED(created)) return created;
    if (!manager) return E_FAIL;
    m_manager = std::move(manager);
  }
  // Records from this index on belong to this call. With 3 older records first is 3, and a failure
  // undoes only the fourth and later ones.
  const std::size_t first = m_mappings.size();
  std::vector<std::shared_ptr<platform::FirewallConnection>> connections;
  HRESULT hr = m_manager->GetConnections(connections);
  for (std::size_t i = 0; !FAILED(hr) && i < connections.size(); ++i) {
    if (connections[i]) hr = MapConnection(*connections[i]);
  }
  if (FAILED(hr)) {
    // The caller takes a failure as "nothing added" and will not remove anything: undo now.
    UndoFrom(first);
    if (!keptManager) m_manager.reset();
    return hr;
  }
  return S_OK;
}

// Fails only when the record table is full. Other refusals return S_OK, so that one connection
// cannot stop the rest.
HRESULT CFirewallPortMap::MapConnection(platform::FirewallConnection& connection) {
  bool enabled = true;
  if (FAILED(connection.IsFirewallEnabled(enabled))) enabled = true;  // unknown counts as on
  if (!enabled) return S_OK;
  std::vector<std::shared_ptr<platform::FirewallPortMapping>> mappings;
  if (FAILED(connection.GetPortMappings(mappings))) return S_OK;  // settings unreadable: skipped

  bool alreadyEnabled = false;
  std::shared_ptr<platform::FirewallPortMapping> current;
  for (const auto& mapping : mappings) {
    platform::FirewallPortMappingProperties p;
    if (!mapping || FAILED(mapping->GetProperties(p))) continue;
    if (p.externalPort != m_request.externalPort || p.internalPort != m_request.internalPort) continue;
    if (p.enabled) {
      alreadyEnabled = true;
    } else {
      current = mapping;
    }
  }
  // A disabled match takes precedence even if another match is already enabled; among several
  // disabled ones the last is used.
  if (!current && alreadyEnabled) return S_OK;
  // Tested before the firewall is touched, so no change is made that could not be recorded.
  if (m_mappings.size() >= kMaxMappings) return E_OUTOFMEMORY;
  if (current) {
    if (const HRESULT hr = current->Enable(); FAILED(hr)) {
      OnError(hr);
      return S_OK;
    }
    m_mappings.push_back({current, kEnabledByUs});
    return S_OK;
  }
  std::shared_ptr<platform::FirewallPortMapping> added;
  if (FAILED(connection.AddPortMapping(m_request, added)) || !added) return S_OK;
  if (const HRESULT hr = added->Enable(); FAILED(hr)) OnError(hr);
  // Recorded even if Enable() failed: the mapping exists by now and has to be deleted later.
  m_mappings.push_back({added, kAddedByUs});
  return S_OK;
}

void CFirewallPortMap::UndoFrom(std::size_t first) {
  for (std::size_t i = first; i < m_mappings.size(); ++i) {
    Record& r = m_mappings[i];
    const HRESULT hr = r.kind == kAddedByUs ? r.mapping->Delete() : r.mapping->Disable();
    if (FAILED(hr)) OnError(hr);
  }
  // The records go even where undoing failed, so a change is not undone twice.
  m_mappings.resize(first);
}

HRESULT CFirewallPortMap::RemoveMappings() {
  if (!m_manager) return E_FAIL;
  UndoFrom(0);
  m_manager.reset();
  return S_OK;
}

void CFirewallPortMap::OnError(HRESULT) {
  // The firewall refusing one change is not worth stopping for; the others still go ahead.
}
