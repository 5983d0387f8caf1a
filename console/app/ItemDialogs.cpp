/*
 * Composes the Properties text of a source tree node and runs the main window's small modal
 * dialogs. The text has two parts: TypeLines picks its lines by node type, from the node itself,
 * the model or the settings, and ItemStatusLine adds a line for the node's state. CItemStatusDlg
 * keeps the first part and recomputes the second on a timer, until the dialog closes or NodeGone
 * detaches it from its node. The two notices share one base class, and the ModelLink methods turn
 * their result into plain answers, taken from the environment instead when it supplies one.
 */
#include "console/app/ItemDialogs.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextDocument>

#include "capture/netcam/ProfileFile.h"
#include "console/app/ItemCaptions.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/StartupGate.h"
#include "console/model/ConsoleModel.h"
#include "console/recording/RecordingRecord.h"
#include "console/schedule/ScheduleRules.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/NetCamSourceValues.h"
#include "platform/inet/InetUrl.h"
#include "platform/sound/MixerList.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"
#include "publishing/WirelessNode.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/MotDetProfileItem.h"
#include "sourcetree/RecordingItem.h"
#include "sourcetree/ScheduleItem.h"
#include "sourcetree/SwitchNode.h"

namespace {

constexpr int kProductNameId = 1073;
constexpr int kVersionId = 1074;
constexpr int kBuildId = 1076;
constexpr int kStatusIconId = 1005;
constexpr int kStatusNameId = 1007;
constexpr int kStatusTextId = 1010;
constexpr int kDontShowAgainId = 1067;

std::string Number(int value) { return std::to_string(value); }

// A negative index means that no device is known and selects a fixed text without a number.
std::string DeviceIndexLine(int device) {
  return device < 0 ? platform::LoadString(2004) : ResourceText(2003, {Number(device)});
}

// Climbs the parent links to the root of the node's branch; a node without a parent is its own
// topmost node.
const CSourceNode* Topmost(const CSourceNode& node) {
  const CSourceNode* top = &node;
  while (top->Parent()) top = top->Parent();
  return top;
}

// A media source node carries its device number itself; for other nodes the model's lookup
// decides.
int DeviceOf(const CSourceNode* node) {
  const auto* media = dynamic_cast<const CMediaSourceNode*>(node);
  return media ? media->m_captureDevice : CConsoleModel::GetNodeSource(node, nullptr, nullptr);
}

// "host[:port]" and the camera type from the camera's record and the catalogue of the install
// folder ("programs/netcams.ini": the sections "Camera Types" names, by "Type" and "SubType";
// the last match with a "Name" wins).
std::string NetworkCameraLines(const CSourceNode& node, const CConsoleModel& model, CRegKeyTree& settings) {
  // The camera as the capture program reads it: "Host" and "Port" values first, then the record.
  const std::string path = node.GetRegistryPath();
  CRegKeyEntry* entry = settings.GetSubkey(path.c_str(), false);
  // Both values start as the "unknown" text and keep it when there is no record, no host or no
  // catalogue match, so the two lines appear in every case.
  std::string host = platform::LoadString(2302);
  std::string type = platform::LoadString(2302);
  if (entry != nullptr && entry->Handle() != nullptr) {
    const NetCamSourcePrivate camera = ReadNetCamSource(entry->Handle());
    if (!camera.host.empty()) {
      // An IPv6 address in brackets, as in the capture program's URL, so that the port stands apart.
      host = platform::UrlHost(camera.host);
      // The port is shown when it is neither unset (0) nor the HTTP default: host "cam" with port
      // 8080 gives "cam:8080", with port 80 just "cam".
      if (camera.port != 80 && camera.port != 0) host += ":" + std::to_string(camera.port);
    }
    ProfileFile catalogue;
    if (catalogue.Load(model.InstallDir() + "/programs/netcams.ini")) {
      for (const std::string& key : catalogue.KeyNames("Camera Types")) {
        // Each key's value under "Camera Types" is itself the name of the section that describes
        // one type.
        const std::string section = catalogue.GetString("Camera Types", key, "");
        const std::string name = catalogue.GetString(section, "Name", "");
        if (name.empty()) continue;
        // A number missing from the section reads as -1, so an incomplete section does not match a
        // camera with ordinary type numbers.
        if (catalogue.GetInt(section, "Type", -1) == static_cast<int>(camera.cameraType) &&
            catalogue.GetInt(section, "SubType", -1) == static_cast<int>(camera.cameraSubtype)) {
          type = name;
        }
      }
    }
  }
  return ResourceText(2444, {host}) + ResourceText(2445, {type});
}

// Each case returns complete lines for one group of node types. A type not listed, or a node whose
// class does not fit its type, gives an empty string, and the Properties then consist of the
// status line alone.
std::string TypeLines(const CSourceNode& node, const CConsoleModel& model, CRegKeyTree& settings) {
  switch (node.Type()) {
    case kNodeMediaSource: {
      const int device = DeviceOf(&node);
      // The node's name is passed as the capture device text; DeviceNameOf parses it for devices
      // 10 and up and ignores it for the others.
      return DeviceIndexLine(device) + ResourceText(2007, {DeviceNameOf(device, node.m_name, model)});
    }
    case kNodeMediaSourceNoDevice: case kNodeSwitch: {
      // A node of these types need not be a CSwitchNode; if it is not, model -1 and an empty port
      // select the same texts as a switcher with nothing set.
      const auto* switcher = dynamic_cast<const CSwitchNode*>(&node);
      const int switcherModel = switcher ? switcher->m_model : -1;
      const std::string port = switcher ? switcher->m_port : std::string();
      return (switcherModel == -1 ? platform::LoadString(2011) : ResourceText(2010, {Number(switcherModel)})) +
             (port.empty() ? platform::LoadString(2013) : ResourceText(2012, {port}));
    }
    case kNodeScreenCapture: case kNodeVideoInput: case kNodeNetworkCamera: {
      // The device belongs to the root of the branch, the input to this node. The low 16 bits of
      // the id count inputs from one and the text counts from zero: id 0x00020003 gives 3 - 1 = 2.
      std::string text = DeviceIndexLine(DeviceOf(Topmost(node))) + ResourceText(2297, {Number((node.GetId() & 0xFFFF) - 1)});
      if (node.Type() == kNodeNetworkCamera) text += NetworkCameraLines(node, model, settings);
      return text;
    }
    case kNodeSoundCard: case kNodeAudioInput: {
      const std::vector<std::string> mixers = platform::EnumerateMixers();
      // Text that is not a number becomes 0, the first mixer. A negative id turns into a very
      // large unsigned one, so the single comparison below rejects it along with ids past the end
      // of the list.
      const platform::DWORD id = static_cast<platform::DWORD>(
          std::atoi(settings.GetStringDefault("Audio", "Device ID", "0").c_str()));
      return id < mixers.size() ? ResourceText(2009, {mixers[id]}) : platform::LoadString(2008);
    }
    case kNodeMotionProfile: {
      const auto* profile = dynamic_cast<const CMotDetProfileItem*>(&node);
      if (!profile) return {};
      // Negative delay and sensitivity mean "not set" and select a fixed text in place of the
      // number.
      std::string text = profile->m_delay < 0 ? platform::LoadString(2017) : ResourceText(2016, {Number(profile->m_delay)});
      text += profile->m_sensitivity < 0 ? platform::LoadString(2019) : ResourceText(2018, {Number(profile->m_sensitivity)});
      // The three responses use consecutive strings, 2020 to 2022, so the order of m_responses
      // must match the order of the table.
      for (int i = 0; i < 3; ++i) text += ResourceText(2020 + static_cast<unsigned>(i), {profile->m_responses[static_cast<std::size_t>(i)]});
      return text;
    }
    case kNodeSchedule: {
      const auto* schedule = dynamic_cast<const CScheduleItem*>(&node);
      if (!schedule) return {};
      return ResourceText(2014, {schedule::DescribeDays(schedule->m_record)}) + ResourceText(2015, {schedule::DescribeTimes(schedule->m_record)});
    }
    case kNodeFtpRecording: case kNodeLocalRecording: {
      // The record is looked up under the node's id in decimal. A missing one reads as empty text,
      // and a line that does not parse adds no type lines at all.
      const std::string line =
          settings.GetStringDefault("Manager\\Recording", std::to_string(node.GetId()).c_str(), "");
      const std::optional<RecordingRecord> record = ParseRecordingRecord(line);
      if (!record) return {};
      return ResourceText(record->local ? 2122 : 2123, {record->host}) + ResourceText(2141, {record->fileName}) +
             ResourceText(2124, {Number(record->compression)}) + ResourceText(2125, {Number(record->count)}) +
             ResourceText(2126, {Number(record->interval)});
    }
    case kNodeWireless: {
      const auto* pages = dynamic_cast<const CWirelessNode*>(&node);
      if (!pages) return {};
      std::string text = ResourceText(2081, {Number(pages->m_width), Number(pages->m_height)});
      switch (pages->m_kind) {
        case 0: text += platform::LoadString(pages->m_grayscale ? 2083 : 2082); break;
        // Kinds 1 to 4 map to strings 2084 to 2087, for instance kind 3 to 2083 + 3 = 2086. String
        // 2083 itself is the grayscale text of kind 0, and other kinds add no line.
        case 1: case 2: case 3: case 4: text += platform::LoadString(2083 + static_cast<unsigned>(pages->m_kind)); break;
        default: break;
      }
      return text;
    }
    default:
      return {};
  }
}

// Nodes that hold no viewer count report 0, and a negative count is raised to 0 so that it never
// reaches the text.
int ViewersOf(const CSourceNode& node) {
  const auto* input = dynamic_cast<const CSwitchNode*>(&node);
  return input ? std::max(input->m_viewerCount, 0) : 0;
}

}  // namespace

// The tests run from special to general: 9 is fixed, 10 and up are parsed from the text, and just
// 0 to 8 index the device table. Negative numbers, text that does not parse and empty table
// entries end at the same fallback string.
std::string DeviceNameOf(int device, const std::string& captureDeviceText, const CConsoleModel& model) {
  if (device == 9) return platform::LoadString(2005);
  if (device >= 10) {
    CaptureDeviceFields fields;
    if (ParseCaptureDevice(captureDeviceText, fields) == CaptureDeviceParse::Ok) return CaptureDeviceTitle(fields);
    return platform::LoadString(2006);
  }
  if (device >= 0) {
    const std::string& described = model.DeviceTable()[static_cast<std::size_t>(device)];
    // The description is cut to 767 characters at most.
    if (!described.empty()) return described.substr(0, 767);
  }
  return platform::LoadString(2006);
}

namespace {

std::string ItemStatusLine(const CSourceNode& node) {
  switch (node.m_state) {
    case kStateStopped: return platform::LoadString(2079);
    case kStateRunning: return platform::LoadString(2080);
    case kStateDisabled: return platform::LoadString(2435);
    case kStateActive: {
      // Viewers are counted for capture sources; another active node shows the same text as a
      // running one.
      if (!node.IsCaptureSource()) return platform::LoadString(2080);
      const int viewers = ViewersOf(node);
      std::string line = ResourceText(2234, {Number(viewers)});
      // One viewer is "viewer": the table's text is the plural's.
      if (viewers == 1 && line.ends_with('s')) line.pop_back();
      return line;
    }
    default: return {};
  }
}

}  // namespace

// Gives the same text as CItemStatusDlg::BuildText, for callers that need no dialog.
std::string BuildItemStatusText(const CSourceNode& node, const CConsoleModel& model, CRegKeyTree& settings) {
  return TypeLines(node, model, settings) + ItemStatusLine(node);
}

platform::BOOL CAboutDlg::OnInitDialog() {
  if (auto* icon = GetDlgItemAs<QLabel>(1072)) icon->setPixmap(platform::LoadIcon(128).pixmap(32, 32));
  FileVersionStrings version;
  ReadVersionInfo(version, "040904b0");
  SetDlgItemText(kProductNameId, version.productName);
  // The version shown is the one handed to the constructor; the program's version strings supply
  // just the product name.
  SetDlgItemText(kVersionId, ResourceText(2001, {m_version}));
  // The compiler's build date ("Mmm dd yyyy") and time ("hh:mm:ss").
  SetDlgItemText(kBuildId, ResourceText(2002, {__DATE__, __TIME__}));
  return TRUE;
}

// The name is copied because the dialog may outlast the node. The node, model and settings are not
// owned: the last two must live as long as the dialog, and the node until NodeGone is called for
// it.
CItemStatusDlg::CItemStatusDlg(platform::Wnd* parent, const CSourceNode& node, const CConsoleModel& model,
                               CRegKeyTree& settings)
    : Dialog(141, parent), m_node(&node), m_name(node.m_name), m_model(model), m_settings(settings) {
  Map(this).Timer(&CItemStatusDlg::OnTimer);
}

// Keeps the type lines apart so that OnTimer can add a fresh status line without reading the
// settings again. With fill false the text can be prepared before the dialog opens, and
// OnInitDialog then shows it without building it anew. Once the node has gone the last text stays.
void CItemStatusDlg::BuildText(bool fill) {
  if (!m_node) return;
  m_typeLines = TypeLines(*m_node, m_model, m_settings);
  m_text = m_typeLines + ItemStatusLine(*m_node);
  m_textBuilt = true;
  if (fill) ShowText();
}

void CItemStatusDlg::NodeGone(const CSourceNode* node) {
  // The argument is compared as a pointer and not read, so the call may come for any node; one
  // that is not shown here is ignored.
  if (!m_node || node != m_node) return;
  // Cleared before the dialog ends, so that a timer message still on its way finds no node and
  // returns.
  m_node = nullptr;
  KillTimer(kStatusRefreshTimer);
  EndDialog(platform::IDCANCEL);
}

void CItemStatusDlg::OnTimer(platform::UINT_PTR id) {
  if (id != kStatusRefreshTimer || !m_node || !m_textBuilt) return;
  // The status line follows the item (its state, its viewers coming and going); the device
  // lines above it are read once.
  std::string text = m_typeLines + ItemStatusLine(*m_node);
  // Unchanged text is not set again, since setting it would reset the edit's cursor and selection
  // twice a second.
  if (text == m_text) return;
  m_text = std::move(text);
  ShowText();
}

void CItemStatusDlg::ShowText() {
  // The edit breaks lines at '\n'; the text keeps the "\r\n" of its lines.
  std::string shown;
  for (char c : m_text) {
    if (c != '\r') shown += c;
  }
  auto* edit = GetDlgItemAs<QPlainTextEdit>(kStatusTextId);
  // Without a plain text edit the lines go to the control in full, with no ellipsis.
  if (!edit) {
    SetDlgItemText(kStatusTextId, shown);
    return;
  }
  // A line too long for the edit (a long host name) is cut with an ellipsis, not wrapped.
  const QFontMetrics metrics(edit->font());
  // The width left for text is the inside of the edit less the document margin on both sides and 4
  // spare pixels: 300 wide with a margin of 4 gives 300 - 8 - 4 = 288. Shortening happens on the
  // shown copy; m_text keeps the full lines.
  const int room = edit->contentsRect().width() - 2 * static_cast<int>(edit->document()->documentMargin()) - 4;
  QStringList lines = QString::fromStdString(shown).split('\n');
  for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, room);
  edit->setPlainText(lines.join('\n'));
}

platform::BOOL CItemStatusDlg::OnInitDialog() {
  if (auto* icon = GetDlgItemAs<QLabel>(kStatusIconId)) icon->setPixmap(m_icon.pixmap(32, 32));
  // A name too long for its line is cut with an ellipsis, as the long lines of the text are.
  if (auto* name = GetDlgItemAs<QLabel>(kStatusNameId)) {
    name->setText(QFontMetrics(name->font()).elidedText(QString::fromStdString(m_name), Qt::ElideRight,
                                                        name->contentsRect().width()));
  } else {
    SetDlgItemText(kStatusNameId, m_name);
  }
  if (!m_textBuilt) BuildText(true);
  else ShowText();
  // Started last, when the text exists, because OnTimer does nothing before it is built.
  SetTimer(kStatusRefreshTimer, kStatusRefreshMs);
  return TRUE;
}

platform::BOOL CNoticeDlg::OnInitDialog() {
  // Over the main window while it is shown; before it is (the start-up's online warning), in
  // the middle of the screen.
  CenterWindow();
  return TRUE;
}

void CNoticeDlg::OnOK() {
  // The box is read here while the dialog is still open. Leaving by Cancel skips this method, so a
  // tick made before cancelling is not kept.
  m_dontShowAgain = IsDlgButtonChecked(kDontShowAgainId) == platform::BST_CHECKED ? 1 : 0;
  EndDialog(platform::IDOK);
}

namespace {

// A program run by a test answers its message boxes from TAMREL_MESSAGEBOX_ANSWER; the two
// notices are answered the same way: IDCANCEL (2) or "escape" cancels, anything else is OK.
// Empty when the notice is to be shown.
std::optional<platform::INT_PTR> NoticeAnswerFromEnvironment(bool cancellable) {
  const char* answer = std::getenv("TAMREL_MESSAGEBOX_ANSWER");
  if (!answer || !*answer) return std::nullopt;
  // A notice that cannot be cancelled is answered with OK even for "2" or "escape".
  const bool cancel = cancellable && (std::strcmp(answer, "2") == 0 || std::strcmp(answer, "escape") == 0);
  return cancel ? platform::IDCANCEL : platform::IDOK;
}

}  // namespace

// Returns true when the user asked not to see the warning again. An answer from the environment
// returns false, so an automated run does not switch the warning off.
bool ModelLink::ShowOnlineWarning() {
  if (NoticeAnswerFromEnvironment(false)) return false;
  COnlineWarningDlg dialog(m_window);
  dialog.DoModal();
  return dialog.DontShowAgain();
}

// True means that the shutdown goes ahead. The output is cleared first and set just after a
// confirmed dialog, so cancelling or an answer from the environment leaves it false.
bool ModelLink::ConfirmShutdown(bool* dontAsk) {
  *dontAsk = false;
  if (const auto answer = NoticeAnswerFromEnvironment(true)) return *answer != platform::IDCANCEL;
  CShutdownDlg dialog(m_window);
  if (dialog.DoModal() == platform::IDCANCEL) return false;
  *dontAsk = dialog.DontShowAgain();
  return true;
}
