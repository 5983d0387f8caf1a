#pragma once
// CSourceNode: the base of every node of the main window's trees. Media sources stand at the
// top, switchers and inputs below them, items (motion profiles, schedules, recordings,
// wireless device pages) below an input, and further items below an item.
//
// A node owns its children (through the child lists of its subclass) and deletes them with
// itself; a child's parent pointer is set when it is added to a list. Nodes are created, read
// and changed on the main window's thread only.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "sourcetree/NodeMenu.h"

class CManagerDlg;  // the console's main window

// Node types; each fixes the node's category and container flag (SetType).
enum NodeType : int {
  kNodeGroup = 0,                // group node of the module tree
  kNodeMediaSource = 1,          // media source with a device number of 0 or more
  kNodeMediaSourceNoDevice = 2,  // media source whose device number parsed below zero
  kNodeScreenCapture = 3,        // screen-capture input
  kNodeSoundCard = 4,            // the audio media source (device 10)
  kNodeSwitch = 5,               // switcher
  kNodeVideoInput = 6,           // video input
  kNodeAudioInput = 7,           // audio input of the sound card
  kNodeMotionProfile = 8,        // motion-detection profile
  kNodeSchedule = 9,             // schedule
  kNodeFtpRecording = 10,        // FTP snapshot recording
  kNodeLocalRecording = 11,      // local snapshot recording
  kNodeWireless = 12,            // wireless device page set
  kNodeNetworkCamera = 13,       // network-camera input
};

// Node categories.
enum NodeCategory : int {
  kCategoryNone = 0,
  kCategoryMediaSource = 1,  // types 1, 2 and 4
  kCategorySource = 2,       // types 3, 5, 6, 7 and 13: switchers and inputs
  kCategoryItem = 3,         // types 8 to 12
};

// Node states; state >> 12 is the column of the image table.
enum NodeState : int {
  kStateDisabled = 0,
  kStateStopped = 0x1000,  // every node starts stopped (idle)
  kStateRunning = 0x2000,
  kStateActive = 0x3000,   // a capture source with remote viewers; a profile that sees motion
};

// Status flags, aggregated up the tree and animated by the main window.
enum StatusFlag : std::uint32_t {
  kStatusViewed = 1,     // a capture source in state 0x3000
  kStatusMotion = 2,     // a profile in state 0x3000
  kStatusCapturing = 4,  // a capture source in state 0x2000
};

// Size of one autostart record: {u8 type, u32 little-endian id}.
inline constexpr std::size_t kAutostartRecordSize = 5;

// The image-list index of a node's tree picture by type and state (column state >> 12, 0-5).
// Types and columns outside the table give 0.
int NodeImageIndex(int type, int state);

class CSourceNode {
 public:
  // A null name is taken as empty. State stopped, all flags 0, key -1, no parent.
  CSourceNode(const char* name, int image, int type);
  virtual ~CSourceNode();
  CSourceNode(const CSourceNode&) = delete;
  CSourceNode& operator=(const CSourceNode&) = delete;

  // Autostart records of this node and, for containers, its subtree: 1 for each node whose
  // autostart flag is set.
  virtual int CountAutostarts() const;
  // Appends this node's record (when its autostart flag is set: type, GetId()) and then, for
  // containers, the records of every child in child order.
  virtual void WriteAutostarts(std::vector<std::uint8_t>& buffer) const;
  virtual void SetAutostart(std::uint8_t on);
  // Moves the shown status flag to the next one present in the all-flags (1, 2, 4 taken
  // cyclically; 0 when the all-flags are 0); containers then do the same in every child.
  virtual void NextStatusFlag();
  // All-flags = own flags OR every child's all-flags; when the shown flag is not among them it
  // moves on (this node only); then the parent recalculates.
  virtual void RecalcStatusFlags();
  // Own flags = shown flag = flags, then RecalcStatusFlags.
  virtual void SetStatusFlags(std::uint32_t flags);
  // The node type of the source an item works on; 0 for nodes that have none.
  virtual int GetSourceType() const;
  // The id of the source an item works on; -1 for nodes that have none.
  virtual int GetSourceId() const;
  // Enables, greys and checks the node's popup menu commands: Stop greyed while stopped, Start
  // greyed while running or active; Enable/Disable by state (Enable is the webcast check on
  // capture sources); Mute enabled and checked by the muted flag only while running or active.
  virtual void UpdateMenu(CNodeMenu& menu) const;
  // Reads the node's record again; false for nodes without one.
  virtual bool Reload(CManagerDlg* mainWindow);
  // True when a schedule below the node is active at the time; false for the base node.
  virtual bool HasScheduleActiveAt(std::time_t time) const;
  // The node's key path under the product root, with "\sub" appended when sub is not null;
  // empty for nodes that have none.
  virtual std::string GetRegistryPath(const char* sub = nullptr) const;
  // The node's id: 0 for the base node.
  virtual int GetId() const;
  // Two ids of the node: 0 and 0 for the base node.
  virtual void GetIdPair(int& first, int& second) const;
  // Stores the node's name with its record; true for nodes without one.
  virtual bool SaveName();
  // True for the capture-source types 3, 6, 7 and 13.
  virtual bool IsCaptureSource() const;
  // True when a schedule below the node is enabled; false for the base node.
  virtual bool HasEnabledSchedule() const;
  // Frame clients other than the main program below the node; 0 for the base node.
  virtual int CountClients() const;

  // Every child of the node in child order (sources before items); none for the base node.
  virtual std::size_t ChildCount() const;
  // The child at index (below ChildCount()).
  virtual CSourceNode* ChildAt(std::size_t index) const;

  // Sets type, category and container flag together.
  void SetType(int type);
  int Type() const { return m_type; }
  int Category() const { return m_category; }
  int IsContainer() const { return m_container; }

  // False when the state of this node or of any ancestor is 0 (disabled).
  bool IsEnabledChain() const;

  CSourceNode* Parent() const { return m_parent; }
  // The nearest ancestor of the category, or null.
  CSourceNode* FindAncestor(int category) const;

  // For a capture source the autostart flag means "webcast this input".
  bool IsWebcast() const { return m_autostart != 0; }

  std::uint8_t m_byHand = 0;       // started by a module program's profile start
  std::uint8_t m_muted = 0;        // the check of "Mute"
  std::uint8_t m_autostart = 0;    // capture sources: webcast; items: start at launch
  std::uint8_t m_warningSound = 0; // beep when a remote viewer connects
  std::uint32_t m_shownFlag = 0;   // the status flag shown, 0 when none
  std::uint32_t m_ownFlags = 0;
  std::uint32_t m_allFlags = 0;    // own flags OR the all-flags of every child
  int m_key = -1;                  // media source number | 0x8000, or device << 16 | number
  std::uint8_t m_restartWebcast = 0;  // media sources: webcast again when the capture program announces itself
  std::string m_name;              // the text shown in the trees
  int m_image = 0;                 // image-list index used when the tree item is inserted
  int m_state = kStateStopped;     // NodeState

 protected:
  // Moves the shown flag on within this node only.
  void AdvanceShownFlag();
  // Sets the parent pointer; called by the child lists' add functions.
  static void SetParentOf(CSourceNode& child, CSourceNode* parent) { child.m_parent = parent; }
  void SetParent(CSourceNode* parent) { m_parent = parent; }

 private:
  CSourceNode* m_parent = nullptr;
  int m_type = kNodeGroup;
  int m_category = kCategoryNone;
  int m_container = 0;
};

// For the nearest node of type 3, 6, 7 or 13 at or above `node`: its capture device number and
// its input number (counted from 1) from its id. True when both are there; otherwise both outs
// are -1. The outs may be null.
bool GetNodeDeviceVideo(const CSourceNode* node, int* device, int* input);
