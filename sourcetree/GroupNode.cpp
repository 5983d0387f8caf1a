/*
 * Keeps a group's children in two owning lists and presents them as one index range, sources
 * before items.
 */
#include "sourcetree/GroupNode.h"

CGroupNode::CGroupNode(const char* name, int image, int type) : CSourceNode(name, image, type) {}

CGroupNode::~CGroupNode() = default;

CSourceNode* CGroupNode::AddSource(std::unique_ptr<CSourceNode> node) {
  if (node) SetParentOf(*node, this);
  return m_sources.Add(std::move(node));
}

CSourceNode* CGroupNode::AddItem(std::unique_ptr<CSourceNode> node) {
  if (node) SetParentOf(*node, this);
  return m_items.Add(std::move(node));
}

std::size_t CGroupNode::ChildCount() const { return m_sources.Size() + m_items.Size(); }

CSourceNode* CGroupNode::ChildAt(std::size_t index) const {
  // With 2 sources and 3 items, index 2 is the first item; index must be below ChildCount().
  return index < m_sources.Size() ? m_sources.At(index) : m_items.At(index - m_sources.Size());
}
