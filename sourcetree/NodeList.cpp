/*
 * Implements the owning list: nodes enter and leave as unique_ptr, while callers otherwise work
 * with plain pointers.
 */
#include "sourcetree/NodeList.h"

#include <algorithm>

#include "sourcetree/SourceNode.h"

CNodeList::CNodeList() = default;

CNodeList::~CNodeList() = default;

CSourceNode* CNodeList::Add(std::unique_ptr<CSourceNode> node) {
  if (!node) return nullptr;
  m_nodes.push_back(std::move(node));
  return m_nodes.back().get();
}

std::unique_ptr<CSourceNode> CNodeList::Remove(const CSourceNode* node) {
  const auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [node](const auto& p) { return p.get() == node; });
  if (it == m_nodes.end()) return nullptr;
  // Ownership must move out before erase, which would otherwise delete the node being handed back.
  std::unique_ptr<CSourceNode> taken = std::move(*it);
  m_nodes.erase(it);
  return taken;
}
