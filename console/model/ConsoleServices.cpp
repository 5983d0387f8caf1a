// The console model's services around the trees: the module tree, the display names under
// "SourceNames", the generated pages of the web root and the deletion of the nodes at shut-down.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "common/CaptureWindowMessages.h"
#include "common/InstallPaths.h"
#include "common/RegKeyEntry.h"
#include "console/model/ConsoleModel.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"
#include "platform/registry/Registry.h"
#include "publishing/WebPageSettings.h"

namespace {

// Carries the console model's state outward: into the view's module tree, the registry's display
// names and the generated pages. The module tree is derived from the source tree, so
// BuildModuleTree needs that one filled first; it hangs the same nodes under a fresh set of group
// nodes, the tail of m_groups. Display names and the dynamic index work from m_cameras, where a
// camera's id packs the device into the high 16 bits and the input number into the low 16.
// DeleteNodes empties the trees and tells the view before it frees the nodes, because the trees
// hold plain pointers to them.
constexpr platform::REGSAM kReadWrite = platform::KEY_READ | platform::KEY_WRITE;
constexpr char kSourceNamesKey[] = "SourceNames";
// The size a display name carries while its capture program has not told one.
constexpr int kUnknownWidth = 320;
constexpr int kUnknownHeight = 240;
// Values read for the host properties are read into 260 bytes.
constexpr std::size_t kPropertyValueMax = 259;

// One row of the group table. A row's position is the number ModuleGroupOfType returns, so a
// change of order here needs the same change there.
struct ModuleGroup {
  const char* text;
  int image;
};
// The groups of the module tree, in their order.
constexpr ModuleGroup kModuleGroups[] = {
    {"Video", 4},             // 2029: types 3, 6, 13
    {"Audio", 8},             // 2131: type 7
    {"Motion Detection", 6},  // 2030: type 8
    {"Scheduler", 7},         // 2031: type 9
    {"Recorder", 11},         // 2132: types 10, 11
};
// Also the distance from the end of m_groups at which the current set of groups starts.
constexpr int kModuleGroupCount = static_cast<int>(std::size(kModuleGroups));

// The two numbers a "SourceNames" value name begins with ("reg." names after that prefix).
bool SourceNameNumbers(const std::string& name, int* device, int* input) {
  const char* text = name.c_str();
  if (name.rfind("reg.", 0) == 0) text += 4;
  int used = 0;
  return std::sscanf(text, "%d.%d%n", device, input, &used) == 2 && (text[used] == '\0' || text[used] == '.');
}

// A property value for the applet's locale file: every UTF-16 unit below 32 or above 126 as
// "\u%04x", a backslash doubled. False when the text is not valid UTF-8.
bool EscapeProperty(const std::string& text, std::string* out) {
  out->clear();
  auto unit = [&](unsigned int u) {
    char escaped[8];
    if (u < 32 || u > 126) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      *out += escaped;
    } else if (u == '\\') {
      *out += "\\\\";
    } else {
      *out += static_cast<char>(u);
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    unsigned int code = 0;
    std::size_t length = 0;
    if (lead < 0x80) {
      code = lead, length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F, length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F, length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07, length = 4;
    } else {
      return false;
    }
    // Checked before the following bytes are read, so a sequence cut off at the end of the text
    // fails instead of reading past it.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // The least code each length may carry, indexed by length. It refuses overlong forms: C0 80
    // decodes to 0, which is below the 0x80 that two bytes must reach.
    static constexpr unsigned int kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    // Codes above 0xFFFF need two UTF-16 units. For 0x1F600 the remainder is 0xF600, which gives
    // 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
    i += length;
  }
  return true;
}

// Opens the product key anew for each value and closes it with the local object. A key that cannot
// be opened yields the fallback too, so callers need no error path.
std::string RootText(const std::string& productKey, const char* name, const char* fallback) {
  CRegKeyEntry root;
  if (root.Open(platform::HKEY_LOCAL_MACHINE, productKey.c_str(), platform::KEY_READ) != platform::ERROR_SUCCESS) {
    return fallback;
  }
  return root.GetStringDefault(name, fallback);
}

}  // namespace

// ---- Module tree ------------------------------------------------------------------------------

int CConsoleModel::ModuleGroupOfType(int type) {
  // The results index kModuleGroups. Types without a group, such as media sources and switchers,
  // give -1, and AddToModuleTree then skips the node but still visits its children.
  switch (type) {
    case kNodeScreenCapture:
    case kNodeVideoInput:
    case kNodeNetworkCamera: return 0;
    case kNodeAudioInput: return 1;
    case kNodeMotionProfile: return 2;
    case kNodeSchedule: return 3;
    case kNodeFtpRecording:
    case kNodeLocalRecording: return 4;
    default: return -1;
  }
}

std::vector<const CSourceNode*> CConsoleModel::ModuleGroups() const {
  std::vector<const CSourceNode*> groups;
  // Before the first BuildModuleTree there is no full set of groups, and the unsigned subtraction
  // below would wrap around.
  if (m_groups.size() < kModuleGroupCount) return groups;
  for (std::size_t i = m_groups.size() - kModuleGroupCount; i < m_groups.size(); ++i) groups.push_back(m_groups[i].get());
  return groups;
}

void CConsoleModel::BuildModuleTree() {
  // Copied, because TreeChildren returns the live list and each removal takes an entry out of it.
  const std::vector<const CSourceNode*> roots = TreeChildren(ConsoleTree::Module, nullptr);
  for (const CSourceNode* root : roots) RemoveTreeItems(ConsoleTree::Module, root);
  // Earlier groups stay alive: a selection or an open menu may still point at one.
  for (const ModuleGroup& group : kModuleGroups) {
    m_groups.push_back(std::make_unique<CGroupNode>(group.text, group.image, kNodeGroup));
    AddTreeItem(ConsoleTree::Module, m_groups.back().get(), nullptr, group.image);
  }
  const std::vector<const CSourceNode*> sources = TreeChildren(ConsoleTree::Source, nullptr);
  for (const CSourceNode* root : sources) AddToModuleTree(root);
  m_view->RefreshCategoryCaptions();
}

void CConsoleModel::AddToModuleTree(const CSourceNode* node) {
  if (!node || m_groups.size() < kModuleGroupCount) return;
  const int group = ModuleGroupOfType(node->Type());
  if (group >= 0) {
    // Counts from the end, so the node lands in the newest set: after two builds m_groups holds 10
    // entries, and group 3 is at 10 - 5 + 3 = 8.
    const CSourceNode* groupNode = m_groups[m_groups.size() - kModuleGroupCount + static_cast<std::size_t>(group)].get();
    AddTreeItem(ConsoleTree::Module, node, groupNode, NodeImageIndex(node->Type(), node->m_state));
  }
  // Media sources and switchers have no entry of their own; what lies below them does.
  for (const CSourceNode* child : TreeChildren(ConsoleTree::Source, node)) AddToModuleTree(child);
}

// The order matters: the items go while their nodes still exist, the view then forgets each node,
// and the owners are cleared last. m_schedules and m_cameras hold plain pointers into the media
// sources, so they are emptied before m_mediaSources.
void CConsoleModel::DeleteNodes() {
  for (ConsoleTree tree : {ConsoleTree::Module, ConsoleTree::Source}) {
    const std::vector<const CSourceNode*> roots = TreeChildren(tree, nullptr);
    for (const CSourceNode* root : roots) RemoveTreeItems(tree, root);
  }
  // Follows the owned children rather than the tree items, so that nodes without an item, such as
  // the wireless ones, are reported as well.
  std::function<void(const CSourceNode*)> forget = [&](const CSourceNode* node) {
    for (std::size_t i = 0; i < node->ChildCount(); ++i) forget(node->ChildAt(i));
    m_view->ForgetNode(node);
  };
  for (const auto& media : m_mediaSources) forget(media.get());
  for (const auto& group : m_groups) m_view->ForgetNode(group.get());
  m_schedules.clear();
  m_cameras.clear();
  m_cameraSizes.clear();
  m_mediaSources.clear();
  m_groups.clear();
  for (TreeMirror& mirror : m_trees) mirror = TreeMirror{};
}

// ---- Display names ------------------------------------------------------------------------------

void CConsoleModel::ClearSourceNames() {
  CRegKeyEntry root;
  if (root.Open(platform::HKEY_LOCAL_MACHINE, ProductKey().c_str(), kReadWrite) == platform::ERROR_SUCCESS) {
    root.DeleteSubkeyTree(kSourceNamesKey);
  }
}

// Replaces the values of one input under "SourceNames". The value name carries device, index and
// frame size, the data the display name; input counts from 1, the index in the value name from 0.
// An empty name returns before the key is touched, so the earlier values stay.
bool CConsoleModel::WriteSourceName(int device, int input, const std::string& name) {
  if (name.empty()) return false;
  CRegKeyEntry key;
  const std::string path = ProductKey() + "\\" + kSourceNamesKey;
  if (key.Create(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, kReadWrite) != platform::ERROR_SUCCESS) return true;
  const int index = input - 1;
  std::vector<std::string> names;
  key.EnumValues(names);
  // The frame size is part of the value name, so a new size would otherwise leave a second entry
  // for the same input. The names were gathered beforehand, so deleting does not disturb the
  // enumeration; the "reg." value matches too.
  for (const std::string& value : names) {
    int d = 0, i = 0;
    if (SourceNameNumbers(value, &d, &i) && d == device && i == index) key.DeleteValue(value.c_str());
  }
  int width = kUnknownWidth, height = kUnknownHeight;
  const platform::HWND capture = device >= 0 ? GetCaptureWindow(device) : 0;
  platform::DWORD_PTR size = 0;
  // The capture program counts its inputs from 0 in the frame-size query.
  if (capture && platform::SendMessageTimeout(capture, WM_CAPTURE_FRAME_SIZE, 0, static_cast<platform::LPARAM>(index),
                                              platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, kFrameSizeTimeoutMs,
                                              &size) &&
      size != 0) {
    // The reply packs the width into the low 16 bits and the height into the high 16: 0x00F00140
    // is 320 by 240. With no window, no answer in time or a reply of 0, the unknown size stays.
    width = static_cast<int>(size & 0xFFFF);
    height = static_cast<int>((size >> 16) & 0xFFFF);
  }
  char valueName[64];
  std::snprintf(valueName, sizeof valueName, "%d.%d.%d.%d", device, index, width, height);
  key.SetString(valueName, name.c_str());
  // The masks keep a negative device from running into other bits. Device 2, input 1 gives
  // 0x00020001.
  const int id = static_cast<int>((static_cast<unsigned>(device) & 0xFFFF) << 16 | (static_cast<unsigned>(input) & 0xFFFF));
  // The "reg." value leads from the input to its node's registry path. It is left out while the
  // node is not yet attached to the model, which is why BuildTrees writes the names last.
  if (const CSourceNode* node = FindNode(0, id, FindMode::AnyCaptureSource)) {
    std::snprintf(valueName, sizeof valueName, "reg.%d.%d", device, index);
    key.SetString(valueName, node->GetRegistryPath().c_str());
  }
  return true;
}

void CConsoleModel::WriteSourceNames(int device) {
  // By position and id: the frame-size query only waits, it handles no posted message.
  for (std::size_t i = 0; i < m_cameras.size(); ++i) {
    const int id = m_cameras[i]->GetId();
    if ((id >> 16) == device) WriteSourceName(device, id & 0xFFFF, m_cameras[i]->m_name);
  }
}

// ---- Pages -----------------------------------------------------------------------------------------

void CConsoleModel::UseHostNameAsPageTag(const std::string& hostName) {
  // An empty name keeps the tag set earlier. Otherwise "cam-1" becomes "cam_1".
  if (hostName.empty()) return;
  m_pageTag = hostName;
  for (char& c : m_pageTag) {
    if (c == '-') c = '_';
  }
}

// Gathers what the dynamic index and the audio page have in common, so both are written from the
// same settings and page tag.
WebPageSite CConsoleModel::PageSite() const {
  WebPageSite site;
  site.installFolder = InstallDir();
  site.settings.useDynIndex = m_settings.useDynIndex;
  site.settings.indexName = m_settings.dynIndexName;
  site.settings.useJsIndex = m_settings.useJsIndex;
  site.settings.audioRate = m_settings.audioRate;
  site.settings.motionLogs = m_settings.dynIndexMdLogs;
  site.settings.mirror = m_settings.dynIndexMirror;
  site.settings.clips = m_settings.dynIndexClips;
  site.settings.privacy = m_settings.hideAdminInfo;
  site.versionText = ProgramVersionText();
  site.runTag = m_pageTag;
  return site;
}

DynamicIndexResult CConsoleModel::WriteDynamicIndex() {
  DynamicIndexInput input;
  input.site = PageSite();
  input.cameras.assign(m_cameras.begin(), m_cameras.end());
  // The sizes go over in the order of m_cameraSizes, which CollectCameras keeps parallel to
  // m_cameras; a camera and its size share a position.
  for (const CameraFrameSize& size : m_cameraSizes) input.frameSizes.push_back({size.width, size.height});
  // BuildSoundCard creates the audio input with number 1, hence the low half of this id.
  if (const CSourceNode* audio = FindNode(kNodeAudioInput, kSoundCardDevice << 16 | 1)) input.audioWebcast = audio->IsWebcast();
  // The leading :: picks the free function; inside the class the plain name would find this
  // method.
  return ::WriteDynamicIndex(input, [this](const std::string& text) {
    m_view->MessageBox(text, "Tamrel", platform::MB_OK | platform::MB_ICONINFORMATION);
  });
}

bool CConsoleModel::WriteAudioOnlyPage() { return ::WriteAudioOnlyPage(PageSite()); }

// Builds the whole text in memory first, then writes it. tzset has to run before ::timezone is
// read, as it sets that variable; a bias of 480 minutes comes out as 28800.
bool CConsoleModel::WriteHostProperties() {
  namespace fs = std::filesystem;
  const fs::path file = InstallPaths::Join(InstallDir(), "webcast\\locales\\host.properties");
  ::tzset();
  std::string text;
  char line[128];
  // The machine's standard offset west of UTC in seconds (the time-zone bias in minutes x 60).
  std::snprintf(line, sizeof line, "Host.tzoffset = %ld\n", static_cast<long>(::timezone));
  text += line;
  const std::string key = ProductKey();
  text += "Host.version = " + RootText(key, "Version", "Unknown") + "\n";
  text += std::string("Host.buildstamp = ") + __DATE__ + ", " + __TIME__ + "\n";
  // Any value other than "0", a missing one included, puts the administrator's lines in.
  if (RootText(key, "ShowAdminInfo", "1") != "0") {
    for (const auto& [property, value] : {std::pair{"Admin.name = ", "AdminName"}, std::pair{"Admin.email = ", "AdminEmail"}}) {
      std::string read = RootText(key, value, "");
      if (read.size() > kPropertyValueMax) read.resize(kPropertyValueMax);
      std::string escaped;
      // Text that is not valid UTF-8 loses its own line and leaves the rest of the properties in
      // place.
      if (EscapeProperty(read, &escaped)) text += property + escaped + "\n";
    }
  }
  // Written beside the old file and renamed over it: the applet never reads half a file.
  const fs::path fresh = file.string() + ".new";
  // The error is not tested here: without the folder, opening the stream below fails and ends the
  // method.
  std::error_code made;
  fs::create_directories(file.parent_path(), made);
  {
    // The stream lives in its own block, so it is closed before the rename.
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out.flush()) {
      out.close();
      std::error_code ignored;
      fs::remove(fresh, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::rename(fresh, file, error);
  if (!error) return true;
  // A failed rename leaves the old properties in place and takes the ".new" copy away.
  fs::remove(fresh, error);
  return false;
}

// The three results are ignored, so one page that cannot be written does not keep the others from
// being tried.
void CConsoleModel::WritePages() {
  WriteDynamicIndex();
  WriteAudioOnlyPage();
  WriteHostProperties();
}
