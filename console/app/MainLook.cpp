/*
 * Gives the main window its drawn look: skin background, logo and caption buttons, the panel
 * column, the bottom strip and the appearance menu. Create builds the controls once and gathers
 * their sizes in m_metrics; LayoutControls turns these and the window size into m_layout, places
 * the controls and renders the background, and runs again on each resize. Changes of appearance,
 * reloaded pictures and display changes end in the same layout step. Pictures may be released and
 * loaded again, and m_appearance records which set to load.
 */
#include "console/app/MainLook.h"

#include <algorithm>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

#include "console/controls/OwnerMessages.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/StringTable.h"

namespace {

// An entry draws its picture in one of two ways: image 0 or higher is an index into the shared
// panel images, while -1 goes with a bitmap of its own. A zero caption falls back to text, and a
// zero secondLine means a single line.
struct PanelEntry {
  int id;
  int image;  // -1: an icon bitmap instead
  platform::UINT caption;
  platform::UINT bitmap;
  platform::UINT secondLine;
  const char* text = nullptr;  // a caption with no string of its own
};

// The panel column, top to bottom: the module panels, the nine tiles, the lower panel.
constexpr PanelEntry kPanels[kColumnPanelCount] = {
    {kWebcastPanelId, -1, 2306, 248, 0}, {1132, 1, 2308, 0, 0}, {1133, 2, 2309, 0, 0}, {1135, 9, 2311, 0, 0},
    {650, 0, 2152, 0, 0},                {651, 1, 2172, 0, 0},  {652, 2, 2153, 0, 0},  {653, 3, 2154, 0, 0},
    {654, 4, 2419, 0, 0},                {655, 5, 2395, 0, 0},  {656, 6, 2155, 0, 0},  {657, 7, 2156, 0, 0},
    {658, 8, 2157, 0, 0},                {kLowerPanelId, -1, 0, 243, 2295, "Preview Tamrel"},
};

// Module panels are taller than the tiles; the lower panel holds two lines.
int PanelHeight(int index) {
  // Heights go by position in kPanels, so the module panels must stay first and the lower panel
  // last when the table changes.
  if (index < kModulePanelCount) return 30;
  return index == kColumnPanelCount - 1 ? 38 : 24;
}

// The window is the button's Qt parent and deletes it. The id property is what identifies the
// button, and without a focus policy a click leaves the keyboard focus where it was.
CSchemeBitmapButton* MakeBitmapButton(QWidget* window, int id) {
  auto* button = new CSchemeBitmapButton(window);
  button->setProperty(platform::kControlIdProperty, id);
  button->setFocusPolicy(Qt::NoFocus);
  SendClicksToOwner(button);
  return button;
}

}  // namespace

// The appearance chooser: the presets a user tells apart (index 1 is drawn as index 0).
namespace {

// Pairs a menu text with its scheme index, because the two orders differ: "&Grey" is the third
// item but has index 3, not 2.
struct AppearanceEntry {
  int index;
  const char* text;
};
constexpr AppearanceEntry kAppearances[] = {{0, "&Orange"}, {2, "&Blue"}, {3, "&Grey"}};
// Commands start at 1 so that 0, the result of a menu closed without a choice, stays distinct from
// the first item.
constexpr platform::UINT kFirstAppearanceCommand = 1;

}  // namespace

CMainLook::~CMainLook() {
  // Both connections call into this object but are bound to the window, which may live longer, so
  // they have to be cut by hand.
  QObject::disconnect(m_primaryConnection);
  QObject::disconnect(m_screenConnection);
  // The decorator is removed just when Create has made the painter, since it must not be used
  // after the painter is gone.
  if (m_menuPainter) platform::SetPopupMenuDecorator(nullptr);
}

// Presets 1 to 3 are compared; preset 0 needs no test because empty or unknown text ends there as
// well.
int AppearanceIndexOfScheme(const std::string& schemeText) {
  if (schemeText.empty()) return 0;
  for (int index = 1; index < 4; ++index) {
    if (schemeText == SchemePreset(index)) return index;
  }
  return 0;
}

void CMainLook::Create(QWidget* window, QTreeWidget* moduleTree, QTreeWidget* sourceTree, int appearanceIndex,
                       bool switchersConfigured) {
  // A second call does nothing, so controls and connections are never made twice.
  if (!window || m_window) return;
  m_window = window;
  // The window draws its own edges and rounds its corners (LayoutControls): no frame of the
  // window manager's.
  window->setWindowFlag(Qt::FramelessWindowHint, true);
  window->setMaximumSize(kMaximumWindow - m_metrics.frame);
  m_trees[0] = moduleTree;
  m_trees[1] = sourceTree;
  m_appearance = appearanceIndex;
  // The template's stand-ins for the logo and caption buttons give way to the drawn ones; the
  // window keeps their ids for its commands.
  for (int id : {kLogoButtonId, kHelpButtonId, kMinimiseButtonId, kCloseButtonId}) {
    for (QWidget* child : window->findChildren<QWidget*>()) {
      if (child->property(platform::kControlIdProperty).toInt() == id) child->hide();
    }
  }
  for (QWidget* child : window->findChildren<QWidget*>()) {
    // The bottom bar's placeholder: the strip takes its place.
    if (child->property(platform::kControlIdProperty).toInt() == 1030) child->hide();
  }
  m_background = new CSkinBackground(window);
  // From here on each resize reported by the background lays out all controls again.
  m_background->onWindowResized = [this](const QSize&) { LayoutControls(); };
  m_logo = MakeBitmapButton(window, kLogoButtonId);
  m_captionButtons[0] = MakeBitmapButton(window, kCloseButtonId);
  m_captionButtons[1] = MakeBitmapButton(window, kMinimiseButtonId);
  m_captionButtons[2] = MakeBitmapButton(window, kHelpButtonId);
  m_captionButtons[1]->setToolTip("Minimize");
  m_resources.AttachButtons(m_logo, m_captionButtons[0], m_captionButtons[1], m_captionButtons[2]);
  // Must come after the buttons are attached and before Measure, which reads the sizes of their
  // bitmaps, and before the skin pixel is sampled below.
  m_resources.Reload(m_appearance);
  m_captionButtons[2]->hide();  // the help button is made hidden
  // The panel colour is taken from the skin picture at x 10, y 22. It is set before the panels are
  // made, and Recolour sets it again before they are redrawn.
  RegisterColour(&m_panelColour, ColorRefFromRgb(m_resources.Skin().Image().pixel(10, 22)));
  SetPanelColour(m_panelColour.original);
  for (QTreeWidget* tree : m_trees) {
    if (tree) tree->setIconSize(QSize(16, 16));
  }
  // The candidates may have been set before Create; SetChooserCandidates passes later changes on
  // to the painter.
  m_menuPainter = std::make_unique<CIconMenu>(&m_resources.SmallImages(), m_chooserCandidates);
  m_menuPainter->Install();
  MakePanels();
  MakeStrip();
  Measure(switchersConfigured);
  // The background covers the window, so its siblings are raised above it. Direct children are
  // enough, as deeper ones move with their parents.
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child != m_background) child->raise();
  }
  m_background->lower();
  m_logo->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(m_logo, &QWidget::customContextMenuRequested, m_logo, [this](const QPoint& point) {
    // A negative index means that the menu was closed without a choice, and the appearance stays.
    const int index = ChooseAppearance(m_logo->mapToGlobal(point));
    if (index >= 0) SetAppearance(index);
  });
  WatchScreen(QGuiApplication::primaryScreen());
  // When another screen becomes primary the geometry watch has to move to it first; the change
  // itself is then handled like a change of resolution.
  m_primaryConnection = QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, window, [this](QScreen* screen) {
    WatchScreen(screen);
    OnDisplayChange();
  });
}

// Drops the previous connection first, so at most one screen is watched; with a null screen none
// is.
void CMainLook::WatchScreen(QScreen* screen) {
  QObject::disconnect(m_screenConnection);
  if (!screen || !m_window) return;
  m_screenConnection = QObject::connect(screen, &QScreen::geometryChanged, m_window, [this] { OnDisplayChange(); });
}

// Works in two passes, because all panels share the width of the widest one, which is known only
// after each has its caption and picture.
void CMainLook::MakePanels() {
  int width = 0;
  for (int i = 0; i < kColumnPanelCount; ++i) {
    const PanelEntry& entry = kPanels[i];
    auto* panel = new CPanelButton(m_window);
    const std::string caption = entry.caption ? platform::LoadString(entry.caption) : std::string(entry.text ? entry.text : "");
    // The rectangle is a placeholder that LayoutControls replaces.
    panel->Create(entry.image, caption, QRect(0, 0, 10, 10), m_window, entry.id,
                  entry.image >= 0 ? &m_resources.PanelImages() : nullptr);
    if (entry.bitmap) {
      const std::string second = entry.secondLine ? platform::LoadString(entry.secondLine) : std::string();
      panel->SetIconBitmap(entry.bitmap, entry.secondLine ? second.c_str() : nullptr, 2);
    }
    panel->setFocusPolicy(Qt::NoFocus);
    m_panels[static_cast<std::size_t>(i)] = panel;
    width = std::max(width, panel->sizeHint().width());
  }
  m_metrics.panels.clear();
  for (int i = 0; i < kColumnPanelCount; ++i) m_metrics.panels.push_back(QSize(width, PanelHeight(i)));
}

void CMainLook::MakeStrip() {
  m_strip.Create(kBottomStripCount, QRect(15, 0, 300, m_metrics.stripHeight), m_window, kBottomStripFirstId);
  // Help, Home Page and Messages are fixed-width bitmap buttons, Setup too; the address takes
  // the rest.
  const int weights[kBottomStripCount] = {-29, -29, 100, -22, -22};
  // Two bitmaps for the face of each button. The zeros belong to the address element, which the
  // loop sets up as flat text and never gives a bitmap.
  const platform::UINT faces[kBottomStripCount][2] = {{253, 254}, {265, 264}, {0, 0}, {235, 236}, {1121, 1122}};
  for (int i = 0; i < kBottomStripCount; ++i) {
    // The fixed widths add up to 29 + 29 + 22 + 22 = 102, so a strip of 300 leaves about 198 for
    // the address.
    m_strip.Element(i)->m_weight = weights[i];
    if (i == 2) {
      m_strip.SetFrameMode(i, CFlatButton::kFrameFlat);
      m_strip.ShowStatic(i);
      continue;
    }
    m_strip.SetContentMode(i, CFlatButton::kContentIcon);
    m_strip.SetFrameMode(i, CFlatButton::kFrameBitmap);
    m_strip.SetFaceBitmaps(i, faces[i][0], faces[i][1]);
    m_strip.ShowButton(i);
  }
}

// Reads sizes from the finished buttons and trees, so it has to run after they are made and their
// pictures are loaded.
void CMainLook::Measure(bool switchersConfigured) {
  for (std::size_t i = 0; i < m_captionButtons.size(); ++i) m_metrics.captionButtons[i] = m_captionButtons[i]->BitmapSize();
  m_metrics.logo = m_logo->BitmapSize() + QSize(0, 3);
  const char* sample = switchersConfigured ? "Video 1(a) [COM1] - Webcasting" : "Video A - Webcasting";
  m_metrics.sampleCaptionWidth = QFontMetrics(m_window->font()).horizontalAdvance(sample);
  // The source tree is preferred and the module tree is the substitute; with neither, the extra
  // width keeps its earlier value.
  if (QTreeWidget* tree = m_trees[1] ? m_trees[1] : m_trees[0]) {
    // What a Qt tree adds to a caption of the second level: the root decoration and one
    // indentation, the icon, the margins around icon and text, the frame and a scroll bar.
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    // With an indentation of 20, a margin of 3 and a frame of 1 this gives 40 + 16 + 18 + 2 + 16 =
    // 92 pixels.
    m_metrics.sampleCaptionExtra = 2 * tree->indentation() + 16 + 6 * margin + 2 * tree->frameWidth() + 16;
  }
}

// The leading :: selects the free function; a plain name would find this member, which takes no
// argument.
QSize CMainLook::DefaultClientSize() const { return ::DefaultClientSize(m_metrics); }

void CMainLook::LayoutControls() {
  // The resize below can call back into this method through onWindowResized; the flag stops that
  // nested call.
  if (!m_window || m_inLayout) return;
  m_inLayout = true;
  // While the skin is released the last known size stays in use, so the layout does not change
  // with it.
  m_metrics.skin = m_resources.Skin().IsLoaded() ? m_resources.Skin().Image().size() : m_metrics.skin;
  m_layout = ComputeMainLayout(m_window->size(), m_metrics);
  m_window->setMinimumSize(m_layout.minimumWindow - m_metrics.frame);
  if (m_layout.client != m_window->size()) m_window->resize(m_layout.client);  // widened to the minimum
  // The mask is made after the resize because it must fit the final size.
  m_window->setMask(RoundedWindowRegion(m_window->size()));
  m_logo->setGeometry(m_layout.logo);
  for (std::size_t i = 0; i < m_captionButtons.size(); ++i) m_captionButtons[i]->setGeometry(m_layout.captionButtons[i]);
  // Both trees get the same rectangle, one over the other.
  for (QTreeWidget* tree : m_trees) {
    if (tree) tree->setGeometry(m_layout.trees);
  }
  for (std::size_t i = 0; i < m_panels.size(); ++i) m_panels[i]->setGeometry(m_layout.panels[i]);
  m_strip.Layout(m_layout.strip.x(), m_layout.strip.y(), m_layout.strip.width(), m_layout.strip.height(), 0);
  if (m_resources.Skin().IsLoaded()) {
    m_background->SetBackground(RenderMainBackground(m_resources.Skin().Image(), m_layout, m_panelColour.Colour()));
  }
  m_inLayout = false;
}

// The panel colour is set before the panels redraw with it, and LayoutControls renders the
// background anew.
void CMainLook::Recolour() {
  if (!m_window) return;
  SetPanelColour(m_panelColour.original);
  for (CPanelButton* panel : m_panels) panel->Recolour();
  LayoutControls();
  m_window->update();
}

// Acts just when resources are to be limited and are still loaded. The rendered background is
// dropped too, and ReloadResources brings everything back through Recolour.
void CMainLook::ReleaseResources() {
  if (!m_window || !m_limitResources || m_resources.IsReleased()) return;
  m_resources.Release();
  m_background->SetBackground(QImage());
}

void CMainLook::ReloadResources() {
  if (!m_window || !m_resources.IsReleased()) return;
  m_resources.Reload(m_appearance);
  m_captionButtons[2]->hide();
  // The panel faces and the background follow the pictures loaded again.
  Recolour();
}

void CMainLook::OnDisplayChange() {
  if (!m_window) return;
  // Done even for a hidden window, which otherwise leaves the rest of the work until it is shown
  // again.
  ResetColorMap();
  // The pictures come back with the window from the tray; a window hidden there is not shown.
  if (!m_window->isVisible()) return;
  m_window->hide();
  // Without limited resources this pair normally does nothing, and the layout call after it is
  // then the one that refreshes the window.
  ReleaseResources();
  ReloadResources();
  LayoutControls();
  // A smaller screen may have left the window outside it.
  if (QScreen* screen = m_window->screen()) m_window->move(KeepOnScreen(m_window->frameGeometry(), screen->availableGeometry()));
  m_window->show();
}

// An index outside 0 to 3 or a scheme that cannot be set returns false and keeps the old
// appearance. While the pictures are released, or before Create, the index is just stored, and the
// next load uses it.
bool CMainLook::SetAppearance(int appearanceIndex) {
  if (appearanceIndex < 0 || appearanceIndex > 3) return false;
  if (!SetColorScheme(appearanceIndex)) return false;
  m_appearance = appearanceIndex;
  if (m_window && !m_resources.IsReleased()) {
    const auto logo = MainWindowResources::LogoBitmaps(appearanceIndex);
    m_logo->LoadBitmaps(logo.first, logo.second);
    Recolour();
  }
  return true;
}

// Returns the scheme index of the chosen item, not its place in the menu, or -1 for no choice.
int CMainLook::ChooseAppearance(const QPoint& screenPoint) {
  platform::Menu menu;
  // Index 1 has no item of its own, so the check mark goes to the item of index 0.
  const int shown = m_appearance == 1 ? 0 : m_appearance;
  for (std::size_t i = 0; i < std::size(kAppearances); ++i) {
    const platform::UINT checked = kAppearances[i].index == shown ? platform::MF_CHECKED : 0;
    menu.AppendMenu(platform::MF_STRING | checked, kFirstAppearanceCommand + static_cast<platform::UINT>(i),
                    kAppearances[i].text);
  }
  const platform::UINT chosen = menu.TrackPopupMenu(platform::TPM_RETURNCMD | platform::TPM_RIGHTBUTTON,
                                                    screenPoint.x(), screenPoint.y(), nullptr);
  if (chosen < kFirstAppearanceCommand || chosen >= kFirstAppearanceCommand + std::size(kAppearances)) return -1;
  // For "&Grey", command 3 gives position 3 - 1 = 2, whose entry holds index 3.
  return kAppearances[chosen - kFirstAppearanceCommand].index;
}

QIcon CMainLook::TreeIcon(int image) const {
  const QPixmap pixmap = m_resources.SmallImages().Pixmap(image);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

// Just the pointer is kept, so the list must stay alive while it is set here. Before Create there
// is no painter yet, and Create hands the stored pointer over.
void CMainLook::SetChooserCandidates(const std::vector<CSourceNode*>* candidates) {
  m_chooserCandidates = candidates;
  if (m_menuPainter) m_menuPainter->SetCandidates(candidates);
}
