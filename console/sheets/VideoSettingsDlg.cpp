/*
 * Edits the settings of one video source in a property sheet. The sheet loads a single
 * VideoSettingsValues when constructed; the performance, advanced and screen pages fill their
 * controls from it in OnInitDialog and write it back in OnKillActive, and Run stores it after OK.
 * The driver page stores nothing and sends requests to the driver's dialogs instead. The wireless
 * page works on the nodes handed over by SetWireless, which has to come before Run, and saves a
 * node when its row or the page is left. Flags such as m_filling and m_aspectGuard keep controls
 * that update each other from looping.
 */
#include "console/sheets/VideoSettingsDlg.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTreeWidget>

#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "console/sheets/SheetSupport.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "publishing/WirelessNode.h"
#include "sourcetree/SwitchNode.h"

using platform::BN_CLICKED;
using platform::EN_CHANGE;

namespace {

constexpr int kHelpTopic = 25;
constexpr int kSwitcherGroup = 1190;
// The largest output picture of a screen source.
constexpr int kMaxOutputWidth = 4000, kMaxOutputHeight = 3000;

// The page index of a start page (0 Performance, 1 Screen Capture, 2 Video Driver, 3 Advanced,
// 4 Wireless Devices); a page the sheet does not hold opens the first.
int StartIndex(bool screen, int startPage) {
  // Follows the order in which the sheet's constructor adds its pages: Screen Capture,
  // Performance, Advanced, Wireless for a screen source, otherwise Performance, Video Driver,
  // Advanced, Wireless. So start page 0 is index 1 for a screen source, and start page 2, which a
  // screen source lacks, falls back to 0.
  if (startPage == 3) return 2;
  if (startPage == 4) return 3;
  if (screen) return startPage == 1 ? 0 : startPage == 0 ? 1 : 0;
  return startPage == 2 ? 1 : 0;
}

constexpr platform::UINT kWirelessNames[kWirelessKinds] = {2074, 2075, 2076, 2077, 2078};

std::string SizeText(const std::string& width, const std::string& height) { return width + " x " + height; }
std::string ColourText(bool grayscale) { return platform::LoadString(grayscale ? 2286 : 2285); }

// The whole virtual desktop; 4000 x 3000 when there is no screen.
QRect Desktop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry() : QRect(0, 0, 4000, 3000);
}

// Hands the events of the object it watches to a handler; true takes the event.
class EventTap : public QObject {
 public:
  explicit EventTap(std::function<bool(QObject*, QEvent*)> handler) : m_handler(std::move(handler)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override { return m_handler(watched, event); }

 private:
  std::function<bool(QObject*, QEvent*)> m_handler;
};

// Returns the first value of `key` inside `[section]`, cut to 767 characters, or an empty string
// when the file, section or key is missing. The match is exact: with key "05", the line "05=Input"
// gives "Input", while "05 =Input" is passed over.
std::string Section(const std::string& path, const std::string& section, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    // A file with CRLF line ends can leave the '\r' on the line, and then the comparison with the
    // section header would fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      inSection = line == "[" + section + "]";
    } else if (inSection && line.starts_with(key + "=")) {
      return line.substr(key.size() + 1, 767);
    }
  }
  return {};
}

}  // namespace

// ---- Performance ----------------------------------------------------------------------------------

CPgPerformance::CPgPerformance(CVideoSettingsDlg& dlg) : StoringPage(203), m_dlg(dlg) {
  Map(this).Notify(1023, EN_CHANGE, &CPgPerformance::OnCompressionChanged);
}

platform::BOOL CPgPerformance::OnInitDialog() {
  const VideoSettingsValues& v = m_dlg.Values();
  if (auto* slider = GetDlgItemAs<QSlider>(1079)) {
    slider->setRange(0, 100);
    slider->setTickInterval(10);
    slider->setValue(v.compression);
    // Connected after setValue, so the starting position does not write to the edit. The m_filling
    // test stops the echo of OnCompressionChanged: without it, typing 250 would move the slider to
    // 100 and the slider would then overwrite the text with 100.
    QObject::connect(slider, &QSlider::valueChanged, slider, [this](int position) {
      if (!m_filling) SetDlgItemInt(1023, static_cast<platform::UINT>(position));
    });
  }
  m_filling = true;
  SetDlgItemInt(1023, static_cast<platform::UINT>(v.compression));
  m_filling = false;
  CheckDlgButton(1074, v.warningSound ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  SetDlgItemInt(1024, static_cast<platform::UINT>(v.maxViewingTime));
  SetDlgItemInt(1025, static_cast<platform::UINT>(v.maxConnections));
  SetDlgItemInt(1026, static_cast<platform::UINT>(v.frameRate));
  return TRUE;
}

void CPgPerformance::OnCompressionChanged() {
  if (m_filling) return;
  auto* slider = GetDlgItemAs<QSlider>(1079);
  if (!slider) return;
  const int typed = static_cast<int>(GetDlgItemInt(1023));
  m_filling = true;
  // Only the slider is held to 0..100. The edit keeps what was typed, so an entry of 250 is still
  // there for OnKillActive to refuse with the range message.
  slider->setValue(typed >= 100 ? 100 : typed < 1 ? 0 : typed);
  m_filling = false;
}

platform::BOOL CPgPerformance::OnKillActive() {
  VideoSettingsValues& v = m_dlg.Values();
  // The numbers go into locals first, and the sheet's values change after the last check has
  // passed, so a refused page leaves them as they were.
  int compression = 0, viewers = 0, rate = 0, minutes = 0;
  if (!sheets::CheckIntRange(*this, 1023, 0, 100, compression)) return FALSE;
  if (!sheets::CheckIntRange(*this, 1024, 0, kMaxViewingMinutes, minutes)) return FALSE;
  if (!sheets::CheckIntRange(*this, 1025, 1, 65535, viewers)) return FALSE;
  if (!sheets::CheckIntRange(*this, 1026, 1, 30, rate)) return FALSE;
  v.compression = compression;
  v.maxConnections = viewers;
  v.frameRate = rate;
  v.warningSound = IsDlgButtonChecked(1074) == platform::BST_CHECKED;
  v.maxViewingTime = minutes;
  return TRUE;
}

void CPgPerformance::OnHelp() { sheets::PostHelp(m_dlg.MainWindow(), kHelpTopic); }

// ---- Advanced -------------------------------------------------------------------------------------

CPgAdvanced::CPgAdvanced(CVideoSettingsDlg& dlg) : StoringPage(204), m_dlg(dlg) {}

platform::BOOL CPgAdvanced::OnInitDialog() {
  const VideoSettingsValues& v = m_dlg.Values();
  CheckDlgButton(1075, v.outputBw ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  // The box has the opposite sense of the value: checked stands for fullFrame 0, and OnKillActive
  // turns it round again.
  CheckDlgButton(1081, v.fullFrame ? platform::BST_UNCHECKED : platform::BST_CHECKED);
  SetDlgItemInt(1031, static_cast<platform::UINT>(v.switchingDelay));
  SetDlgItemInt(1032, static_cast<platform::UINT>(v.precapture));
  // OnKillActive makes the same Switched() test, so the hidden edits are neither checked nor
  // stored. Otherwise a bad number in them would hold the user on the page with nothing visible to
  // correct.
  if (!m_dlg.Switched()) {
    for (int id : {kSwitcherGroup, 1031, 1032}) {
      if (QWidget* control = GetDlgItem(id)) {
        control->setVisible(false);
        control->setEnabled(false);
      }
    }
  }
  return TRUE;
}

platform::BOOL CPgAdvanced::OnKillActive() {
  VideoSettingsValues& v = m_dlg.Values();
  v.outputBw = IsDlgButtonChecked(1075) == platform::BST_CHECKED;
  v.fullFrame = IsDlgButtonChecked(1081) == platform::BST_CHECKED ? 0 : 1;
  if (m_dlg.Switched()) {
    // Kept within what the capture process can sensibly wait or skip.
    int delay = 0, precapture = 0;
    if (!sheets::CheckIntRange(*this, 1031, 0, kMaxSwitchingDelayMs, delay) ||
        !sheets::CheckIntRange(*this, 1032, 0, kMaxPrecaptureFrames, precapture)) {
      return FALSE;
    }
    v.switchingDelay = delay;
    v.precapture = precapture;
  }
  return TRUE;
}

void CPgAdvanced::OnHelp() { sheets::PostHelp(m_dlg.MainWindow(), kHelpTopic); }

// ---- Video Driver ---------------------------------------------------------------------------------

CPgVideoDriver::CPgVideoDriver(CVideoSettingsDlg& dlg) : PropertyPage(205), m_dlg(dlg) {
  Map(this)
      .Notify(1047, BN_CLICKED, &CPgVideoDriver::OnFormat)
      .Notify(1048, BN_CLICKED, &CPgVideoDriver::OnSource)
      .Notify(1186, BN_CLICKED, &CPgVideoDriver::OnEditSetting);
}

void CPgVideoDriver::OnFormat() { SendDriverDialog(m_dlg.Source(), 1); }
void CPgVideoDriver::OnSource() { SendDriverDialog(m_dlg.Source(), 2); }
void CPgVideoDriver::OnEditSetting() {
  if (auto* combo = GetDlgItemAs<QComboBox>(1187); combo && combo->currentIndex() >= 0) {
    // The entry number travels as the item's data, because the position in the list need not match
    // it.
    SendDriverDialog(m_dlg.Source(), 10, combo->currentData().toInt());
  }
}

platform::BOOL CPgVideoDriver::OnInitDialog() {
  const int device = m_dlg.Source().captureDevice;
  CRegKeyTree& settings = m_dlg.Settings();
  const std::string media = m_dlg.MediaSourceKey();
  auto hide = [this](int id) {
    if (QWidget* control = GetDlgItem(id)) {
      control->setVisible(false);
      control->setEnabled(false);
    }
  };
  std::string name;
  // The capture program carries the suite's version.
  const std::string version = settings.GetStringDefault(nullptr, "Version", "");
  if (device < 9) {
    // No Video for Windows drivers on this system.
    hide(1187);
    hide(1186);
  } else {
    name = device == 9 ? platform::LoadString(2027)
                       : DriverName(settings.GetStringDefault(media.c_str(), "CaptureDevice", ""));
    auto* combo = GetDlgItemAs<QComboBox>(1187);
    std::uint8_t record[256] = {};
    platform::DWORD got = 0;
    CRegKeyEntry* key = settings.GetSubkey(media.c_str(), false);
    // The length test stands before the byte tests, so that they read only bytes the query has
    // filled in. A missing key or a failed query ends the chain earlier, and the list of entries
    // then stays empty.
    const bool dshow = key && key->QueryBinary("PrivateStruct", record, sizeof record, nullptr, 0, &got) == 0 &&
                       got >= 16 && record[0] == 8 && record[8] == 2 && record[12] == 0x01 && record[13] == 0x02;
    if (combo && dshow) {
      const std::string strings = InstallPaths::Join(m_dlg.Settings().GetStringDefault(nullptr, "Installed Dir", ""),
                                                     "programs/strings.ini");
      for (int entry : DriverSettingsEntries(settings.GetDwordDefault(media.c_str(), "SettingsDialogs", 0))) {
        // The keys have two digits, so entry 5 is looked up as "05". An entry without a text in
        // strings.ini gets a general one with its number in it, and so still appears in the list.
        char keyName[8];
        std::snprintf(keyName, sizeof keyName, "%02d", entry);
        std::string text = Section(strings, "DShow", keyName);
        if (text.empty()) {
          char fallback[64];
          std::snprintf(fallback, sizeof fallback, platform::LoadString(2448).c_str(), entry);
          text = fallback;
        }
        combo->addItem(QString::fromStdString(text), entry);
      }
    }
    const bool any = combo && combo->count() > 0;
    if (any) combo->setCurrentIndex(0);
    EnableDlgItem(1187, any);
    EnableDlgItem(1186, any);
    hide(1047);
    hide(1048);
  }
  SetDlgItemText(1081, name.substr(0, 767) + " " + version.substr(0, 767));
  return TRUE;
}

void CPgVideoDriver::OnHelp() { sheets::PostHelp(m_dlg.MainWindow(), kHelpTopic); }

// ---- Screen Capture -------------------------------------------------------------------------------

CPgScreenCap::CPgScreenCap(CVideoSettingsDlg& dlg) : StoringPage(207), m_dlg(dlg) {
  Map(this)
      .Notify(1084, BN_CLICKED, &CPgScreenCap::OnEntireDesktop)
      .Notify(1085, BN_CLICKED, &CPgScreenCap::OnOutputCaptured)
      .Notify(1086, BN_CLICKED, &CPgScreenCap::OnFixedAspect)
      .Notify(1014, EN_CHANGE, &CPgScreenCap::OnCaptureWidth)
      .Notify(1015, EN_CHANGE, &CPgScreenCap::OnCaptureHeight)
      .Notify(1016, EN_CHANGE, &CPgScreenCap::OnOutputWidth)
      .Notify(1017, EN_CHANGE, &CPgScreenCap::OnOutputHeight);
}

int CPgScreenCap::Number(int id) const { return static_cast<int>(GetDlgItemInt(id)); }

platform::BOOL CPgScreenCap::OnInitDialog() {
  const ScreenWindow& w = m_dlg.Values().window;
  // Without the flag, the change handlers would run while the page is half filled and recompute
  // the output size from fields that do not belong together yet.
  m_filling = true;
  SetDlgItemInt(1082, static_cast<platform::UINT>(w.left));
  SetDlgItemInt(1083, static_cast<platform::UINT>(w.top));
  SetDlgItemInt(1014, static_cast<platform::UINT>(w.width));
  SetDlgItemInt(1015, static_cast<platform::UINT>(w.height));
  SetDlgItemInt(1016, static_cast<platform::UINT>(w.outputWidth));
  SetDlgItemInt(1017, static_cast<platform::UINT>(w.outputHeight));
  CheckDlgButton(1085, w.outputCapturedSize ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  m_filling = false;
  UpdateEnabling();
  if (QWidget* page = Widget()) {
    // Two filters with different reach: this one watches the page and its four area edits for as
    // long as the page lives, while m_captureTap is only created here. DoStep installs it on the
    // whole application when a capture starts, and EndCapture takes it off.
    m_pageTap = std::make_unique<EventTap>([this](QObject* watched, QEvent* event) { return OnPageEvent(watched, event); });
    page->installEventFilter(m_pageTap.get());
    m_captureTap =
        std::make_unique<EventTap>([this](QObject* watched, QEvent* event) { return OnCaptureEvent(watched, event); });
    for (int id : {1082, 1083, 1014, 1015}) {
      if (QWidget* edit = GetDlgItem(id)) edit->installEventFilter(m_pageTap.get());
    }
  }
  return TRUE;
}

void CPgScreenCap::CutToScreen(int id) {
  // The area ends at the desktop's edge: what is cut to is what Left (or Top) leaves of it, the
  // bound OK then holds the value to.
  const QRect desktop = Desktop();
  // QRect::right() is the last column inside the rectangle, not the edge: a desktop 1920 wide that
  // starts at 0 has right() 1919, hence the + 1. The same holds for bottom().
  const CaptureAreaLimits limits = LimitsOfCaptureArea(Number(1082), Number(1083), desktop.right() + 1, desktop.bottom() + 1);
  const int most = id == 1014 ? limits.width : limits.height;
  // A limit of 0 or less is not applied, since it would replace the number with a useless size;
  // the range check in OnKillActive then deals with the position. Setting the text also runs the
  // change handler, which brings the output size along.
  if (most > 0 && Number(id) > most) SetDlgItemInt(id, static_cast<platform::UINT>(most));
}

bool CPgScreenCap::OnPageEvent(QObject* watched, QEvent* event) {
  QWidget* page = Widget();
  if (event->type() == QEvent::FocusOut) {
    // A new Left or Top leaves less of the screen to the width or height already there.
    if (watched == GetDlgItem(1014) || watched == GetDlgItem(1082)) CutToScreen(1014);
    if (watched == GetDlgItem(1015) || watched == GetDlgItem(1083)) CutToScreen(1015);
    return false;
  }
  // The area edits share this filter but need it just for the loss of focus; their mouse events go
  // on to them untouched.
  if (watched != page) return false;
  const QEvent::Type type = event->type();
  if (type == QEvent::Hide) {
    DoStep(m_drag.Cancel());
    return false;
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease) {
    return false;
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // Screen coordinates, because the area is drawn on the desktop and the grabbed mouse moves far
  // outside the page.
  const QPoint at = mouse->globalPosition().toPoint();
  if (type == QEvent::MouseMove) {
    DoStep(m_drag.Move(at.x(), at.y()));
    return m_drag.Capturing();
  }
  const bool press = type != QEvent::MouseButtonRelease;
  if (mouse->button() == Qt::LeftButton) {
    // With "Entire desktop" the area is the whole desktop: there is none to draw.
    if (press && IsDlgButtonChecked(1084) == platform::BST_CHECKED) return false;
    DoStep(press ? m_drag.LeftDown() : m_drag.LeftUp());
    return true;
  }
  if (mouse->button() == Qt::RightButton && m_drag.Capturing()) {
    // The right button counts only while a capture runs. The edits' present contents go along as
    // texts, not numbers, so that a Restore step can put back exactly what stood there, even an
    // empty field.
    DoStep(press ? m_drag.RightDown(at.x(), at.y(),
                                    {GetDlgItemText(1082), GetDlgItemText(1083), GetDlgItemText(1014), GetDlgItemText(1015)})
                 : m_drag.RightUp(at.x(), at.y()));
    return true;
  }
  return m_drag.Capturing();
}

bool CPgScreenCap::OnCaptureEvent(QObject* watched, QEvent* event) {
  if (!m_drag.Capturing()) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
      // Escape gives the capture up; no other key reaches the sheet meanwhile, so that neither
      // a field nor OK changes under the drag.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) DoStep(m_drag.Cancel());
      // Escape is taken too, after the cancel; passed on, it would reach the sheet as an ordinary
      // key.
      return true;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
      return true;
    // The filter sits on the application and sees this event for many widgets. Only the one for
    // the page's own top-level window cancels, and it is passed on so that the window still
    // handles it.
    case QEvent::WindowDeactivate:
      // Another window took the user away: the capture is lost.
      if (QWidget* page = Widget(); page && watched == page->window()) DoStep(m_drag.Cancel());
      return false;
    default:
      return false;
  }
}

void CPgScreenCap::DoStep(CCaptureAreaDrag::Action action) {
  using Action = CCaptureAreaDrag::Action;
  QWidget* page = Widget();
  if (action == Action::None || !page) return;
  if (action == Action::Capture) {
    // With the mouse grabbed, the page gets moves and clicks from anywhere on the screen, which
    // OnPageEvent feeds to m_drag. EndCapture has to undo both the grab and the filter.
    page->grabMouse();
    if (m_captureTap) qApp->installEventFilter(m_captureTap.get());
    return;
  }
  if (action == Action::Release) {
    EndCapture();
    return;
  }
  // The drag passes through widths and heights of 0, where the fixed aspect would lose the
  // output size for good: the output follows the area once it is taken, and a lost capture
  // leaves it as it was. "Output captured size" copies each value as it comes.
  const CaptureArea& area = m_drag.Area();
  const CCaptureAreaDrag::Texts& saved = m_drag.SavedTexts();
  const CCaptureAreaDrag::Texts texts =
      action == Action::Restore ? saved
                                : CCaptureAreaDrag::Texts{std::to_string(area.left), std::to_string(area.top),
                                                          std::to_string(area.width), std::to_string(area.height)};
  // While this is set, OnCaptureSize skips the aspect calculation but still copies to the output
  // size when "Output captured size" is checked.
  m_aspectGuard = true;
  SetDlgItemText(1082, texts[0]);
  SetDlgItemText(1083, texts[1]);
  SetDlgItemText(1014, texts[2]);
  SetDlgItemText(1015, texts[3]);
  m_aspectGuard = false;
  if (action == Action::Anchor || action == Action::Follow) {
    m_band.Draw(QRect(area.left, area.top, area.width, area.height));
    return;
  }
  m_band.Erase();
  EndCapture();
  // Catches up on the aspect calculation held back during the drag. It does nothing unless the
  // fixed aspect box is checked, and Restore leaves it out because the old area is back.
  if (action == Action::Finish) OnFixedAspect();
}

void CPgScreenCap::EndCapture() {
  // Can be called with no capture running: removing a filter that is not installed has no effect,
  // and the mouse is released only if this page holds it.
  if (m_captureTap) qApp->removeEventFilter(m_captureTap.get());
  if (QWidget* page = Widget(); page && QWidget::mouseGrabber() == page) page->releaseMouse();
}

void CPgScreenCap::UpdateEnabling() {
  const bool desktop = IsDlgButtonChecked(1084) == platform::BST_CHECKED;
  for (int id : {1082, 1083, 1014, 1015}) EnableDlgItem(id, !desktop);
  const bool captured = IsDlgButtonChecked(1085) == platform::BST_CHECKED;
  for (int id : {1016, 1017, 1086}) EnableDlgItem(id, !captured);
}

void CPgScreenCap::OnEntireDesktop() {
  if (IsDlgButtonChecked(1084) == platform::BST_CHECKED) {
    const QRect desktop = Desktop();
    // Ticking the box fills the four edits and UpdateEnabling then locks them; clearing it unlocks
    // them and leaves the numbers. OnKillActive reads the edits, not this box, so the tick itself
    // is not stored.
    SetDlgItemInt(1082, 0);
    SetDlgItemInt(1083, 0);
    SetDlgItemInt(1014, static_cast<platform::UINT>(desktop.width()));
    SetDlgItemInt(1015, static_cast<platform::UINT>(desktop.height()));
  }
  UpdateEnabling();
}

void CPgScreenCap::OnOutputCaptured() {
  if (IsDlgButtonChecked(1085) == platform::BST_CHECKED) {
    SetDlgItemText(1016, GetDlgItemText(1014));
    SetDlgItemText(1017, GetDlgItemText(1015));
  }
  UpdateEnabling();
}

void CPgScreenCap::OnFixedAspect() {
  if (IsDlgButtonChecked(1086) != platform::BST_CHECKED) return;
  int ow = Number(1016), oh = Number(1017);
  // The last argument true keeps the output width and recomputes the height: a capture of 1600 x
  // 1200 with output width 800 gives output height 600.
  AdjustAspect(Number(1014), Number(1015), ow, oh, true);
  m_aspectGuard = true;
  SetDlgItemInt(1017, static_cast<platform::UINT>(oh));
  m_aspectGuard = false;
}

void CPgScreenCap::OnCaptureSize(bool width) {
  if (m_filling) return;
  // "Output captured size" goes before the fixed aspect and is a plain copy of the text. In the
  // aspect case, a capture of 1600 x 1200 with output 800 x 600 whose width is changed to 800
  // keeps the output height 600 and gets output width 400.
  if (IsDlgButtonChecked(1085) == platform::BST_CHECKED) {
    SetDlgItemText(width ? 1016 : 1017, GetDlgItemText(width ? 1014 : 1015));
  } else if (IsDlgButtonChecked(1086) == platform::BST_CHECKED && !m_aspectGuard) {
    int ow = Number(1016), oh = Number(1017);
    // A new capture width keeps the output height and recomputes the output width, and the
    // other way round.
    AdjustAspect(Number(1014), Number(1015), ow, oh, !width);
    m_aspectGuard = true;
    SetDlgItemInt(width ? 1016 : 1017, static_cast<platform::UINT>(width ? ow : oh));
    m_aspectGuard = false;
  }
}

void CPgScreenCap::OnOutputSize(bool width) {
  if (m_filling || m_aspectGuard || IsDlgButtonChecked(1086) != platform::BST_CHECKED) return;
  int ow = Number(1016), oh = Number(1017);
  AdjustAspect(Number(1014), Number(1015), ow, oh, width);
  // Writing the other output edit raises its own change notice. Without the guard that would
  // recompute the edit the user is typing in, and rounding could alter it under the cursor.
  m_aspectGuard = true;
  SetDlgItemInt(width ? 1017 : 1016, static_cast<platform::UINT>(width ? oh : ow));
  m_aspectGuard = false;
}

platform::BOOL CPgScreenCap::OnKillActive() {
  // The capture area lies on the whole virtual desktop, so "Entire desktop" always passes; it
  // ends at the desktop's edge, so the width and height allowed are what the left and top
  // leave. The output is scaled from it and may be any size up to 4000 x 3000.
  const QRect desktop = Desktop();
  ScreenWindow w;
  // Left and Top are checked first, against the limits at 0, 0, because the limits for width and
  // height depend on them. With a desktop that ends at 1920, a Left of 1000 leaves at most 920 for
  // the width. The results gather in a local and reach the sheet only when the whole page has
  // passed.
  CaptureAreaLimits limits = LimitsOfCaptureArea(0, 0, desktop.right() + 1, desktop.bottom() + 1);
  if (!sheets::CheckIntRange(*this, 1082, 0, limits.left, w.left) ||
      !sheets::CheckIntRange(*this, 1083, 0, limits.top, w.top)) {
    return FALSE;
  }
  limits = LimitsOfCaptureArea(w.left, w.top, desktop.right() + 1, desktop.bottom() + 1);
  if (!sheets::CheckIntRange(*this, 1014, 1, limits.width, w.width) ||
      !sheets::CheckIntRange(*this, 1015, 1, limits.height, w.height) ||
      !sheets::CheckIntRange(*this, 1016, 1, kMaxOutputWidth, w.outputWidth) ||
      !sheets::CheckIntRange(*this, 1017, 1, kMaxOutputHeight, w.outputHeight)) {
    return FALSE;
  }
  w.outputCapturedSize = IsDlgButtonChecked(1085) == platform::BST_CHECKED;
  m_dlg.Values().window = w;
  return TRUE;
}

void CPgScreenCap::OnHelp() { sheets::PostHelp(m_dlg.MainWindow(), kHelpTopic); }

// ---- Wireless Devices -----------------------------------------------------------------------------

WirelessDefault DefaultWirelessImage(int kind) {
  // Indexed by kind, in the same order as kWirelessNames; a change to one table needs the same
  // change in the other.
  static constexpr WirelessDefault kDefaults[kWirelessKinds] = {
      {80, 60, true}, {112, 84, false}, {160, 120, false}, {160, 120, false}, {120, 90, false}};
  return kind >= 0 && kind < kWirelessKinds ? kDefaults[kind] : WirelessDefault{0, 0, false};
}

// Accepts digits only and returns 0 for everything it refuses: empty text, a sign, a space or a
// number too large. A typed "0" is therefore refused as well. "160" builds up as 1, 16, 160;
// "2147483648" is turned down at its last digit. The test inside the loop also keeps `value` far
// below the point where the multiplication could overflow.
int ParseWirelessSize(const std::string& text) {
  if (text.empty() || text.size() > 19) return 0;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // Larger than any image: refused like a bad number rather than wrapped.
    if (value > 0x7FFFFFFF) return 0;
  }
  return static_cast<int>(value);
}

CPgWireless::CPgWireless(CVideoSettingsDlg& dlg) : StoringPage(217), m_dlg(dlg) {
  Map(this)
      .Notify(1014, EN_CHANGE, &CPgWireless::OnSizeEdited)
      .Notify(1015, EN_CHANGE, &CPgWireless::OnSizeEdited)
      .Notify(1106, BN_CLICKED, &CPgWireless::OnColour)
      .Notify(1107, BN_CLICKED, &CPgWireless::OnColour);
}

QTreeWidgetItem* CPgWireless::Row(int index) const {
  auto* list = GetDlgItemAs<QTreeWidget>(1101);
  return list && index >= 0 ? list->topLevelItem(index) : nullptr;
}

platform::BOOL CPgWireless::OnInitDialog() {
  auto* list = GetDlgItemAs<QTreeWidget>(1101);
  if (!list) return TRUE;
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHeaderLabels({QString::fromStdString(platform::LoadString(2282)),
                         QString::fromStdString(platform::LoadString(2284)),
                         QString::fromStdString(platform::LoadString(2283))});
  const WirelessNodes& nodes = m_dlg.Wireless();
  for (int kind = 0; kind < kWirelessKinds; ++kind) {
    const WirelessDefault d = DefaultWirelessImage(kind);
    const CWirelessNode* node = nodes[kind];
    auto* row = new QTreeWidgetItem(list);
    row->setText(0, QString::fromStdString(platform::LoadString(kWirelessNames[kind])));
    // The row carries its kind, so that SelectKind and the selection handler do not depend on the
    // row's position.
    row->setData(0, Qt::UserRole, kind);
    row->setText(1, QString::fromStdString(SizeText(std::to_string(node ? node->m_width : d.width),
                                                    std::to_string(node ? node->m_height : d.height))));
    row->setText(2, QString::fromStdString(ColourText(node ? node->m_grayscale : d.grayscale)));
  }
  for (int column = 0; column < 3; ++column) list->resizeColumnToContents(column);
  // A row is left only when its values are valid; the row that was left is saved first.
  QObject::connect(list, &QTreeWidget::currentItemChanged, list,
                   [this, list](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                     if (m_filling || !now || now == before) return;
                     // The signal comes after the selection has moved, so a refusal has to move it
                     // back. m_filling keeps that second change from entering this handler again.
                     if (before && m_currentRow >= 0 && !ValidateCurrent()) {
                       m_filling = true;
                       list->setCurrentItem(before);
                       m_filling = false;
                       return;
                     }
                     // Has to come before SelectKind, which overwrites the edits that ApplyCurrent
                     // reads and switches m_currentKind to the new row.
                     if (m_currentRow >= 0) ApplyCurrent();
                     SelectKind(now->data(0, Qt::UserRole).toInt());
                   });
  SelectKind(m_startKind);
  GotoDlgCtrl(1014);
  return TRUE;
}

void CPgWireless::SelectKind(int kind) {
  auto* list = GetDlgItemAs<QTreeWidget>(1101);
  int index = -1;
  for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->data(0, Qt::UserRole).toInt() == kind) index = i;
  }
  // An unknown kind leaves no current row, and OnKillActive then has nothing to check or save.
  if (index < 0) {
    m_currentKind = m_currentRow = -1;
    return;
  }
  m_currentKind = kind;
  m_currentRow = index;
  const WirelessDefault d = DefaultWirelessImage(kind);
  const CWirelessNode* node = m_dlg.Wireless()[kind];
  // Keeps the handlers quiet during the switch. Otherwise the new width would be written to the
  // row together with the height of the kind shown before, and setCurrentItem would start another
  // row change.
  m_filling = true;
  list->setCurrentItem(list->topLevelItem(index));
  SetDlgItemInt(1014, static_cast<platform::UINT>(node ? node->m_width : d.width));
  SetDlgItemInt(1015, static_cast<platform::UINT>(node ? node->m_height : d.height));
  const bool grey = node ? node->m_grayscale : d.grayscale;
  CheckRadioButton(1106, 1107, grey ? 1106 : 1107);
  char title[256];
  std::snprintf(title, sizeof title, platform::LoadString(2287).c_str(), platform::LoadString(kWirelessNames[kind]).c_str());
  SetDlgItemText(1102, title);
  m_filling = false;
}

bool CPgWireless::ValidateCurrent() {
  for (auto [id, message] : {std::pair{1014, 2288u}, std::pair{1015, 2289u}}) {
    if (ParseWirelessSize(GetDlgItemText(id)) == 0) {
      platform::MessageBox(this, platform::LoadString(message), platform::LoadString(2056),
                           platform::MB_OK | platform::MB_ICONEXCLAMATION);
      GotoDlgCtrl(id);
      return false;
    }
  }
  return true;
}

void CPgWireless::OnSizeEdited() {
  if (m_filling) return;
  if (QTreeWidgetItem* row = Row(m_currentRow)) {
    // Shows the text as typed, even when it is no valid size yet. ApplyCurrent later replaces it
    // with the parsed numbers, so "0160" turns into 160.
    row->setText(1, QString::fromStdString(SizeText(GetDlgItemText(1014), GetDlgItemText(1015))));
  }
}

void CPgWireless::OnColour() {
  if (m_filling) return;
  if (QTreeWidgetItem* row = Row(m_currentRow)) {
    row->setText(2, QString::fromStdString(ColourText(IsDlgButtonChecked(1106) == platform::BST_CHECKED)));
  }
}

// Callers run ValidateCurrent first; this method does not check the sizes again, and a refused
// text would be taken as 0.
void CPgWireless::ApplyCurrent() {
  const int kind = m_currentKind;
  if (kind < 0 || kind >= kWirelessKinds) return;
  const int width = ParseWirelessSize(GetDlgItemText(1014));
  const int height = ParseWirelessSize(GetDlgItemText(1015));
  const bool grey = IsDlgButtonChecked(1106) == platform::BST_CHECKED;
  if (QTreeWidgetItem* row = Row(m_currentRow)) {
    row->setText(1, QString::fromStdString(SizeText(std::to_string(width), std::to_string(height))));
    row->setText(2, QString::fromStdString(ColourText(grey)));
  }
  // A reference to the sheet's slot for this kind, so that the assignment further down makes a new
  // node known to the sheet.
  CWirelessNode*& node = m_dlg.Wireless()[kind];
  if (node) {
    node->m_width = width;
    node->m_height = height;
    node->m_grayscale = grey;
    node->Save();
    return;
  }
  const WirelessDefault d = DefaultWirelessImage(kind);
  // A kind without a node stands for the defaults, so none is made while the values equal them.
  // For kind 1, 112 x 84 in colour creates nothing; the same size in greyscale creates a node.
  if (width == d.width && height == d.height && grey == d.grayscale) return;
  auto* parent = dynamic_cast<CSwitchNode*>(m_dlg.WirelessParent());
  if (!parent) return;
  const std::string name = platform::LoadString(kWirelessNames[kind]);
  auto created = std::make_unique<CWirelessNode>(name.c_str(), kWirelessNodeImage, 12, -1, parent);
  const auto captureId = static_cast<std::uint32_t>(parent->GetId());
  created->m_kind = kind;
  created->m_width = width;
  created->m_height = height;
  created->m_grayscale = grey;
  // The parent's id holds the device in its upper 16 bits and the input, counted from 1, in the
  // lower ones: 0x00030002 gives device 3 and input index 1. The unsigned type keeps the shift
  // from dragging a sign bit along.
  created->m_device = static_cast<int>(captureId >> 16);
  created->m_inputIndex = static_cast<int>(captureId & 0xFFFF) - 1;
  created->m_sourceType = parent->Type();
  created->m_sourceId = captureId;
  created->m_id = CWirelessNode::AllocateId();
  // Without an id or a stored record the kind keeps no node; the list still shows the values.
  if (created->m_id < 0 || !created->Save()) return;
  // The plain pointer is taken before the move, after which `created` is empty. From then on the
  // parent owns the node, and the sheet's slot only refers to it.
  node = created.get();
  m_dlg.AddCreatedWireless(node);
  parent->AddItem(std::move(created));
}

platform::BOOL CPgWireless::OnKillActive() {
  if (m_currentRow >= 0) {
    if (!ValidateCurrent()) return FALSE;
    ApplyCurrent();
  }
  // If the page is built again, OnInitDialog opens with the kind shown last.
  m_startKind = m_currentKind;
  return TRUE;
}

void CPgWireless::OnHelp() { sheets::PostHelp(m_dlg.MainWindow(), kHelpTopic); }

// ---- The sheet ------------------------------------------------------------------------------------

CVideoSettingsDlg::CVideoSettingsDlg(platform::Wnd* parent, CRegKeyTree& settings, VideoSource source,
                                     const std::string& nodeName, int ceilingKbps, bool switched, int startPage,
                                     std::string mediaSourceKey, platform::HWND mainWindow)
    : PropertySheet("", parent, StartIndex(source.screen, startPage)),
      m_settings(settings),
      m_source(std::move(source)),
      m_switched(switched),
      m_mediaSourceKey(std::move(mediaSourceKey)),
      m_mainWindow(mainWindow),
      m_startPage(startPage) {
  // Uses m_source because `source` has been moved from by now; the base class, initialised before
  // the members, could still read source.screen.
  m_loaded = LoadVideoSettings(m_settings, m_source, ceilingKbps, m_values);
  // Without the source's key nothing is stored on OK; the rate shown is still one OK accepts.
  if (!m_loaded) m_values.frameRate = FrameRateFromPeriod(0, ceilingKbps);
  // StartIndex relies on this order of pages, so the two have to change together.
  if (m_source.screen) {
    AddPage(&m_screen);
    AddPage(&m_performance);
  } else {
    AddPage(&m_performance);
    AddPage(&m_driver);
  }
  AddPage(&m_advanced);
  AddPage(&m_wirelessPage);
  char title[512];
  std::snprintf(title, sizeof title, platform::LoadString(2437).c_str(), nodeName.c_str());
  SetTitle(title);
}

void CVideoSettingsDlg::SetWireless(CSourceNode* node, const WirelessNodes& nodes, int startKind) {
  m_wirelessParent = node;
  m_wireless = nodes;
  // The start kind matters only when the sheet opens on the wireless page. It is read in that
  // page's OnInitDialog, so a call after the page has been created would not change the row
  // selected.
  if (m_startPage == 4) m_wirelessPage.SetStartKind(startKind);
}

platform::BOOL CVideoSettingsDlg::OnInitDialog() {
  // The values reach the registry and the capture process only on OK.
  if (QWidget* apply = GetDlgItem(platform::ID_APPLY_NOW)) apply->setVisible(false);
  // Every page is created once, so that OK stores each of them.
  const int start = GetActiveIndex();
  for (int i = 0; i < GetPageCount(); ++i) SetActivePage(i);
  SetActivePage(start);
  return TRUE;
}

platform::INT_PTR CVideoSettingsDlg::Run() {
  const platform::INT_PTR result = DoModal();
  // OnKillActive has gathered the pages' values by the time DoModal returns. m_saved keeps a
  // second Run from storing them again, and the result is returned unchanged even when nothing was
  // stored.
  if (result == platform::IDOK && m_loaded && !m_saved) {
    SaveVideoSettings(m_settings, m_source, m_values);
    m_saved = true;
  }
  return result;
}
