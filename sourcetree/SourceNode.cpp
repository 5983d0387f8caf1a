/*
 * Gives tree nodes their shared behaviour: classification by type, autostart records, status
 * flags, menu state and searches among ancestors. The walks down the tree go through ChildCount
 * and ChildAt, which report no children here, so a subclass with children joins in by overriding
 * both. Flags travel two ways: RecalcStatusFlags merges the children's flags and hands the change
 * up to the root, while NextStatusFlag moves the shown flag on down the subtree.
 */
#include "sourcetree/SourceNode.h"

namespace {

constexpr int kImageColumns = 6;

// Rows by node type 0-13, columns by state >> 12.
constexpr int kNodeImageTable[14][kImageColumns] = {
    {0, 0, 0, 0, 0, 0},        // 0 group
    {26, 2, 32, 2, 25, 24},    // 1 media source
    {26, 2, 32, 2, 25, 24},    // 2 media source without device
    {23, 5, 21, 31, 31, 22},   // 3 screen capture
    {26, 2, 32, 2, 25, 24},    // 4 sound card
    {29, 3, 33, 3, 28, 27},    // 5 switcher
    {13, 4, 19, 30, 30, 20},   // 6 video input
    {35, 8, 36, 34, 34, 8},    // 7 audio input
    {15, 6, 16, 14, 6, 14},    // 8 motion profile
    {17, 7, 18, 7, 7, 7},      // 9 schedule
    {39, 10, 38, 38, 38, 10},  // 10 FTP recording
    {41, 11, 42, 42, 42, 11},  // 11 local recording
    {43, 9, 9, 9, 9, 9},       // 12 wireless
    {51, 12, 49, 50, 50, 52},  // 13 network camera
};

// Writes the type byte, then the id with its low byte first: type 6 with id 0x150001 becomes 06 01
// 00 15 00. The length must stay equal to kAutostartRecordSize.
void AppendRecord(std::vector<std::uint8_t>& buffer, int type, int id) {
  const auto value = static_cast<std::uint32_t>(id);
  buffer.push_back(static_cast<std::uint8_t>(type));
  for (int shift = 0; shift < 32; shift += 8) buffer.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

int NodeImageIndex(int type, int state) {
  const int column = state >> 12;
  // Both indexes are checked before the table is read, and a negative state gives a negative
  // column. For a running video input, 0x2000 >> 12 is column 2 of row 6, picture 19.
  if (type < 0 || type > kNodeNetworkCamera || column < 0 || column >= kImageColumns) return 0;
  return kNodeImageTable[type][column];
}

CSourceNode::CSourceNode(const char* name, int image, int type) : m_name(name ? name : ""), m_image(image) {
  SetType(type);
}

CSourceNode::~CSourceNode() = default;

// Category and container flag are derived from the type here and have no other setter, so they
// cannot drift apart. An unknown type is kept as given but gets no category, so FindAncestor
// passes over it when looking for a source or an item.
void CSourceNode::SetType(int type) {
  m_type = type;
  switch (type) {
    case kNodeMediaSource:
    case kNodeMediaSourceNoDevice:
    case kNodeSoundCard:
      m_category = kCategoryMediaSource;
      m_container = 1;
      break;
    case kNodeSwitch:
      m_category = kCategorySource;
      m_container = 1;
      break;
    case kNodeScreenCapture:
    case kNodeVideoInput:
    case kNodeAudioInput:
    case kNodeNetworkCamera:
      m_category = kCategorySource;
      m_container = 0;
      break;
    case kNodeMotionProfile:
    case kNodeSchedule:
    case kNodeFtpRecording:
    case kNodeLocalRecording:
    case kNodeWireless:
      m_category = kCategoryItem;
      m_container = 0;
      break;
    default:
      m_category = kCategoryNone;
      m_container = 0;
      break;
  }
}

int CSourceNode::CountAutostarts() const {
  int count = m_autostart ? 1 : 0;
  for (std::size_t i = 0; i < ChildCount(); ++i) count += ChildAt(i)->CountAutostarts();
  return count;
}

// Visits nodes under the same condition as CountAutostarts, so the bytes appended here are the
// count times kAutostartRecordSize. A subclass that overrides one has to keep the other in step.
void CSourceNode::WriteAutostarts(std::vector<std::uint8_t>& buffer) const {
  if (m_autostart) AppendRecord(buffer, m_type, GetId());
  for (std::size_t i = 0; i < ChildCount(); ++i) ChildAt(i)->WriteAutostarts(buffer);
}

void CSourceNode::SetAutostart(std::uint8_t on) { m_autostart = on; }

void CSourceNode::AdvanceShownFlag() {
  if (m_allFlags == 0) {
    m_shownFlag = 0;
    return;
  }
  std::uint32_t flag = m_shownFlag;
  // Three tries cover 1, 2 and 4 once each, ending at the flag it started from. With all-flags 5
  // and 1 shown, 2 is passed over and 4 is taken; the next call wraps round to 1.
  for (int tries = 0; tries < 3; ++tries) {
    flag = (flag == 0 || flag >= kStatusCapturing) ? kStatusViewed : flag << 1;
    if (m_allFlags & flag) {
      m_shownFlag = flag;
      return;
    }
  }
  m_shownFlag = 0;
}

void CSourceNode::NextStatusFlag() {
  AdvanceShownFlag();
  for (std::size_t i = 0; i < ChildCount(); ++i) ChildAt(i)->NextStatusFlag();
}

// Reads the children's stored all-flags without recalculating them, so the call must start at the
// node that changed and work upwards.
void CSourceNode::RecalcStatusFlags() {
  m_allFlags = m_ownFlags;
  for (std::size_t i = 0; i < ChildCount(); ++i) m_allFlags |= ChildAt(i)->m_allFlags;
  // A shown flag that is still present stays, so a change elsewhere in the tree does not disturb
  // the animation of this node.
  if ((m_shownFlag & m_allFlags) == 0) AdvanceShownFlag();
  if (m_parent) m_parent->RecalcStatusFlags();
}

void CSourceNode::SetStatusFlags(std::uint32_t flags) {
  m_ownFlags = flags;
  // With flags 0 nothing of its own is shown, and the recalculation then picks a flag from the
  // children if one has any.
  m_shownFlag = flags;
  RecalcStatusFlags();
}

int CSourceNode::GetSourceType() const { return 0; }

int CSourceNode::GetSourceId() const { return -1; }

void CSourceNode::UpdateMenu(CNodeMenu& menu) const {
  const bool running = m_state == kStateRunning || m_state == kStateActive;
  menu.EnableItem(ID_NODE_STOP, m_state != kStateStopped);
  menu.EnableItem(ID_NODE_START, !running);
  // Capture sources use the Enable command as a check mark for webcasting, so it follows
  // m_autostart and not the state, and Disable is left untouched for them.
  if (!IsCaptureSource()) {
    menu.EnableItem(ID_NODE_ENABLE, m_state == kStateDisabled);
    menu.EnableItem(ID_NODE_DISABLE, m_state != kStateDisabled);
  } else {
    menu.CheckItem(ID_NODE_ENABLE, m_autostart != 0);
  }
  menu.EnableItem(ID_NODE_MUTE, running);
  menu.CheckItem(ID_NODE_MUTE, running && m_muted != 0);
}

bool CSourceNode::Reload(CManagerDlg*) { return false; }

bool CSourceNode::HasScheduleActiveAt(std::time_t) const { return false; }

std::string CSourceNode::GetRegistryPath(const char*) const { return {}; }

int CSourceNode::GetId() const { return 0; }

void CSourceNode::GetIdPair(int& first, int& second) const {
  first = 0;
  second = 0;
}

bool CSourceNode::SaveName() { return true; }

bool CSourceNode::IsCaptureSource() const {
  return m_type == kNodeVideoInput || m_type == kNodeScreenCapture || m_type == kNodeAudioInput ||
         m_type == kNodeNetworkCamera;
}

bool CSourceNode::HasEnabledSchedule() const { return false; }

int CSourceNode::CountClients() const { return 0; }

// A subclass must override this together with ChildAt: the loops use the returned child without a
// null check, and the base ChildAt returns null.
std::size_t CSourceNode::ChildCount() const { return 0; }

CSourceNode* CSourceNode::ChildAt(std::size_t) const { return nullptr; }

bool CSourceNode::IsEnabledChain() const {
  for (const CSourceNode* node = this; node; node = node->m_parent) {
    if (node->m_state == kStateDisabled) return false;
  }
  return true;
}

CSourceNode* CSourceNode::FindAncestor(int category) const {
  // Starts at the parent, so the node itself is not a candidate even when its own category
  // matches.
  for (CSourceNode* node = m_parent; node; node = node->m_parent) {
    if (node->m_category == category) return node;
  }
  return nullptr;
}

bool GetNodeDeviceVideo(const CSourceNode* node, int* device, int* input) {
  int foundDevice = -1;
  int foundInput = -1;
  for (; node; node = node->Parent()) {
    const int type = node->Type();
    if (type != kNodeScreenCapture && type != kNodeVideoInput && type != kNodeAudioInput &&
        type != kNodeNetworkCamera) {
      continue;
    }
    const int id = node->GetId();
    const auto bits = static_cast<std::uint32_t>(id);
    // An input under a media source without a device has the device part 0xFFFF.
    if (id >= 0 && (bits & 0xFFFF) >= 1) {
      foundDevice = static_cast<int>(bits >> 16);
      foundInput = static_cast<int>(bits & 0xFFFF);
    }
    // The nearest capture source decides, even when its id was refused; the search does not go on
    // to one further up.
    break;
  }
  if (device) *device = foundDevice;
  if (input) *input = foundInput;
  return foundDevice >= 0;
}
