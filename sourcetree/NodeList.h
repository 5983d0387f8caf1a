#pragma once
// An owning list of child nodes in insertion order.

#include <cstddef>
#include <memory>
#include <vector>

class CSourceNode;

class CNodeList {
 public:
  CNodeList();
  ~CNodeList();  // deletes every node still in the list
  CNodeList(const CNodeList&) = delete;
  CNodeList& operator=(const CNodeList&) = delete;

  // Appends the node (a null node is ignored) and returns it; the list owns it from now on.
  CSourceNode* Add(std::unique_ptr<CSourceNode> node);
  // Takes the node out of the list and hands it back (its parent pointer unchanged); null when
  // the node is not in this list.
  std::unique_ptr<CSourceNode> Remove(const CSourceNode* node);

  std::size_t Size() const { return m_nodes.size(); }
  bool Empty() const { return m_nodes.empty(); }
  // The node at index, which must be below Size().
  CSourceNode* At(std::size_t index) const { return m_nodes[index].get(); }

 private:
  std::vector<std::unique_ptr<CSourceNode>> m_nodes;
};
