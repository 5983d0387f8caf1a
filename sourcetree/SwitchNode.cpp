/*
 * Implements switchers and inputs as nodes with two owned child lists, sources and items.
 * ChildCount and ChildAt join both into one sequence for the walks of the base class, whereas
 * webcast search, status posts and client counts follow the sources alone. Ids and registry paths
 * are worked out on each call from the ancestors, so they depend on the parent pointer being set.
 */
#include "sourcetree/SwitchNode.h"

namespace {

constexpr platform::WPARAM kStatusEnabled = 0x1000;
constexpr platform::WPARAM kKindVideo = 1;
constexpr platform::WPARAM kKindScreen = 2;
constexpr platform::WPARAM kKindSwitch = 15;

// Looks at the direct items only; a schedule that hangs below another item is not found.
bool HasEnabledScheduleIn(const CNodeList& list) {
  for (std::size_t i = 0; i < list.Size(); ++i) {
    const CSourceNode* item = list.At(i);
    if (item->Type() == kNodeSchedule && item->m_state != kStateDisabled) return true;
  }
  return false;
}

}  // namespace

CSwitchNode::CSwitchNode(const char* name, int image, int type, int number, CSourceNode* parent)
    : CSourceNode(name, image, type), m_number(number) {
  SetParent(parent);
}

CSwitchNode::~CSwitchNode() = default;

CSourceNode* CSwitchNode::AddSource(std::unique_ptr<CSourceNode> node) {
  // The parent has to be set first, because the node is moved into the list on the next line.
  if (node) SetParentOf(*node, this);
  return m_sources.Add(std::move(node));
}

CSourceNode* CSwitchNode::AddItem(std::unique_ptr<CSourceNode> node) {
  if (node) SetParentOf(*node, this);
  return m_items.Add(std::move(node));
}

// Ownership passes to the caller: dropping the result deletes the node and its subtree.
std::unique_ptr<CSourceNode> CSwitchNode::RemoveChild(const CSourceNode* node) {
  std::unique_ptr<CSourceNode> taken = m_sources.Remove(node);
  if (!taken) taken = m_items.Remove(node);
  if (taken) SetParentOf(*taken, nullptr);
  return taken;
}

bool CSwitchNode::HasWebcastInput() const {
  if ((Type() == kNodeVideoInput || Type() == kNodeNetworkCamera) && m_autostart && m_state != kStateDisabled) {
    return true;
  }
  // The search goes on below a disabled switcher, since the state is tested on the input itself
  // and not along the chain.
  for (std::size_t i = 0; i < m_sources.Size(); ++i) {
    const auto* source = dynamic_cast<const CSwitchNode*>(m_sources.At(i));
    if (source && source->HasWebcastInput()) return true;
  }
  return false;
}

void CSwitchNode::PostStatusToTree(const StatusPost& post, std::uint8_t enable) {
  platform::WPARAM kind = 0;
  switch (Type()) {
    case kNodeScreenCapture:
      kind = kKindScreen;
      break;
    case kNodeSwitch:
      kind = kKindSwitch;
      break;
    case kNodeVideoInput:
    case kNodeNetworkCamera:
      kind = kKindVideo;
      break;
    default:
      break;
  }
  // Enabling does not set the flag, and clearing it also applies to audio inputs, which post
  // nothing. A video input posts 0x1001 for enable and a switcher 0x000F for disable.
  if (!enable) m_autostart = 0;
  if (post && kind != 0) post((enable ? kStatusEnabled : 0) | kind, GetId());
  for (std::size_t i = 0; i < m_sources.Size(); ++i) {
    if (auto* source = dynamic_cast<CSwitchNode*>(m_sources.At(i))) source->PostStatusToTree(post, enable);
  }
}

std::string CSwitchNode::GetRegistryPath(const char* sub) const {
  std::string own;
  if (Type() == kNodeSwitch) {
    own = "Switch" + std::to_string(m_number);
  } else {
    // Inputs directly under a media source are stored from key number 0 on.
    const bool underSwitch = Parent() && Parent()->Type() == kNodeSwitch;
    own = "Source" + std::to_string(underSwitch ? m_number : m_number - 1);
  }
  if (sub) {
    own += '\\';
    own += sub;
  }
  // Each ancestor receives the path built so far as its sub and puts its own part in front. Input
  // 2 below switcher 1 hands up "Source2", which becomes "Switch1\Source2"; input 1 directly under
  // a media source is "Source0".
  return Parent() ? Parent()->GetRegistryPath(own.c_str()) : own;
}

int CSwitchNode::GetId() const {
  const CSourceNode* source = FindAncestor(kCategoryMediaSource);
  const int device = source ? source->GetId() : -1;
  const int number = m_number < 0 ? 1 : m_number;
  // Unsigned arithmetic and the mask keep the number out of the device half: device 21 and number
  // 1 give 0x150001, and device -1 gives 0xFFFF above the number.
  return static_cast<int>((static_cast<std::uint32_t>(device) << 16) | (static_cast<std::uint32_t>(number) & 0xFFFF));
}

int CSwitchNode::CountClients() const {
  int count = m_clientCount;
  for (std::size_t i = 0; i < m_sources.Size(); ++i) count += m_sources.At(i)->CountClients();
  return count;
}

bool CSwitchNode::HasEnabledSchedule() const { return HasEnabledScheduleIn(m_items); }

std::size_t CSwitchNode::ChildCount() const { return m_sources.Size() + m_items.Size(); }

CSourceNode* CSwitchNode::ChildAt(std::size_t index) const {
  // Sources come first, so with two sources index 3 is the second item. The index must be below
  // ChildCount().
  return index < m_sources.Size() ? m_sources.At(index) : m_items.At(index - m_sources.Size());
}
