/*
 * Moves wireless device nodes between the tree and the registry. Save copies the fields into a
 * WirelessRecord and stores its encoded bytes under the node's id; Load takes the same way back.
 * LoadStoredNodes turns each usable value name into an id, makes a node with it and lets Load fill
 * in the rest. A new node therefore needs an id, as AllocateId gives out, before it can be saved.
 */
#include "publishing/WirelessNode.h"

#include <charconv>
#include <climits>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "publishing/ProductValues.h"
#include "publishing/WirelessDeviceKind.h"
#include "publishing/WirelessRecord.h"

using namespace platform;

namespace {

constexpr char kManagerKey[] = "\\Manager";
constexpr char kWirelessKey[] = "\\Manager\\Wireless";
constexpr char kMaxIdValue[] = "MaxWID";

// The id a value name stands for: a decimal number as "%d" writes it, other than -1.
bool ParseId(const std::string& name, int* id) {
  const char* end = name.data() + name.size();
  const auto [ptr, ec] = std::from_chars(name.data(), end, *id);
  // from_chars would read "007" as 7, but to_string gives "7", so such a name is refused: Load
  // builds the value name from the id and would look for "7" instead.
  return ec == std::errc() && ptr == end && !name.empty() && std::to_string(*id) == name && *id != -1;
}

}  // namespace

CWirelessNode::CWirelessNode(const char* name, int image, int type, int id, CSourceNode* parent)
    : CInputNode(name, image, type, id, parent) {}

CWirelessNode::~CWirelessNode() = default;

int CWirelessNode::AllocateId() {
  CRegKeyEntry manager;
  if (!OpenProductSubkey(kManagerKey, true, manager)) return -1;
  DWORD last = 1;
  manager.QueryDword(kMaxIdValue, &last, 1);
  // A count that cannot grow would hand out an id already in use, or -1.
  if (last >= static_cast<DWORD>(INT_MAX)) return -1;
  // With no count stored, last is 1 and the first id handed out is 2. The new count is written
  // before the id is returned, so that the next call cannot give the same one.
  const DWORD next = last + 1;
  if (manager.SetDword(kMaxIdValue, next) != ERROR_SUCCESS) return -1;
  return static_cast<int>(next);
}

bool CWirelessNode::Save() const {
  if (m_id == -1) return false;
  CRegKeyEntry key;
  if (!OpenProductSubkey(kWirelessKey, true, key)) return false;
  WirelessRecord record;
  record.width = m_width;
  record.height = m_height;
  record.grayscale = m_grayscale ? 1 : 0;
  record.reserved = m_reserved;
  record.kind = m_kind;
  record.sourceType = m_sourceType;
  record.sourceId = m_sourceId;
  // The stored form holds -1 in both places, so the node's own two values are not written.
  record.reservedId1 = -1;
  record.reservedId2 = -1;
  record.device = m_device;
  record.inputIndex = m_inputIndex;
  record.name = m_name;
  const std::vector<std::uint8_t> bytes = EncodeWirelessRecord(record);
  return key.SetBinary(std::to_string(m_id).c_str(), bytes.data(), static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

bool CWirelessNode::Load() {
  if (m_id == -1) return false;
  CRegKeyEntry key;
  if (!OpenProductSubkey(kWirelessKey, false, key)) return false;
  const std::string valueName = std::to_string(m_id);
  DWORD type = 0;
  DWORD size = 0;
  // The first query, without a buffer, fetches just the type and size, so that the size is bounded
  // before memory is taken for it.
  if (key.QueryValue(valueName.c_str(), &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_BINARY || size == 0 || size > kWirelessRecordMaxSize) return false;
  std::vector<std::uint8_t> bytes(size);
  // The value may have changed since the first query, so the type is tested again. The size now
  // holds the bytes really read, which is what the decoder must be given.
  if (key.QueryValue(valueName.c_str(), &type, bytes.data(), &size) != ERROR_SUCCESS || type != REG_BINARY) {
    return false;
  }
  WirelessRecord record;
  // Decoded into a local record first: the members below are touched after the last check that can
  // fail.
  if (!DecodeWirelessRecord(bytes.data(), size, &record)) return false;

  m_width = record.width;
  m_height = record.height;
  m_grayscale = record.grayscale != 0;
  m_reserved = record.reserved;
  m_kind = record.kind;
  m_sourceType = record.sourceType;
  m_sourceId = record.sourceId;
  m_reservedId1 = record.reservedId1;
  m_reservedId2 = record.reservedId2;
  m_device = record.device;
  m_inputIndex = record.inputIndex;
  m_name = record.name;
  return true;
}

std::vector<std::unique_ptr<CWirelessNode>> CWirelessNode::LoadStoredNodes() {
  std::vector<std::unique_ptr<CWirelessNode>> nodes;
  CRegKeyEntry key;
  if (!OpenProductSubkey(kWirelessKey, false, key)) return nodes;
  std::vector<std::string> names;
  key.EnumValues(names);
  // The names are complete by now, and Load opens the key itself for each node.
  key.Close();
  for (const std::string& name : names) {
    int id = 0;
    if (!ParseId(name, &id)) continue;
    auto node = std::make_unique<CWirelessNode>(kWirelessLoaderName, kWirelessNodeImage, kNodeWireless, id, nullptr);
    if (node->Load()) nodes.push_back(std::move(node));
  }
  return nodes;
}

bool CWirelessNode::Reload(CManagerDlg*) { return Load(); }

void CWirelessNode::UpdateMenu(CNodeMenu& menu) const {
  // The base update runs first, so that the states set below are the ones that stay.
  CInputNode::UpdateMenu(menu);
  for (int kind = 0; kind < kWirelessKindCount; ++kind) {
    // The loop keeps to valid kinds, so the lookup cannot give null. For kind 2, command 32796 is
    // greyed and the other four are enabled.
    menu.EnableItem(FindWirelessKind(kind)->setupCommand, kind != m_kind);
  }
}
