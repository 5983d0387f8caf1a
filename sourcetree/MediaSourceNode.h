#pragma once
// CMediaSourceNode: a media source at the top of the source tree (key "MediaSource%d"), or the
// sound card. Its children are its switchers and inputs.

#include <functional>
#include <memory>

#include "sourcetree/NodeList.h"
#include "sourcetree/SourceNode.h"

// Device classes of a media source; the order is the sort order of the tree.
enum DeviceClass : int {
  kDeviceClassCapture = 0,  // Video for Windows, DirectShow or other capture device
  kDeviceClassNetwork = 1,  // network camera
  kDeviceClassScreen = 2,   // screen capture
  kDeviceClassUnknown = 3,
};

// Receives the WM_TAMREL_SET_STATUS posts of PostStatusToTree (wParam, lParam); the main
// window posts them to itself.
using StatusPost = std::function<void(platform::WPARAM, platform::LPARAM)>;

class CMediaSourceNode : public CSourceNode {
 public:
  // Capture device -1, device class unknown, restart-webcast flag 0.
  CMediaSourceNode(const char* name, int image, int type, int mediaSourceNumber);
  ~CMediaSourceNode() override;  // deletes the children

  // Appends a switcher or input and makes this node its parent; returns it (null for null).
  CSourceNode* AddChild(std::unique_ptr<CSourceNode> node);
  // Takes a child out (null when it is not there); its parent pointer is cleared.
  std::unique_ptr<CSourceNode> RemoveChild(const CSourceNode* node);
  const CNodeList& Children() const { return m_children; }

  // Stores the capture device number and its class (ClassifyDevice); false when the class is
  // unknown.
  bool SetDevice(int device);
  // Device class of a device number with this node's name (its "CaptureDevice" text): below 9
  // capture, 9 screen; above 9 by the text after the first "." (leading blanks skipped):
  // "Network Video Device..." network, "Screen Capture Device..." screen, other text capture,
  // no "." unknown.
  int ClassifyDevice(int device) const;
  // True when this node sorts after the other: greater device class, or equal class and
  // greater device number.
  bool SortsAfter(const CMediaSourceNode& other) const;
  // True when a node of the children's source subtrees is a video or network-camera input
  // that is webcast and not disabled.
  bool HasWebcastInput() const;
  // Acts only for type 1. enable 0 clears the autostart flag. Posts (0x1000 when enable, else
  // 0) | 14 with the media source number, then runs CSwitchNode::PostStatusToTree on each
  // switcher or input child.
  void PostStatusToTree(const StatusPost& post, std::uint8_t enable);

  // "MediaSource%d" with the media source number, then "\sub" when sub is given.
  std::string GetRegistryPath(const char* sub = nullptr) const override;
  // The capture device number.
  int GetId() const override;
  // Sum over the children.
  int CountClients() const override;

  std::size_t ChildCount() const override;
  CSourceNode* ChildAt(std::size_t index) const override;

  int m_captureDevice = -1;   // 10 for the sound card
  int m_mediaSourceNumber;    // the number of its key "MediaSource%d"; 10 for the sound card
  int m_deviceClass = kDeviceClassUnknown;

 private:
  CNodeList m_children;
};
