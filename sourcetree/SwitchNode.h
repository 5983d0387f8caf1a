#pragma once
// CSwitchNode: a switcher or an input of any kind (screen capture, video, audio, network
// camera). Its sources list holds sub-switchers and inputs, its items list the items that work
// on it (motion profiles, schedules, recordings, wireless device pages).

#include <memory>
#include <string>

#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/NodeList.h"
#include "sourcetree/SourceNode.h"

class CSwitchNode : public CSourceNode {
 public:
  // number: the switcher number, or the input number counted from 1. Port and registry path
  // empty, model -1, client and viewer counts 0, connection limit 5. The parent pointer is set
  // as given; adding the node to the parent's list is the caller's step.
  CSwitchNode(const char* name, int image, int type, int number, CSourceNode* parent);
  ~CSwitchNode() override;  // deletes both lists

  // Append to the sources or the items list and make this node the parent; return the node
  // (null for null).
  CSourceNode* AddSource(std::unique_ptr<CSourceNode> node);
  CSourceNode* AddItem(std::unique_ptr<CSourceNode> node);
  // Takes a node out of either list (null when it is in neither); its parent pointer is cleared.
  std::unique_ptr<CSourceNode> RemoveChild(const CSourceNode* node);
  const CNodeList& Sources() const { return m_sources; }
  const CNodeList& Items() const { return m_items; }

  // True when this node or a node of its sources subtree is a video or network-camera input
  // that is webcast and not disabled.
  bool HasWebcastInput() const;
  // Posts (0x1000 when enable, else 0) | kind with GetId(), the kind 2 for screen capture, 15
  // for a switcher, 1 for video and network-camera inputs (other types post nothing); enable 0
  // clears the autostart flag. Then the same for every node of the sources list (items are
  // not visited).
  void PostStatusToTree(const StatusPost& post, std::uint8_t enable);

  // A switcher: "Switch%d" with its number; an input: "Source%d" with its number - 1, or its
  // number unchanged under a switcher. "\sub" appended when sub is given; below a parent, the
  // parent's path with this one as its sub.
  std::string GetRegistryPath(const char* sub = nullptr) const override;
  // The capture device of the nearest media source above (-1 when none) << 16, OR the number
  // as 16 bits (a negative number counts as 1).
  int GetId() const override;
  // Its client count plus the sum over its sources list.
  int CountClients() const override;
  // True when an item of type 9 (schedule) has a state other than 0.
  bool HasEnabledSchedule() const override;

  std::size_t ChildCount() const override;
  CSourceNode* ChildAt(std::size_t index) const override;

  std::string m_port;           // the switcher's "Port"
  int m_model = -1;             // the switcher's "Model" (0xFFFF when absent); -1 for inputs
  int m_clientCount = 0;        // frame clients other than the main program
  std::string m_registryPath;   // the input's full key path
  int m_number;                 // switcher number, or input number counted from 1
  int m_viewerCount = 0;        // remote viewers while webcasting, -1 when not webcasting
  int m_connectionLimit = 5;    // "Max Connections"

 private:
  CNodeList m_sources;
  CNodeList m_items;
};
