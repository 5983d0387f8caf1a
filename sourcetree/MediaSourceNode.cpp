/*
 * Classifies a media source, orders it among its siblings and passes status changes and queries
 * down to its children. SetDevice stores the number and the class that SortsAfter later compares.
 * Webcast checks and status posts reach only children that are CSwitchNode objects, while client
 * counts are summed over all children.
 */
#include "sourcetree/MediaSourceNode.h"

#include <cstring>
#include <string_view>

#include "sourcetree/SwitchNode.h"

namespace {

// The device class words of a "CaptureDevice" text.
constexpr std::string_view kNetworkVideoDevice = "Network Video Device";
constexpr std::string_view kScreenCaptureDevice = "Screen Capture Device";

constexpr platform::WPARAM kStatusEnabled = 0x1000;
constexpr platform::WPARAM kKindMediaSource = 14;

}  // namespace

CMediaSourceNode::CMediaSourceNode(const char* name, int image, int type, int mediaSourceNumber)
    : CSourceNode(name, image, type), m_mediaSourceNumber(mediaSourceNumber) {}

CMediaSourceNode::~CMediaSourceNode() = default;

CSourceNode* CMediaSourceNode::AddChild(std::unique_ptr<CSourceNode> node) {
  if (node) SetParentOf(*node, this);
  return m_children.Add(std::move(node));
}

std::unique_ptr<CSourceNode> CMediaSourceNode::RemoveChild(const CSourceNode* node) {
  std::unique_ptr<CSourceNode> taken = m_children.Remove(node);
  if (taken) SetParentOf(*taken, nullptr);
  return taken;
}

bool CMediaSourceNode::SetDevice(int device) {
  m_captureDevice = device;
  // For numbers above 9 the class depends on m_name, so a later name change needs another
  // SetDevice call. The number is stored even when the result is false.
  m_deviceClass = ClassifyDevice(device);
  return m_deviceClass != kDeviceClassUnknown;
}

int CMediaSourceNode::ClassifyDevice(int device) const {
  // This includes -1, so a node is of unknown class at first but becomes capture after
  // SetDevice(-1).
  if (device < 9) return kDeviceClassCapture;
  if (device == 9) return kDeviceClassScreen;
  // The first dot counts: with device 12, "3. Network Video Device 1" leaves "Network Video Device
  // 1" and gives network. The match is case-sensitive.
  const std::size_t dot = m_name.find('.');
  if (dot == std::string::npos) return kDeviceClassUnknown;
  std::string_view rest(m_name);
  rest.remove_prefix(dot + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.starts_with(kNetworkVideoDevice)) return kDeviceClassNetwork;
  if (rest.starts_with(kScreenCaptureDevice)) return kDeviceClassScreen;
  return kDeviceClassCapture;
}

bool CMediaSourceNode::SortsAfter(const CMediaSourceNode& other) const {
  if (m_deviceClass != other.m_deviceClass) return m_deviceClass > other.m_deviceClass;
  // Equal nodes give false both ways, which a sort needs.
  return m_captureDevice > other.m_captureDevice;
}

bool CMediaSourceNode::HasWebcastInput() const {
  for (std::size_t i = 0; i < m_children.Size(); ++i) {
    // The cast gives null for other node types, which are skipped.
    const auto* child = dynamic_cast<const CSwitchNode*>(m_children.At(i));
    if (child && child->HasWebcastInput()) return true;
  }
  return false;
}

void CMediaSourceNode::PostStatusToTree(const StatusPost& post, std::uint8_t enable) {
  if (Type() != kNodeMediaSource) return;
  if (!enable) m_autostart = 0;
  // Enabling posts 0x1000 | 14 = 0x100E, disabling posts 14. An empty post function is skipped
  // here, yet the children are still visited.
  if (post) post((enable ? kStatusEnabled : 0) | kKindMediaSource, m_mediaSourceNumber);
  for (std::size_t i = 0; i < m_children.Size(); ++i) {
    if (auto* child = dynamic_cast<CSwitchNode*>(m_children.At(i))) child->PostStatusToTree(post, enable);
  }
}

std::string CMediaSourceNode::GetRegistryPath(const char* sub) const {
  std::string path = "MediaSource" + std::to_string(m_mediaSourceNumber);
  // Only null leaves the suffix out; an empty sub still adds the backslash.
  if (sub) {
    path += '\\';
    path += sub;
  }
  return path;
}

int CMediaSourceNode::GetId() const { return m_captureDevice; }

int CMediaSourceNode::CountClients() const {
  int count = 0;
  for (std::size_t i = 0; i < m_children.Size(); ++i) count += m_children.At(i)->CountClients();
  return count;
}

std::size_t CMediaSourceNode::ChildCount() const { return m_children.Size(); }

CSourceNode* CMediaSourceNode::ChildAt(std::size_t index) const { return m_children.At(index); }
