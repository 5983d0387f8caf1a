#pragma once
// CInputNode: the base of every item node of the source tree (motion profiles, schedules,
// recordings, wireless device pages). It carries the item's record id and a list of sub-items
// (in practice schedules).

#include <memory>

#include "sourcetree/NodeList.h"
#include "sourcetree/SourceNode.h"

class CInputNode : public CSourceNode {
 public:
  // The parent pointer is set as given; adding the node to the parent's list is the caller's
  // step. id: the item's record id (-1 while it has none).
  CInputNode(const char* name, int image, int type, int id, CSourceNode* parent);
  ~CInputNode() override;  // deletes the sub-items

  // Appends a sub-item and makes this node its parent; returns it (null for a null node).
  CSourceNode* AddChild(std::unique_ptr<CSourceNode> node);
  // Takes a sub-item out of the list (null when it is not there); its parent pointer is cleared.
  std::unique_ptr<CSourceNode> RemoveChild(const CSourceNode* node);
  const CNodeList& Items() const { return m_items; }

  // The item's record id.
  int GetId() const override;
  // 0 and the item's id.
  void GetIdPair(int& first, int& second) const override;
  // True when a sub-item of type 9 (schedule) has a state other than 0.
  bool HasEnabledSchedule() const override;

  std::size_t ChildCount() const override;
  CSourceNode* ChildAt(std::size_t index) const override;

  int m_id;  // the item's record id

 private:
  CNodeList m_items;
};
