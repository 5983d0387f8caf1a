// The trees' context menus and the item commands they lead to, carried out on the console model.
#include <algorithm>
#include <thread>

#include <QEvent>
#include <QHeaderView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTreeWidget>

#include "common/SuiteMessages.h"
#include "console/app/ItemCaptions.h"
#include "console/app/ItemDialogs.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/StatusPictures.h"
#include "console/app/TileMenus.h"
#include "console/app/WindowDrag.h"
#include "platform/bus/Bus.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuResource.h"
#include "platform/shell/Shell.h"
#include "platform/ui/StringTable.h"
#include "sourcetree/NodeMenu.h"

namespace {

// Return, Delete and F2 on a tree reach the item commands.
class TreeKeys : public QObject {
 public:
  // The tree is the QObject parent and deletes the filter with itself; the link is held by
  // reference and must outlive the tree.
  TreeKeys(ModelLink& link, QTreeWidget* tree) : QObject(tree), m_link(link), m_tree(tree) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // The menu key and Shift+F10: the selected item's menu at the item.
    if (event->type() == QEvent::ContextMenu && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
      // The point is unused here because byMouse is false. The event is consumed even for the
      // hidden tree; a context menu asked for with the mouse is not taken here and arrives through
      // customContextMenuRequested.
      if (m_tree == m_link.ShownTree()) m_link.ShowItemMenu(m_tree, QPoint(), false, false);
      return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    // False hands the key on to the tree's own handling, so arrows and type-ahead search keep
    // working.
    return m_link.HandleTreeKey(m_tree, static_cast<QKeyEvent*>(event)->key());
  }

 private:
  ModelLink& m_link;
  QTreeWidget* m_tree;
};

// The wireless format of a command: 0 WAP, 1 i-mode, 2 Palm, 3 PocketPC, 4 BREW; -1 for others.
int WirelessFormatOf(platform::UINT id) {
  // Two command ranges lead to the same formats: 32796 and 32825 both give 2. Each range covers
  // just 0 to 3, so format 4 has its own pair of ids.
  if (id >= 32794 && id <= 32797) return static_cast<int>(id - 32794);
  if (id >= 32823 && id <= 32826) return static_cast<int>(id - 32823);
  if (id == 32857 || id == 32827) return 4;
  return -1;
}

constexpr int kAudioPanelId = 1133;
constexpr int kAudioPanel = 2;  // its place in the panel column
constexpr char kWindowDragName[] = "windowDrag";
constexpr char kLogsPage[] = "cgi/nph-mlog.exe?-index";
constexpr int kMotionModule = kModuleMotion;
constexpr int kAudioModule = kModuleAudio;
constexpr int kScheduleModule = kModuleScheduler;

void ExpandSubtree(QTreeWidgetItem* item, bool expand) {
  // Children are turned before their parent, so the branch below is already in its final state
  // when the item itself opens or closes.
  for (int i = 0; i < item->childCount(); ++i) ExpandSubtree(item->child(i), expand);
  item->setExpanded(expand);
}

}  // namespace

// The node type doubles as the position of its popup in the context menu resource. Position 0, for
// no node, is the expand and collapse popup; -1 makes ShowItemMenu show nothing.
int ItemMenuPopup(const CSourceNode* node) {
  if (!node) return 0;
  const int type = node->Type();
  return type >= 1 && type <= 13 ? type : -1;
}

bool RenameAllowed(int type) {
  switch (type) {
    case kNodeScreenCapture: case kNodeVideoInput: case kNodeMotionProfile: case kNodeSchedule:
    case kNodeWireless: case kNodeNetworkCamera:
      return true;
    default:
      return false;
  }
}

// The limit is in bytes of UTF-8, where continuation bytes have the form 10xxxxxx. If a three-byte
// character starts one byte before the limit, the cut first lands on its second byte, steps back
// to its lead byte and drops the character whole, leaving one byte less than the limit.
std::string ClampTitle(const std::string& text) {
  if (text.size() <= kMaxTitleBytes) return text;
  std::size_t end = kMaxTitleBytes;
  // Cut before a character, never inside one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

QTreeWidget* ModelLink::ShownTree() const {
  if (!m_window) return nullptr;
  return Tree(m_window->ShownTree() == 0 ? ConsoleTree::Module : ConsoleTree::Source);
}

void ModelLink::AttachTrees() {
  // One drag per window, made with its first tree build.
  QWidget* widget = m_window ? m_window->Widget() : nullptr;
  WindowDrag* drag = nullptr;
  // The drag is looked up by its object name among the window's direct children. On a later call
  // it is found, so drag stays null and neither AttachTips nor WatchTree runs again.
  if (widget && !widget->findChild<QObject*>(kWindowDragName, Qt::FindDirectChildrenOnly)) {
    drag = new WindowDrag(widget);
    drag->setObjectName(kWindowDragName);
    AttachTips();
  }
  for (ConsoleTree which : {ConsoleTree::Module, ConsoleTree::Source}) {
    QTreeWidget* tree = Tree(which);
    if (!tree) continue;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Editing starts solely from BeginRename, which has to swap the caption for the name first; an
    // edit opened by the view itself would skip that.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The built-in expansion is off because the double-click handler below decides, by the result
    // of DefaultAction, whether the item turns.
    tree->setExpandsOnDoubleClick(false);
    if (drag) drag->WatchTree(tree);
    tree->installEventFilter(new TreeKeys(*this, tree));
    // The tree is the context object of these connections, so they end with it. The lambdas hold
    // this link, which therefore has to live as long as the trees do.
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree, [this, tree](QTreeWidgetItem* item) {
      if (tree != ShownTree() || !item) return;
      tree->setCurrentItem(item);
      // A non-zero result keeps the item as it is; otherwise the double click expands or collapses.
      if (DefaultAction(const_cast<CSourceNode*>(ItemNode(item))) == 0) item->setExpanded(!item->isExpanded());
    });
    QObject::connect(tree, &QTreeWidget::customContextMenuRequested, tree,
                     [this, tree](const QPoint& point) { ShowItemMenu(tree, point); });
    // The hidden tree may change its current item too, for instance during a rebuild; without the
    // test that would redirect the next command to an item the user does not see.
    QObject::connect(tree, &QTreeWidget::currentItemChanged, tree, [this, tree](QTreeWidgetItem* item) {
      if (tree == ShownTree()) m_selected = item ? ItemNode(item) : nullptr;
    });
    QObject::connect(tree, &QTreeWidget::itemChanged, tree, [this](QTreeWidgetItem* item) { OnItemEdited(item); });
    // Expanded, a branch shows its own picture again; collapsed, those of the flags below it.
    for (auto turned : {&QTreeWidget::itemExpanded, &QTreeWidget::itemCollapsed}) {
      QObject::connect(tree, turned, tree, [this, tree](QTreeWidgetItem* item) {
        if (item && tree == ShownTree()) UpdateItemImage(item, true);
      });
    }
    // An edit closed without a new text (Escape, or the name left as it was) gets its caption back.
    QObject::connect(tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, tree, [this] { EndRename(); });
  }
}

void ModelLink::ShowItemMenu(QTreeWidget* tree, const QPoint& point, bool byMouse, bool fromPanel) {
  if (!m_window || !tree) return;
  QTreeWidgetItem* item = nullptr;
  QPoint global;
  if (byMouse) {
    // A click outside the items' area shows nothing; on no item, the expand and collapse popup.
    if (!tree->viewport()->rect().contains(point)) return;
    item = tree->itemAt(point);
    // On an empty spot this clears the current item, so the commands of the expand and collapse
    // popup work without a selected node.
    tree->setCurrentItem(item);
    global = tree->viewport()->mapToGlobal(point);
  } else {
    item = tree->currentItem();
    // The panel is one of the window's own controls, not of its template.
    if (fromPanel && m_window->Look().IsCreated()) global = PanelCorner(m_window, kWebcastOptionsPanel);
    else if (item) global = tree->viewport()->mapToGlobal(tree->visualItemRect(item).topLeft());
    else global = tree->viewport()->mapToGlobal(QPoint(0, 0));
  }
  const CSourceNode* node = item ? ItemNode(item) : nullptr;
  // Set here as well, because making an item current that already is current emits no signal, and
  // m_selected could then still hold an older node.
  m_selected = node;
  // An item without a node gets no menu at all; the popup at position 0 is for a click on no item.
  if (item && !node) return;
  const int position = ItemMenuPopup(node);
  platform::Menu menus;
  if (position < 0 || !platform::LoadMenu(kContextMenus, &menus)) return;
  platform::Menu* popup = menus.GetSubMenu(position);
  if (!popup) return;
  if (node) {
    PopupNodeMenu wrapper(*popup);
    node->UpdateMenu(wrapper);
    // Runs after the node's own UpdateMenu, so for the start and stop entries the state of the
    // capture program has the last word.
    UpdateStartStopMenu(node, *popup);
    popup->CheckMenuItem(32802, platform::MF_BYCOMMAND | (node->m_autostart ? platform::MF_CHECKED : platform::MF_UNCHECKED));
  }
  popup->TrackPopupMenu(platform::TPM_RIGHTBUTTON, global.x(), global.y(), m_window);
}

// Enables exactly one of start (32784) and stop (32785), by whether the device's capture program
// has a window. Audio inputs use device 10 directly; other nodes get their device from
// GetNodeSource, and when that is negative the entries stay as the node left them.
void ModelLink::UpdateStartStopMenu(const CSourceNode* node, platform::Menu& menu) const {
  const int type = node->Type();
  if (!(type >= 1 && type <= 7) && type != kNodeNetworkCamera) return;
  const int device = type == kNodeAudioInput ? 10 : CConsoleModel::GetNodeSource(node, nullptr, nullptr);
  if (device < 0) return;
  const bool running = m_model.GetCaptureWindow(device) != 0;
  menu.EnableMenuItem(32785, platform::MF_BYCOMMAND | (running ? platform::MF_ENABLED : platform::MF_GRAYED));
  menu.EnableMenuItem(32784, platform::MF_BYCOMMAND | (running ? platform::MF_GRAYED : platform::MF_ENABLED));
}

// The group handlers are asked first and the first one to accept an id ends the search, so an id
// they take never reaches the switch. The selected node may be null here; the commands that need
// one check for it themselves. False means that the id belongs to nobody here.
bool ModelLink::HandleCommand(platform::UINT id) {
  if (HandleSheetsCommand(id)) return true;
  if (HandlePublishCommand(id)) return true;
  if (HandleStartCommand(id)) return true;
  if (HandleScheduleCommand(id)) return true;
  if (HandleServicesCommand(id)) return true;
  CSourceNode* node = SelectedNode();
  switch (id) {
    case 32774: BeginRename(node); return true;
    case 32775: case 32776: ExpandAll(id == 32775); return true;
    case 32784: StartSelected(node); return true;
    case 32785:
      if (node) {
        m_model.StopNode(node, false, CConsoleModel::StopCause::Command);
        RefreshStatus(true);
        // Posted rather than sent, so the scheduler pass runs once this command has returned, and
        // without waiting for the timer's next tick.
        platform::PostMessage(m_window->GetSafeHwnd(), platform::WM_TIMER, kSchedulerTimer, 0);
      }
      return true;
    case 32771: ViewStatus(node); return true;
    case 32773: EditSelected(node); return true;
    case 32779: case 32820: NewMotionDetector(node); return true;
    case 32788: {
      CAboutDlg about(m_window, m_settings.GetStringDefault(nullptr, "Version", "4.1"));
      m_window->SetModalDialog(true);
      about.DoModal();
      m_window->SetModalDialog(false);
      return true;
    }
    case 32789: DeleteSelected(node); return true;
    case 32801: OpenLocalPage(kLogsPage); return true;
    case 32802: m_model.OnAutostart(); return true;
    case 32813: MuteSelected(node); return true;
    case 32848: case 32849: case kWebcastPanelId: ToggleWebcasting(); return true;
    case kAudioPanelId: MuteAudio(); return true;
    case 32791: EnableSelected(node, true); return true;
    case 32790: EnableSelected(node, false); return true;
    case 32787: m_window->Shutdown(0); return true;
    case 32782: m_window->RestoreFromTray(); return true;
    default:
      // Ids 600 to 649 act on the selected node, while 650 to 699 are passed on without one.
      if (id >= 600 && id <= 649) {
        ModuleCommand(static_cast<int>(id), node);
        return true;
      }
      if (id >= 650 && id <= 699) {
        ModuleTile(id);
        return true;
      }
      if (id >= kFirstChoice && id <= kLastChoice) {
        PickNode(id);
        return true;
      }
      if (const int format = WirelessFormatOf(id); format >= 0) {
        WirelessFormat(node, format);
        return true;
      }
      return false;
  }
}

void ModelLink::ToggleWebcasting() {
  std::vector<CSourceNode*> sources;
  for (const auto& media : m_model.MediaSources()) {
    for (int type : {kNodeVideoInput, kNodeScreenCapture, kNodeNetworkCamera, kNodeAudioInput}) {
      CConsoleModel::CollectNodesOfType(media.get(), type, sources);
    }
  }
  // On when none webcasts now; each source is switched quietly (one that cannot start stays off).
  const bool on = std::none_of(sources.begin(), sources.end(), [](const CSourceNode* source) {
    return source->m_state == kStateRunning || source->m_state == kStateActive;
  });
  // What a start has to say waits until the pages say what webcasts now: while a box waits for
  // the user, the pages and the tree agree.
  const bool outermost = !m_holdingBoxes;
  m_holdingBoxes = true;
  for (CSourceNode* source : sources) m_model.SetWebcasting(source, on, true);
  // Saved and rewritten once after the loop, when the sources have their new state, instead of
  // once per source.
  m_model.SaveAutostarts();
  m_model.RewriteWebcastPages();
  if (!outermost) return;
  m_holdingBoxes = false;
  std::vector<HeldBox> held;
  // Moved to a local list before the first box opens: the user can toggle again while a box waits,
  // and that call may fill m_heldBoxes without disturbing the loop below.
  held.swap(m_heldBoxes);
  for (const HeldBox& box : held) MessageBox(box.text, box.caption, box.flags);
}

// While a rename is open the keys are left alone, so that Return and Delete belong to the text
// being typed and do not start or delete the node.
bool ModelLink::HandleTreeKey(QTreeWidget* tree, int key) {
  if (!m_window || tree != ShownTree() || m_editing) return false;
  CSourceNode* node = SelectedNode();
  switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter:
      DefaultAction(node);
      return true;
    case Qt::Key_Delete:
      // With a current item, Delete counts as handled even if DeleteSelected turns the node down;
      // without one the tree gets the key.
      if (!tree->currentItem()) return false;
      DeleteSelected(node);
      return true;
    case Qt::Key_F2:
      if (!node) return false;
      switch (node->Type()) {
        case kNodeScreenCapture: case kNodeVideoInput: case kNodeMotionProfile: case kNodeSchedule:
        case kNodeNetworkCamera:
          BeginRename(node);
          break;
        default:
          break;
      }
      return true;
    default:
      return false;
  }
}

// Zero comes back just for a null node. A media source acts by the type of its first child: a
// screen capture leads to 602, a switch, video input or network camera to 600. With another first
// child or none it returns -1, which is non-zero too, so a double click leaves the item as it is.
int ModelLink::DefaultAction(CSourceNode* node) {
  if (!node) return 0;
  switch (node->Type()) {
    case kNodeMediaSource:
      if (node->ChildCount() > 0) {
        const int first = node->ChildAt(0)->Type();
        if (first == kNodeScreenCapture) return ModuleCommand(602, node), 1;
        if (first == kNodeSwitch || first == kNodeVideoInput || first == kNodeNetworkCamera) {
          return ModuleCommand(600, node), 1;
        }
      }
      return -1;
    case kNodeScreenCapture: ModuleCommand(602, node); return 1;
    case kNodeSoundCard: case kNodeAudioInput: ModuleCommand(601, node); return 1;
    case kNodeSwitch: case kNodeVideoInput: case kNodeNetworkCamera: ModuleCommand(600, node); return 1;
    case kNodeMotionProfile: case kNodeFtpRecording: case kNodeLocalRecording: StartSelected(node); return 1;
    case kNodeSchedule: EditSelected(node); return 1;
    default: return 1;
  }
}

void ModelLink::DeleteSelected(CSourceNode* node) {
  // Capture devices and the types below them are not profiles of a module and cannot be deleted
  // from the tree; the network camera is named separately because its type lies above that range.
  if (!node || node->Type() <= kNodeAudioInput || node->Type() == kNodeNetworkCamera) return;
  const int index = CConsoleModel::ModuleIndexOfNode(node);
  if (index < 0) return;
  CModuleProcess* module = m_model.Module(index);
  if (!module) return;
  const int answer = MessageBox(ResourceText(2258, {node->m_name}), platform::LoadString(2259),
                                platform::MB_YESNO | platform::MB_ICONQUESTION);
  if (answer != platform::IDNO) module->DeleteProfile(node);
}

void ModelLink::EditSelected(CSourceNode* node) {
  if (!node) return;
  int index = CConsoleModel::ModuleIndexOfNode(node);
  // A media source has no module index of its own, so its device decides: 9 gives index 2, any
  // other 0. Other nodes without a module have nothing to edit.
  if (index < 0) {
    if (node->Type() != kNodeMediaSource) return;
    index = CConsoleModel::GetNodeSource(node, nullptr, nullptr) == 9 ? 2 : 0;
  }
  // A schedule can be edited without its source running, so its source program is not started for
  // it.
  if (index != kScheduleModule) m_model.LaunchSourceForNode(node, true);
  const int type = node->Type();
  if (type == kNodeVideoInput || type == kNodeScreenCapture || type == kNodeNetworkCamera) {
    OpenVideoSettings(node, 0, 0);
    return;
  }
  if (index == 0 || index == 2) {
    const int device = CConsoleModel::GetNodeSource(node, nullptr, nullptr);
    if (device < 0) return;
    if (const platform::HWND capture = m_model.GetCaptureWindow(device)) {
      // SendNotifyMessage does not wait for a window of another program, so a busy capture program
      // cannot hold up this window.
      platform::SendNotifyMessage(capture, WM_TAMREL_EDIT_PROFILE, 0, 0);
    }
    return;
  }
  if (index == kAudioModule) {
    // Device 10 is the audio program. The window is looked up again after the launch, since the
    // handle from before was 0; if the launch failed it still is, and nothing is posted.
    if (!m_model.GetCaptureWindow(10)) m_model.LaunchSourceAndWait(10, 0, true, true);
    if (const platform::HWND audio = m_model.GetCaptureWindow(10)) platform::PostMessage(audio, WM_TAMREL_WAKE, 0, 0);
    return;
  }
  if (!m_model.EnsureModuleRunning(index, true, nullptr)) return;
  // The module program raises its own window for the edit (another program's window cannot be
  // made the active one from here).
  if (CModuleProcess* module = m_model.Module(index)) module->EditProfile(node);
}

void ModelLink::ViewStatus(CSourceNode* node) {
  if (!node || !m_window) return;
  CItemStatusDlg dialog(m_window, *node, m_model, m_settings);
  dialog.SetIcon(m_window->Look().TreeIcon(NodeImageIndex(node->Type(), kStateStopped)));
  m_window->SetModalDialog(true);
  // The pointer leads to a dialog on this stack frame. It is valid just while DoModal runs and has
  // to be cleared before the function returns.
  m_statusDialog = &dialog;
  dialog.DoModal();
  m_statusDialog = nullptr;
  m_window->SetModalDialog(false);
}

void ModelLink::NewMotionDetector(CSourceNode* node) {
  // A new detector belongs to a source, so a command given on an existing detector climbs to the
  // source above it and moves the selection along.
  while (node && node->Type() == kNodeMotionProfile) {
    node = node->Parent();
    SelectNode(node);
  }
  if (!node || m_model.CheckStartSource(node, false) != 0) return;
  // The source program is started before the motion module; if either fails to come up, no profile
  // is requested.
  if (!m_model.LaunchSourceForNode(node, true) || !m_model.EnsureModuleRunning(kMotionModule, true, nullptr)) return;
  const int device = CConsoleModel::GetNodeSource(node, nullptr, nullptr);
  if (device < 0) {
    MessageBox(platform::LoadString(2058), platform::LoadString(2043), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  }
  int input = -1;
  GetNodeDeviceVideo(node, nullptr, &input);
  // When no input could be found, the first one is used; inputs count from 1.
  if (input < 0) input = 1;
  CModuleProcess* module = m_model.Module(kMotionModule);
  const platform::HWND detector = module ? module->ChildWindow() : 0;
  if (!detector || detector == kPseudoChildWindow) return;
  // The device goes into the high word and the input into the low one: device 3 with input 2 gives
  // 0x00030002. The masks keep one value from spilling into the other, and the unsigned casts keep
  // the shift well defined.
  const auto where = static_cast<platform::LPARAM>((static_cast<std::uint32_t>(device) & 0xFFFF) << 16 |
                                                   (static_cast<std::uint32_t>(input) & 0xFFFF));
  platform::SendNotifyMessage(detector, WM_TAMREL_NEW_PROFILE, static_cast<platform::WPARAM>(node->Type()), where);
}

void ModelLink::MuteSelected(CSourceNode* node) {
  if (!node) return;
  // Audio takes its own path because the running audio program and the panel button have to follow
  // the flag; for other nodes just the flag is turned.
  if (CConsoleModel::ModuleIndexOfNode(node) == kAudioModule) {
    MuteAudio();
  } else {
    node->m_muted = node->m_muted ? 0 : 1;
  }
}

void ModelLink::MuteAudio() {
  // The audio webcast of the sound card: its input 1.
  CSourceNode* audio = m_model.FindNode(kNodeAudioInput, 10 << 16 | 1);
  if (!audio) return;
  audio->m_muted = audio->m_muted ? 0 : 1;
  if (const platform::HWND capture = m_model.GetCaptureWindow(10)) {
    // If the audio program is not running, the message is left out, but the flag and the panel
    // still change.
    platform::PostMessage(capture, audio->m_muted ? WM_TAMREL_STOP_PROFILE : WM_TAMREL_START_PROFILE, 0, 0);
  }
  if (CPanelButton* panel = m_window ? m_window->Look().Panel(kAudioPanel) : nullptr) {
    panel->SetCaption(platform::LoadString(audio->m_muted ? 2310 : 2309));
    panel->SetImage(audio->m_muted ? 12 : 2);
    panel->update();
  }
}

// Climbs from a wireless node to the source that holds it, because the settings are opened for the
// source; if there is no such parent, nothing opens.
void ModelLink::WirelessFormat(CSourceNode* node, int format) {
  while (node && node->Type() == kNodeWireless) {
    node = node->Parent();
    SelectNode(node);
  }
  if (node) OpenVideoSettings(node, 4, format);
}

std::string ModelLink::LocalPageAddress(const std::string& page) const {
  const ConsoleSettings& settings = m_model.Settings();
  // The leading :: selects the free function. The member of the same name hides it, and takes a
  // single argument, so the call would not compile without it.
  return ::LocalPageAddress(m_model.WebServerPort(), settings.useDynIndex, settings.dynIndexName, page);
}

bool ModelLink::OpenLocalPage(const std::string& page) {
  // At most one hand-over to the browser at a time; a request meanwhile is dropped.
  if (m_openingPage->exchange(true)) return false;
  std::string address = LocalPageAddress(page);
  try {
    // The thread is detached and can run past this call, so it works on captured copies of the
    // flag pointer and the address and does not touch the link. True from this function means that
    // the hand-over has begun, not that a page was shown.
    std::thread([opening = m_openingPage, address = std::move(address)] {
      platform::OpenInBrowser(address);
      opening->store(false);
    }).detach();
  } catch (const std::system_error&) {
    // No thread exists to clear the flag in this case; left set, it would make each later request
    // be dropped.
    m_openingPage->store(false);
    MessageBox(platform::LoadString(2243), platform::LoadString(2062), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

void ModelLink::StartSelected(CSourceNode* node) {
  if (!node) return;
  int index = CConsoleModel::ModuleIndexOfNode(node);
  if (index < 0) {
    if (node->Type() != kNodeMediaSource) return;
    const int device = CConsoleModel::GetNodeSource(node, nullptr, nullptr);
    if (device < 0) return;
    index = device == 9 ? 2 : 0;
  }
  if (m_model.CheckStartSource(node, false) != 0) return;
  // Index 6 goes on without its source being launched; for the others a failed launch ends the
  // start here.
  if (index != 6 && !m_model.LaunchSourceForNode(node, true)) return;
  // For indexes 0 to 2 and 10 the launch above was the whole start. A media source on device 9,
  // for example, gets index 2 and is done at this point.
  if (index >= 3 && index != 10 && m_model.EnsureModuleRunning(index, true, nullptr)) {
    // A start that failed (and said so) leaves the item to its schedules.
    CModuleProcess* module = m_model.Module(index);
    // The mark is set just when an enabled schedule is being overridden; ItemCaption reads it to
    // add its note to the caption.
    if (module && module->StartProfile(node, 0)) m_model.SetNodeByHand(node, node->HasEnabledSchedule());
  }
}

void ModelLink::EnableSelected(CSourceNode* node, bool enable) {
  if (!node) return;
  if (node->IsCaptureSource()) {
    if (!enable) return;
    // For a capture source the enable command works as a switch: one that webcasts now is turned
    // off by it, while the disable command does nothing. Unlike ToggleWebcasting, this call is not
    // a quiet one.
    m_model.SetWebcasting(node, !node->IsWebcast(), false);
    m_model.SetNodeByHand(node, node->HasEnabledSchedule());
    m_model.RewriteWebcastPages();
    m_model.SaveAutostarts();
    return;
  }
  const int index = CConsoleModel::ModuleIndexOfNode(node);
  if (index < 0 || !m_model.EnsureModuleRunning(index, true, nullptr)) return;
  if (CModuleProcess* module = m_model.Module(index)) module->EnableProfile(node, enable ? 1 : 0);
  if (enable) m_model.SaveAutostarts();
}

void ModelLink::ExpandAll(bool expand) {
  QTreeWidget* tree = ShownTree();
  if (!tree) return;
  // m_items keeps one map from node to item per tree, 0 for the module tree and 1 for the source
  // tree. With a selected node just its branch is turned, otherwise the whole tree.
  auto& items = m_items[m_window->ShownTree() == 0 ? 0 : 1];
  if (auto found = items.find(m_selected); m_selected && found != items.end()) {
    ExpandSubtree(found->second, expand);
    return;
  }
  for (int i = 0; i < tree->topLevelItemCount(); ++i) ExpandSubtree(tree->topLevelItem(i), expand);
}

void ModelLink::BeginRename(CSourceNode* node) {
  QTreeWidget* tree = ShownTree();
  if (!node || !tree || !RenameAllowed(node->Type())) return;
  auto& items = m_items[m_window->ShownTree() == 0 ? 0 : 1];
  auto found = items.find(node);
  if (found == items.end()) return;
  QTreeWidgetItem* item = found->second;
  // The edit shows the node's name, not its caption; the caption comes back with the rename.
  // Until then nothing else writes to the item: a status or caption refresh of the node would
  // put its caption into the edit in place of what the user types.
  m_editing = node;
  m_editItem = item;
  {
    // Changing flags or text emits itemChanged. With m_editing already set, OnItemEdited would
    // take that for the finished edit and end the rename before the editor opens.
    const QSignalBlocker quiet(tree);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setText(0, QString::fromStdString(node->m_name));
  }
  tree->editItem(item, 0);
}

// Runs whenever an editor closes. After a changed text OnItemEdited has already cleared both
// members, so this returns at once; it does its work for an edit that left the text as it was.
void ModelLink::EndRename() {
  const CSourceNode* node = m_editing;
  QTreeWidgetItem* item = m_editItem;
  if (!node || !item) return;
  // Cleared before the caption is put back, because while they are set the item is kept from
  // caption refreshes.
  m_editing = nullptr;
  m_editItem = nullptr;
  {
    const QSignalBlocker quiet(item->treeWidget());
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  }
  OnItemTextChanged(node);
  UpdateItemImage(item, true);
}

void ModelLink::OnItemEdited(QTreeWidgetItem* item) {
  // Only the edit's own item, as the edit leaves it: the node's item in the other tree changes
  // with every caption refresh.
  const CSourceNode* node = ItemNode(item);
  if (!node || node != m_editing || item != m_editItem) return;
  m_editing = nullptr;
  m_editItem = nullptr;
  QTreeWidget* tree = item->treeWidget();
  // Read before OnItemTextChanged below, which puts the caption in place of what the user typed.
  const std::string text = item->text(0).toStdString();
  {
    const QSignalBlocker quiet(tree);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  }
  // An empty text leaves the node's name untouched; after the message the caption returns just as
  // after a successful rename.
  if (text.empty()) {
    MessageBox(platform::LoadString(2321), platform::LoadString(2056), platform::MB_OK | platform::MB_ICONINFORMATION);
  } else {
    RenameNode(const_cast<CSourceNode*>(node), text);
  }
  OnItemTextChanged(node);
  UpdateItemImage(item, true);
}

bool ModelLink::RenameNode(CSourceNode* node, const std::string& requested) {
  const std::string text = ClampTitle(requested);
  if (!node || text.empty()) return false;
  node->m_name = text;
  OnItemTextChanged(node);
  if (!node->SaveName()) return false;
  const int type = node->Type();
  if (type == kNodeVideoInput || type == kNodeScreenCapture || type == kNodeNetworkCamera) {
    m_settings.SetString(node->GetRegistryPath().c_str(), "Title", text.c_str());
    int device = -1;
    bool switchSeen = false;
    int mediaSource = -1;
    device = CConsoleModel::GetNodeSource(node, &switchSeen, &mediaSource);
    if (device >= 0) {
      // The input is the low word of the id: 0x30002 means input 2. The capture program is sent 1
      // for it, as its message counts inputs from zero.
      const int input = node->GetId() & 0xFFFF;
      // The display name the pages and the other programs read under "SourceNames".
      m_model.WriteSourceName(device, input, text);
      // Comes after WriteSourceName, because the pages take the display name from what that call
      // has stored.
      m_model.WriteSourcePages(device, false);
      WriteDynamicIndex();
      if (const platform::HWND capture = m_model.GetCaptureWindow(device)) {
        platform::PostMessage(capture, WM_TAMREL_SET_PARAM, 11, static_cast<platform::LPARAM>(input - 1));
      }
    }
  }
  const int index = CConsoleModel::ModuleIndexOfNode(node);
  // Without a module there is no program to inform, and the name is already saved, so this counts
  // as success.
  if (index < 0) return true;
  // The module tree names a schedule after its target too.
  for (std::size_t i = 0; i < node->ChildCount(); ++i) {
    if (const CSourceNode* child = node->ChildAt(i); child && child->Type() == kNodeSchedule) OnItemTextChanged(child);
  }
  if (CModuleProcess* module = m_model.Module(index)) module->UpdateProfile(node);
  return true;
}
