// The registry-to-tree build of the console model and the lookups over the tree.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "console/model/ConsoleModel.h"
#include "platform/registry/Registry.h"
#include "publishing/WirelessNode.h"
#include "sourcetree/InputNode.h"
#include "sourcetree/MotDetProfileItem.h"
#include "sourcetree/RecordingItem.h"
#include "sourcetree/ScheduleItem.h"

namespace {

// Builds the source tree from the registry and answers searches over it. BuildTrees sets the
// order: media sources with their switchers and inputs, then the sound card, then the items that
// look up their parent among the nodes already attached. Ownership runs down from m_mediaSources
// through unique pointers, while the tree mirrors, m_cameras and m_schedules hold plain pointers
// to the same nodes. AddTreeItem and RemoveTreeItem keep the mirrors and the view in step, so
// changes to the tree go through them.
constexpr platform::REGSAM kReadWrite = platform::KEY_READ | platform::KEY_WRITE;
constexpr int kMediaSourceImage = 2;
constexpr int kSwitchImage = 3;

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Lowers the text but not the prefix, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::string& text, const char* prefix) { return Lower(text).rfind(prefix, 0) == 0; }

// The decimal value from `at` on, as the registry names carry it; 0 when there are no digits.
int NumberFrom(const std::string& text, std::size_t at) {
  if (at >= text.size()) return 0;
  int value = 0;
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  // from_chars takes no leading '+', so it is stepped over. Digits too large for an int leave the
  // value at 0.
  if (*first == '+') ++first;
  std::from_chars(first, last, value);
  return value;
}

// A value name that is a whole decimal number.
bool IsDecimalName(const std::string& name, int* value) {
  // Ten digits are enough for 2147483647, and whatever ten digits say fits a long long. The range
  // check below then refuses numbers such as 4294967295.
  if (name.empty() || name.size() > 10) return false;
  if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return false;
  long long v = 0;
  std::from_chars(name.data(), name.data() + name.size(), v);
  if (v > 0x7FFFFFFF) return false;
  *value = static_cast<int>(v);
  return true;
}

// A value that cannot be read comes back empty, which callers treat like an empty one. The limit
// counts bytes.
std::string ReadText(CRegKeyEntry& key, const char* name, std::size_t limit) {
  std::string value;
  if (key.QueryString(name, value, nullptr) != platform::ERROR_SUCCESS) return {};
  if (value.size() > limit) value.resize(limit);
  return value;
}

bool IsCaptureSourceType(int type) {
  return type == kNodeVideoInput || type == kNodeScreenCapture || type == kNodeNetworkCamera;
}

// The children of a node in child order; with sourcesOnly only a source's sources list (and
// nothing of an item). Category 2 nodes are always CSwitchNode; the lookups run often (every
// viewer message), so the lists are told apart by category rather than by casts.
template <typename Visit>
void ForEachChild(const CSourceNode* node, bool sourcesOnly, Visit&& visit) {
  // Cutting the count down to the sources works because a source's child order puts its sources
  // before its items. The visitor returns false to end the walk.
  std::size_t count = node->ChildCount();
  switch (node->Category()) {
    case kCategoryMediaSource:
      break;
    case kCategorySource:
      if (sourcesOnly) count = static_cast<const CSwitchNode*>(node)->Sources().Size();
      break;
    case kCategoryItem:
      if (sourcesOnly) return;
      break;
    default:
      return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!visit(node->ChildAt(i))) return;
  }
}

// Searches depth first below the node, which is not tested itself. In AnyCaptureSource mode the
// type argument is ignored, and the walk skips recordings, schedules and other items.
CSourceNode* FindBelow(const CSourceNode* node, int type, int id, FindMode mode) {
  CSourceNode* found = nullptr;
  ForEachChild(node, mode == FindMode::AnyCaptureSource, [&](CSourceNode* child) {
    const bool match = mode == FindMode::AnyCaptureSource ? IsCaptureSourceType(child->Type()) && child->GetId() == id
                                                          : child->Type() == type && child->GetId() == id;
    if (match) {
      found = child;
      return false;
    }
    found = FindBelow(child, type, id, mode);
    // Going on while nothing is found makes the first match end the walk at every level above it.
    return found == nullptr;
  });
  return found;
}

}  // namespace

// A null pointer becomes an empty string, because a std::string must not be built from null.
std::string CConsoleModel::ProductKey() const {
  const char* product = GetProductKey();
  return product ? product : "";
}

// Resets each slot before the two fixed devices are entered. The slots above 9 are not marked
// free.
void CConsoleModel::FillDeviceTable() {
  // Video for Windows has no drivers on Linux: indices 0 to 8 stay empty and free.
  for (std::size_t i = 0; i < m_deviceTable.size(); ++i) {
    m_deviceTable[i].clear();
    m_deviceFree[i] = i < 10;
  }
  m_deviceTable[9] = ConsoleText::kScreenCaptureDevice;
  m_deviceFree[9] = false;
  m_deviceTable[12] = ConsoleText::kNetworkVideoDevice;
  m_deviceFree[12] = false;
}

// Turns the "CaptureDevice" text into a device number, or -1 when it names none. The two fixed
// names come first; other text needs digits followed directly by a dot, so "2. Camera" gives 2,
// while "2 Camera" and "2" give -1.
int CConsoleModel::DeviceNumberFromText(const std::string& text) {
  if (text.empty()) return -1;
  if (text == ConsoleText::kScreenCaptureDevice) return 9;
  if (text == ConsoleText::kNetworkVideoDevice) return 12;
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  // At most nine digits are let through, so the number fits an int.
  if (digits == 0 || digits >= text.size() || text[digits] != '.' || digits > 9) return -1;
  return NumberFrom(text, 0);
}

// Gives the node type and, through image, its picture. Devices 0 to 9 are decided by number alone;
// for others the kind is read from the text, and image may be null.
int CConsoleModel::InputTypeFromDevice(int device, const std::string& text, int* image) {
  auto result = [&](int type, int picture) {
    if (image) *image = picture;
    return type;
  };
  if (device >= 0 && device < 9) return result(kNodeVideoInput, 4);
  if (device == 9) return result(kNodeScreenCapture, 5);
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return result(kNodeGroup, 0);
  // Takes what lies between the first dot and a colon, without blanks at either end: "13. Name :
  // 2" becomes "Name". The second trim is needed for the blank before the colon.
  std::string kind = text.substr(dot + 1);
  while (!kind.empty() && (kind.front() == ' ' || kind.front() == '\t')) kind.erase(kind.begin());
  const std::size_t colon = kind.find(':');
  if (colon != std::string::npos && colon > 0) kind.resize(colon);
  while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\t')) kind.pop_back();
  if (kind == ConsoleText::kNetworkVideoDevice) return result(kNodeNetworkCamera, 12);
  if (kind == ConsoleText::kScreenCaptureDevice) return result(kNodeScreenCapture, 5);
  return result(kNodeVideoInput, 4);
}

bool CConsoleModel::HasTreeItem(ConsoleTree tree, const CSourceNode* node) const {
  const TreeMirror& mirror = m_trees[tree == ConsoleTree::Module ? 0 : 1];
  // Presence is decided by the entry, not by the parent stored in it, since top-level items are
  // stored with a null parent.
  return node && mirror.parent.count(node) != 0;
}

void CConsoleModel::AddTreeItem(ConsoleTree tree, const CSourceNode* node, const CSourceNode* parent, int image) {
  if (!node) return;
  TreeMirror& mirror = Mirror(tree);
  // A repeated add changes nothing and does not reach the view, so the first parent stays.
  if (!mirror.parent.emplace(node, parent).second) return;  // a node has one item per tree
  // Children keep the order in which they were added. Top-level items are listed under the null
  // key.
  mirror.children[parent].push_back(node);
  m_view->OnTreeItemAdded(tree, node, parent, image);
}

// Takes out one item and its list of children, but not the children's own parent entries. A node
// with items below it must therefore go through RemoveTreeItems.
void CConsoleModel::RemoveTreeItem(ConsoleTree tree, const CSourceNode* node) {
  TreeMirror& mirror = Mirror(tree);
  const auto found = mirror.parent.find(node);
  if (found == mirror.parent.end()) return;
  if (auto siblings = mirror.children.find(found->second); siblings != mirror.children.end()) {
    // Must come before the parent entry is erased, as found->second names the list to search.
    std::erase(siblings->second, node);
  }
  mirror.parent.erase(found);
  mirror.children.erase(node);
  m_view->OnTreeItemRemoved(tree, node);
}

void CConsoleModel::RemoveTreeItems(ConsoleTree tree, const CSourceNode* node) {
  // A copy: each removal changes the list.
  const std::vector<const CSourceNode*> below = TreeChildren(tree, node);
  // Children go before their parent, so the view is never told to remove an item that still has
  // others below it.
  for (const CSourceNode* child : below) RemoveTreeItems(tree, child);
  RemoveTreeItem(tree, node);
}

// Returns the live list in order of addition; a null node gives the top-level items. A caller that
// adds or removes items of the same tree while going through it must copy the list first.
const std::vector<const CSourceNode*>& CConsoleModel::TreeChildren(ConsoleTree tree, const CSourceNode* node) const {
  static const std::vector<const CSourceNode*> kNone;
  const TreeMirror& mirror = Mirror(tree);
  const auto found = mirror.children.find(node);
  return found == mirror.children.end() ? kNone : found->second;
}

// Searches below start, not start itself; a null start covers the whole tree. The result is null
// for a node that exists but has no item there.
const CSourceNode* CConsoleModel::FindTreeItem(ConsoleTree tree, const CSourceNode* node, const CSourceNode* start) const {
  if (!node) return nullptr;
  for (const CSourceNode* child : TreeChildren(tree, start)) {
    if (child == node) return child;
    if (const CSourceNode* found = FindTreeItem(tree, node, child)) return found;
  }
  return nullptr;
}

bool CConsoleModel::BuildTrees() {
  // The old names go first, so that inputs no longer in the registry leave nothing behind.
  ClearSourceNames();
  FillDeviceTable();
  CRegKeyEntry root;
  std::vector<std::string> names;
  // If the key cannot be opened, the list stays empty and the build goes on; the sound card does
  // not depend on it.
  if (root.Open(platform::HKEY_LOCAL_MACHINE, ProductKey().c_str(), platform::KEY_READ) == platform::ERROR_SUCCESS) {
    root.EnumSubkeys(names);
  }
  std::vector<int> numbers;
  for (const std::string& name : names) {
    // Only "MediaSource" and a whole decimal number: "MediaSource1x" is no media source (it
    // would build MediaSource1 a second time).
    int number = 0;
    // "mediasource" has 11 letters, so the number starts at position 11.
    if (StartsWithNoCase(name, "mediasource") && IsDecimalName(name.substr(11), &number)) numbers.push_back(number);
  }
  // In number order, so that of two media sources of one device the first is the one kept.
  std::sort(numbers.begin(), numbers.end());
  m_leftOutSources.clear();
  for (int number : numbers) BuildMediaSource(number);
  // From here on the order matters. Profiles, wireless nodes, recordings and schedules are
  // attached to nodes that FindNode can already reach, and a schedule's target may be of any type,
  // so schedules are built last.
  BuildSoundCard();
  BuildMotDetProfiles();
  BuildWirelessDevices();
  BuildRecordings();
  BuildSchedules();
  CollectCameras();
  // The inputs' display names, once each is in the tree (the "reg." value names its node).
  for (const CSourceNode* camera : m_cameras) {
    // The id splits back into its halves: 0x00020001 is device 2, input 1.
    const int id = camera->GetId();
    WriteSourceName(id >> 16, id & 0xFFFF, camera->m_name);
  }
  return true;
}

// Returns false when the registry entry adds nothing: the key does not open, the device text is
// empty or names no device, or the device is taken. In the last case the entry is recorded in
// m_leftOutSources with the number of the one that was kept.
bool CConsoleModel::BuildMediaSource(int number) {
  const std::string path = ProductKey() + "\\MediaSource" + std::to_string(number);
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), kReadWrite) != platform::ERROR_SUCCESS) return false;
  const std::string text = ReadText(key, "CaptureDevice", kMaxTitle);
  if (text.empty()) return false;
  const int device = DeviceNumberFromText(text);
  if (device == -1) return false;
  // One capture program serves one device: a second media source of the device is left out
  // (two programs would fight over its frames and its window).
  for (const auto& other : m_mediaSources) {
    if (other->Type() == kNodeMediaSource && other->m_captureDevice == device) {
      m_leftOutSources.push_back({number, other->m_mediaSourceNumber, device, text});
      return false;
    }
  }
  // Entered before the inputs are built, because BuildInput looks this entry up to count its
  // inputs.
  m_captureProcesses.push_back({device, 0, 0});
  auto owned = std::make_unique<CMediaSourceNode>(text.c_str(), kMediaSourceImage,
                                                  device < 0 ? kNodeMediaSourceNoDevice : kNodeMediaSource, number);
  // The plain pointer stays valid after the unique pointer moves into the vector, since the node
  // itself does not move.
  CMediaSourceNode* node = owned.get();
  node->SetDevice(device);
  // Number 3 gives 0x8003.
  node->m_key = number | 0x8000;
  // Inserts before the first entry that sorts after the new one, which keeps m_mediaSources
  // ordered while it grows.
  auto at = std::find_if(m_mediaSources.begin(), m_mediaSources.end(),
                         [&](const std::unique_ptr<CMediaSourceNode>& other) { return other->SortsAfter(*node); });
  m_mediaSources.insert(at, std::move(owned));
  AddTreeItem(ConsoleTree::Source, node, nullptr, kMediaSourceImage);

  std::vector<std::string> subkeys;
  key.EnumSubkeys(subkeys);
  // Switchers are added before direct inputs, whatever order the subkeys come in, and that fixes
  // their order among the children.
  for (const std::string& sub : subkeys) {
    if (!StartsWithNoCase(sub, "switch")) continue;
    const int n = NumberFrom(sub, 6);
    // The subkey is opened by a path rebuilt from its number, so "switch2" leads to "Switch2".
    CSourceNode* child = BuildSwitcher(path + "\\Switch" + std::to_string(n), n, node, device);
    // BuildSwitcher and BuildInput hand back a released pointer, so the result must be wrapped at
    // once to have an owner.
    if (child) node->AddChild(std::unique_ptr<CSourceNode>(child));
  }
  for (const std::string& sub : subkeys) {
    if (!StartsWithNoCase(sub, "source")) continue;
    const int n = NumberFrom(sub, 6);
    CSourceNode* child = BuildInput(path + "\\Source" + std::to_string(n), n, node, device, true);
    if (child) node->AddChild(std::unique_ptr<CSourceNode>(child));
  }
  return true;
}

// Builds a switcher and what lies below it, calling itself for switchers behind switchers. The
// caller takes over the node returned; null means the key could not be opened.
CSourceNode* CConsoleModel::BuildSwitcher(const std::string& path, int number, CSourceNode* parent, int device) {
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), kReadWrite) != platform::ERROR_SUCCESS) return nullptr;
  const std::string port = ReadText(key, "Port", kMaxTitle);
  // The model is two bytes, low byte first: 34 12 gives 0x1234. If the read fails or the size
  // differs, both bytes are reset and the model is 0xFFFF, as a failed read may have changed them.
  std::uint8_t model[2] = {0xFF, 0xFF};
  platform::DWORD type = 0;
  platform::DWORD size = sizeof model;
  if (key.QueryValue("Model", &type, model, &size) != platform::ERROR_SUCCESS || size != sizeof model) {
    model[0] = model[1] = 0xFF;
  }
  std::string title = ReadText(key, "Title", kMaxTitle);
  // A switcher without a title gets a name from its number, whereas BuildInput leaves an untitled
  // input out.
  if (title.empty()) title = "Switcher " + std::to_string(number);
  auto node = std::make_unique<CSwitchNode>(title.c_str(), kSwitchImage, kNodeSwitch, number, parent);
  node->m_port = port;
  node->m_model = model[0] | model[1] << 8;
  node->m_key = static_cast<int>((static_cast<unsigned>(device) & 0xFFFF) << 16 | (static_cast<unsigned>(number) & 0xFFFF));
  // The item is added before the children are built, since their items name this node as parent.
  AddTreeItem(ConsoleTree::Source, node.get(), parent, kSwitchImage);
  std::vector<std::string> subkeys;
  key.EnumSubkeys(subkeys);
  for (const std::string& sub : subkeys) {
    if (!StartsWithNoCase(sub, "switch")) continue;
    const int n = NumberFrom(sub, 6);
    CSourceNode* child = BuildSwitcher(path + "\\Switch" + std::to_string(n), n, node.get(), device);
    // AddSource rather than AddItem: lookups limited to sources would not reach a child in the
    // item list.
    if (child) node->AddSource(std::unique_ptr<CSourceNode>(child));
  }
  for (const std::string& sub : subkeys) {
    if (!StartsWithNoCase(sub, "source")) continue;
    const int n = NumberFrom(sub, 6);
    CSourceNode* child = BuildInput(path + "\\Source" + std::to_string(n), n, node.get(), device, false);
    if (child) node->AddSource(std::unique_ptr<CSourceNode>(child));
  }
  m_switcherPresent = true;
  return node.release();
}

// Builds one video input, or returns null when its key does not open or it has no title. With
// direct set the input hangs on the media source itself, otherwise on a switcher.
CSourceNode* CConsoleModel::BuildInput(const std::string& path, int k, CSourceNode* parent, int device, bool direct) {
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), kReadWrite) != platform::ERROR_SUCCESS) return nullptr;
  const std::string title = ReadText(key, "Title", kMaxTitle);
  if (title.empty()) return nullptr;
  const bool warning = key.GetDwordDefault("Warning Sound", 0) != 0;
  const int limit = static_cast<int>(key.GetDwordDefault("Max Connections", 5));
  // The device text is the media source's name, so an input behind switchers climbs to that
  // ancestor to find it.
  const CSourceNode* media = parent ? (parent->Category() == kCategoryMediaSource ? parent : parent->FindAncestor(kCategoryMediaSource))
                                    : nullptr;
  int image = 0;
  const int type = InputTypeFromDevice(device, media ? media->m_name : std::string(), &image);
  // Input numbers count from 1. Direct subkeys count from 0, so "Source0" becomes input 1; behind
  // a switcher "Source1" keeps its number.
  const int number = direct ? k + 1 : k;
  auto node = std::make_unique<CSwitchNode>(title.c_str(), image, type, number, parent);
  node->m_warningSound = warning ? 1 : 0;
  node->m_key = static_cast<int>((static_cast<unsigned>(device) & 0xFFFF) << 16 | (static_cast<unsigned>(number) & 0xFFFF));
  node->m_connectionLimit = limit;
  node->m_registryPath = path;
  AddTreeItem(ConsoleTree::Source, node.get(), parent, image);
  // Counts the input for the capture program of its device, in the entry BuildMediaSource made.
  if (CaptureProcessEntry* entry = FindCaptureProcess(device)) ++entry->inputCount;
  return node.release();
}

// Adds the sound card without reading the registry. It is appended rather than sorted in, so it
// follows the media sources built before it.
void CConsoleModel::BuildSoundCard() {
  auto card = std::make_unique<CMediaSourceNode>(ConsoleText::kSoundCard, kMediaSourceImage, kNodeSoundCard, kSoundCardDevice);
  card->SetDevice(kSoundCardDevice);
  CMediaSourceNode* node = card.get();
  m_mediaSources.push_back(std::move(card));
  AddTreeItem(ConsoleTree::Source, node, nullptr, kMediaSourceImage);
  auto audio = std::make_unique<CSwitchNode>(ConsoleText::kAudio, 8, kNodeAudioInput, 1, node);
  // AddChild takes ownership and returns the plain pointer, which the tree item needs.
  CSourceNode* input = node->AddChild(std::move(audio));
  AddTreeItem(ConsoleTree::Source, input, node, 8);
  m_captureProcesses.push_back({kSoundCardDevice, 0, 0});
}

// Decides by category what may hang where: a media source takes sources, a source takes sources
// and items, an item takes items. The child comes by reference, so after a refusal the caller
// still owns it.
bool CConsoleModel::AddChildByCategory(CSourceNode* parent, std::unique_ptr<CSourceNode>& child) {
  if (!parent || !child) return false;
  switch (parent->Category()) {
    case kCategoryMediaSource:
      if (child->Category() != kCategorySource) return false;
      static_cast<CMediaSourceNode*>(parent)->AddChild(std::move(child));
      return true;
    case kCategorySource: {
      if (child->Category() == kCategoryMediaSource) return false;
      auto* source = static_cast<CSwitchNode*>(parent);
      // Sources and items go into separate lists, which lets a search skip the items.
      if (child->Category() == kCategorySource) {
        source->AddSource(std::move(child));
      } else {
        source->AddItem(std::move(child));
      }
      return true;
    }
    case kCategoryItem:
      if (child->Category() != kCategoryItem) return false;
      static_cast<CInputNode*>(parent)->AddChild(std::move(child));
      return true;
    default:
      return false;
  }
}

// Attaches the stored profiles to their capture sources and returns how many were attached. The
// subkey name is the profile's id.
int CConsoleModel::BuildMotDetProfiles() {
  const std::string base = ProductKey() + "\\MotDet";
  CRegKeyEntry list;
  if (list.Open(platform::HKEY_LOCAL_MACHINE, base.c_str(), kReadWrite) != platform::ERROR_SUCCESS) return 0;
  std::vector<std::string> names;
  list.EnumSubkeys(names);
  int added = 0;
  for (const std::string& name : names) {
    int id = 0;
    // Names that are not whole numbers and the id 0 are passed over.
    if (!IsDecimalName(name, &id) || id == 0) continue;
    CRegKeyEntry key;
    if (key.Open(platform::HKEY_LOCAL_MACHINE, (base + "\\" + name).c_str(), kReadWrite) != platform::ERROR_SUCCESS) continue;
    // "Source" must be exactly four bytes, the size of a DWORD, and "Description" must hold
    // something; otherwise the subkey is passed over.
    if (key.QueryValueSize("Source") != 4 || key.QueryValueSize("Description") == 0) continue;
    const int sourceId = static_cast<int>(key.GetDwordDefault("Source", 0));
    CSourceNode* source = FindNode(0, sourceId, FindMode::AnyCaptureSource);
    // A profile whose source is not in the tree is not built; its registry key stays as it is.
    if (!source) continue;
    auto profile = std::make_unique<CMotDetProfileItem>("", kMotDetProfileImage, kNodeMotionProfile, id, source);
    profile->LoadFromKey(key);
    if (AttachItem(source, std::move(profile), kMotDetProfileImage)) ++added;
  }
  return added;
}

CSourceNode* CConsoleModel::AttachItem(CSourceNode* parent, std::unique_ptr<CSourceNode> item, int image) {
  // Taken before the move, after which item is empty.
  CSourceNode* raw = item.get();
  std::unique_ptr<CSourceNode> child = std::move(item);
  // A null parent is refused here too, so callers can pass the result of FindNode unchecked. A
  // refused item is destroyed on return.
  if (!AddChildByCategory(parent, child)) return nullptr;
  // An item below a parent that is not shown gets no tree item, as it would name a parent the tree
  // does not have.
  if (HasTreeItem(ConsoleTree::Source, parent)) AddTreeItem(ConsoleTree::Source, raw, parent, image);
  return raw;
}

// Collects the ids from the value names that are whole numbers; the data is not read. With create
// set, a missing key is made, otherwise it yields an empty list.
std::vector<int> CConsoleModel::RecordIds(const std::string& relative, bool create) const {
  CRegKeyEntry key;
  const std::string path = ProductKey() + "\\" + relative;
  const platform::LONG status = create ? key.Create(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, kReadWrite)
                                       : key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), kReadWrite);
  std::vector<int> ids;
  if (status != platform::ERROR_SUCCESS) return ids;
  std::vector<std::string> names;
  key.EnumValues(names);
  for (const std::string& name : names) {
    int id = 0;
    if (IsDecimalName(name, &id)) ids.push_back(id);
  }
  return ids;
}

int CConsoleModel::BuildWirelessDevices() {
  int added = 0;
  for (auto& node : CWirelessNode::LoadStoredNodes()) {
    CSourceNode* target = FindNode(node->m_sourceType, static_cast<int>(node->m_sourceId), FindMode::Exact);
    // Converted to the base pointer that AddChildByCategory takes. A node without a target stays
    // in child and is destroyed at the end of the round. No tree item is added for these nodes.
    std::unique_ptr<CSourceNode> child = std::move(node);
    if (AddChildByCategory(target, child)) ++added;
  }
  return added;
}

int CConsoleModel::BuildRecordings() {
  int added = 0;
  for (int id : RecordIds("Manager\\Recording", true)) {
    auto item = std::make_unique<CRecordingItem>("", kFtpRecordingImage, kNodeFtpRecording, id, nullptr);
    if (!item->LoadFromRegistry()) continue;
    // The stored video index counts from 0 and input numbers from 1, hence the + 1: device 2,
    // video 0 looks for 0x00020001.
    CSourceNode* source = FindNode(0, (item->m_place.device << 16) | ((item->m_place.video + 1) & 0xFFFF), FindMode::AnyCaptureSource);
    // Read before the call, because the order in which arguments are evaluated is not fixed and
    // item may already be empty.
    const int image = item->m_image;
    if (AttachItem(source, std::move(item), image)) ++added;
  }
  return added;
}

int CConsoleModel::BuildSchedules() {
  int added = 0;
  for (int id : RecordIds("Manager\\Schedules", false)) {
    auto item = std::make_unique<CScheduleItem>(ConsoleText::kSchedule, kScheduleImage, kNodeSchedule, id, nullptr);
    if (!item->LoadFromRegistry()) continue;
    // Exact mode compares the type as well, since ids of different node types may coincide.
    CSourceNode* target = FindNode(item->m_record.targetType, item->m_record.targetId, FindMode::Exact);
    const int image = NodeImageIndex(kNodeSchedule, item->m_state);
    if (CSourceNode* attached = AttachItem(target, std::move(item), image)) {
      // A plain pointer; the schedule belongs to its target, so this list must be cleared before
      // the nodes are freed.
      m_schedules.push_back(attached);
      ++added;
    }
  }
  return added;
}

// Lists the capture sources depth first, in tree order. The list holds plain pointers and has to
// be collected again when inputs come or go.
void CConsoleModel::CollectCameras() {
  m_cameras.clear();
  std::function<void(CSourceNode*)> collect = [&](CSourceNode* node) {
    if (IsCaptureSourceType(node->Type())) m_cameras.push_back(node);
    ForEachChild(node, true, [&](CSourceNode* child) {
      collect(child);
      return true;
    });
  };
  for (const auto& media : m_mediaSources) collect(media.get());
  // Starts each camera with an empty size at the same position as in m_cameras. Sizes gathered
  // earlier are lost.
  m_cameraSizes.assign(m_cameras.size(), CameraFrameSize{});
}

// Searches each media source and then what lies below it before going on to the next; the first
// match wins. Media sources are compared by m_mediaSourceNumber, deeper nodes by GetId.
CSourceNode* CConsoleModel::FindNode(int type, int id, FindMode mode) const {
  for (const auto& media : m_mediaSources) {
    const bool match = mode == FindMode::Exact ? media->Type() == type && media->m_mediaSourceNumber == id
                                               : IsCaptureSourceType(media->Type()) && media->m_mediaSourceNumber == id;
    if (match) return media.get();
    if (CSourceNode* found = FindBelow(media.get(), type, id, mode)) return found;
  }
  return nullptr;
}

// Returns the id of the first recording with this recorder window, looking at the node itself and
// then below it, or -1 when there is none.
int CConsoleModel::FindRecordingByWindow(const CSourceNode* node, platform::HWND window) {
  if (!node) return -1;
  if (const auto* recording = dynamic_cast<const CRecordingItem*>(node)) {
    if (recording->m_recorderWindow == window) return recording->GetId();
  }
  int found = -1;
  // Recordings hang as items, so this walk must include the items.
  ForEachChild(node, false, [&](CSourceNode* child) {
    found = FindRecordingByWindow(child, window);
    return found == -1;
  });
  return found;
}

// Adds to out without clearing it, so several calls can build one list. The node itself counts,
// and parents come before their children.
void CConsoleModel::CollectNodesOfType(CSourceNode* node, int type, std::vector<CSourceNode*>& out) {
  if (!node) return;
  if (node->Type() == type) out.push_back(node);
  if (node->Category() == kCategoryNone) return;
  ForEachChild(node, false, [&](CSourceNode* child) {
    CollectNodesOfType(child, type, out);
    return true;
  });
}

std::vector<CSourceNode*> CConsoleModel::CollectChooserCandidates(CSourceNode* selected, int kind, int variant) const {
  std::vector<CSourceNode*> out;
  if (kind == kNodeScreenCapture || kind == kNodeVideoInput || kind == kNodeAudioInput) {
    // With a media source or switcher selected, the choice for video is narrowed to what lies
    // below it.
    if (selected && (selected->Type() == kNodeMediaSource || selected->Type() == kNodeSwitch) && kind == kNodeVideoInput) {
      CollectNodesOfType(selected, kNodeVideoInput, out);
      // Network cameras are video sources too (the whole-tree pass collects them as well).
      CollectNodesOfType(selected, kNodeNetworkCamera, out);
      // Variant 1 leaves the screen capture out; variant 2 also brings in the audio inputs.
      if (variant != 1) CollectNodesOfType(selected, kNodeScreenCapture, out);
      if (variant == 2) CollectNodesOfType(selected, kNodeAudioInput, out);
      return out;
    }
    // One pass per type over the whole tree, so the result is grouped by type, not by place. For
    // video, variant 1 makes two passes, variant 2 four and other variants three.
    std::vector<int> passes{kind};
    if (kind == kNodeVideoInput) passes.push_back(kNodeNetworkCamera);
    if (kind == kNodeVideoInput && variant != 1) passes.push_back(kNodeScreenCapture);
    if (variant == 2) passes.push_back(kNodeAudioInput);
    for (int type : passes) {
      for (const auto& media : m_mediaSources) CollectNodesOfType(media.get(), type, out);
    }
    return out;
  }
  // Other kinds are looked for at and below the selected node, so with nothing selected the list
  // is empty. Asking for FTP recordings brings the local ones as well, after them.
  CollectNodesOfType(selected, kind, out);
  if (kind == kNodeFtpRecording) CollectNodesOfType(selected, kNodeLocalRecording, out);
  return out;
}
