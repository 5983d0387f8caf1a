#pragma once
// CGroupNode: a top entry of the module tree (one per module group) with a sources and an
// items list of its own.

#include <memory>

#include "sourcetree/NodeList.h"
#include "sourcetree/SourceNode.h"

class CGroupNode : public CSourceNode {
 public:
  CGroupNode(const char* name, int image, int type);
  ~CGroupNode() override;

  CSourceNode* AddSource(std::unique_ptr<CSourceNode> node);
  CSourceNode* AddItem(std::unique_ptr<CSourceNode> node);
  const CNodeList& Sources() const { return m_sources; }
  const CNodeList& Items() const { return m_items; }

  std::size_t ChildCount() const override;
  CSourceNode* ChildAt(std::size_t index) const override;

 private:
  CNodeList m_sources;
  CNodeList m_items;
};
