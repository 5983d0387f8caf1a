/*
 * Gives tree items a record id and an owned list of sub-items, keeping each sub-item's parent
 * pointer in step with its place in that list.
 */
#include "sourcetree/InputNode.h"

CInputNode::CInputNode(const char* name, int image, int type, int id, CSourceNode* parent)
    : CSourceNode(name, image, type), m_id(id) {
  SetParent(parent);
}

CInputNode::~CInputNode() = default;

CSourceNode* CInputNode::AddChild(std::unique_ptr<CSourceNode> node) {
  if (node) SetParentOf(*node, this);
  return m_items.Add(std::move(node));
}

std::unique_ptr<CSourceNode> CInputNode::RemoveChild(const CSourceNode* node) {
  std::unique_ptr<CSourceNode> taken = m_items.Remove(node);
  // Null means the node was not in this list, and its parent pointer is then left alone.
  if (taken) SetParentOf(*taken, nullptr);
  return taken;
}

int CInputNode::GetId() const { return m_id; }

void CInputNode::GetIdPair(int& first, int& second) const {
  first = 0;
  second = m_id;
}

bool CInputNode::HasEnabledSchedule() const {
  // Looks at direct sub-items only and stops at the first match; an empty list gives false.
  for (std::size_t i = 0; i < m_items.Size(); ++i) {
    const CSourceNode* item = m_items.At(i);
    if (item->Type() == kNodeSchedule && item->m_state != kStateDisabled) return true;
  }
  return false;
}

std::size_t CInputNode::ChildCount() const { return m_items.Size(); }

CSourceNode* CInputNode::ChildAt(std::size_t index) const { return m_items.At(index); }
