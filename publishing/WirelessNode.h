#pragma once
// CWirelessNode: the image settings of one kind of mobile device for one video source: the
// size of its stills and whether they are grey. An item node (type 12) below its source in the
// main window's tree, one per kind at most, stored as one REG_BINARY record (WirelessRecord)
// named by its id in decimal under "<product key>\Manager\Wireless".
//
// Main window's thread only, like every tree node.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sourcetree/InputNode.h"

// Image index and display code the callers give a wireless node.
inline constexpr int kWirelessNodeImage = 9;
// The name the tree loader gives a node before its record is read.
inline constexpr const char kWirelessLoaderName[] = "Webcasting";

class CWirelessNode : public CInputNode {
 public:
  // The base node's constructor, then the defaults: 112 x 84, grey, reserved 1, reserved ids
  // -1, kind 0 (WAP), device, input, source type and source id 0. State stopped. The callers
  // pass type 12, image 9 and id -1 for a node not yet stored.
  CWirelessNode(const char* name, int image, int type, int id, CSourceNode* parent);
  ~CWirelessNode() override;

  // Creates or opens "<product key>\Manager", reads the DWORD "MaxWID" (1 when absent or not
  // a DWORD), adds 1, writes it back and returns it. -1 when the key cannot be had, the count
  // cannot grow or cannot be written back.
  static int AllocateId();
  // Writes the record as the value named by the id. False when the id is -1, the key cannot
  // be created or the value cannot be written. The name is stored up to its first zero byte.
  bool Save() const;
  // Reads the record back into the node, the name included. False, with the node unchanged,
  // when the id is -1, the key or value is missing, the value is no REG_BINARY, is empty, or
  // is not a whole record (DecodeWirelessRecord).
  bool Load();
  // Reads every stored record in the key's order into nodes named "Webcasting" with the id
  // from the value name and no parent. Values whose name is not an id in decimal, or whose
  // record does not load, are passed over. The caller attaches each node below its source.
  static std::vector<std::unique_ptr<CWirelessNode>> LoadStoredNodes();

  // Load().
  bool Reload(CManagerDlg* mainWindow) override;
  // The base node's menu update, then of the five "Setup ... format..." commands the node's
  // own kind's is greyed and the others enabled (all five for a kind outside 0-4).
  void UpdateMenu(CNodeMenu& menu) const override;

  // The record's fields.
  int m_inputIndex = 0;            // the source's input, counted from 0
  int m_device = 0;                // the source's capture device number
  int m_reservedId1 = -1;
  int m_reservedId2 = -1;
  std::uint32_t m_sourceId = 0;    // the source node's id: device << 16 | input counted from 1
  int m_sourceType = 0;            // the source node's type
  int m_width = 112;
  int m_height = 84;
  bool m_grayscale = true;
  int m_reserved = 1;
  int m_kind = 0;                  // WirelessDeviceKind
};
