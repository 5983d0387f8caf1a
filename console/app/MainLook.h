#pragma once
// The look of the main window: the skin painted under every control, the logo and caption
// buttons drawn from their bitmaps, the panel column (the four module panels, the nine tiles and
// the lower panel), the bottom strip and the trees' pictures, all placed by the one layout
// routine whenever the window's size changes. The window's template gives the trees and the
// hidden buttons; everything else is made here. GUI thread.

#include <array>
#include <memory>
#include <string>

#include <QIcon>
#include <QMetaObject>
#include <QPoint>

#include "console/controls/ButtonStrip.h"
#include "console/controls/ColorScheme.h"
#include "console/controls/IconMenu.h"
#include "console/controls/MainLayout.h"
#include "console/controls/MainWindowResources.h"
#include "console/controls/PanelButton.h"
#include "console/controls/SchemeBitmapButton.h"
#include "console/controls/SkinBackground.h"

class QScreen;
class QTreeWidget;
class QWidget;

// Ids of the main window's own controls.
inline constexpr int kLogoButtonId = 1112;
inline constexpr int kHelpButtonId = 1110;
inline constexpr int kMinimiseButtonId = 1109;
inline constexpr int kCloseButtonId = 1108;
inline constexpr int kWebcastPanelId = 1131;
inline constexpr int kLowerPanelId = 1124;
inline constexpr int kFirstTileId = 650;
inline constexpr int kBottomStripFirstId = 700;
inline constexpr int kBottomStripCount = 5;  // Help, Home Page, the web address, Messages, Setup

// The appearance index (0-3) whose preset is the scheme text; 0 for any other text.
int AppearanceIndexOfScheme(const std::string& schemeText);

class CMainLook {
 public:
  CMainLook() = default;
  ~CMainLook();
  CMainLook(const CMainLook&) = delete;
  CMainLook& operator=(const CMainLook&) = delete;

  // Loads the pictures and makes the controls over the window; the trees are the template's.
  void Create(QWidget* window, QTreeWidget* moduleTree, QTreeWidget* sourceTree, int appearanceIndex,
              bool switchersConfigured);
  bool IsCreated() const { return m_window != nullptr; }

  // Places every control for the window's size (widened to the minimum) and repaints the skin.
  void LayoutControls();
  // Rebuilds what the scheme colours (after SetColorScheme).
  void Recolour();

  // The "Limit Resources" mode: the pictures go while the window sits in the tray. Without the
  // mode both do nothing.
  void SetLimitResources(bool limit) { m_limitResources = limit; }
  bool LimitResources() const { return m_limitResources; }
  void ReleaseResources();
  void ReloadResources();
  bool ResourcesReleased() const { return m_resources.IsReleased(); }

  // The screen's size or depth changed: the colour map is made again at its next use, and a
  // window on the desktop hides, reloads its pictures (in the "Limit Resources" mode), lays
  // itself out, moves back onto the screen when it lies outside, and shows again. A window in
  // the tray stays there. Runs on the primary screen's
  // changes once the look is created.
  void OnDisplayChange();

  // The appearance index (0-3): the colour preset and the logo's pictures. Choosing one stores
  // its preset in "Colors" and recolours the window; false when the colour map cannot be made.
  int Appearance() const { return m_appearance; }
  bool SetAppearance(int appearanceIndex);
  // The chooser of the appearance: a popup of the presets at a screen point (the logo's right
  // button opens it); the index chosen, -1 for none.
  int ChooseAppearance(const QPoint& screenPoint);

  const MainWindowResources& Resources() const { return m_resources; }
  // The node chooser's candidates, whose pictures the chooser's entries show (owned by the
  // caller, who keeps them while the window lives).
  void SetChooserCandidates(const std::vector<CSourceNode*>* candidates);
  const CIconMenu* MenuPainter() const { return m_menuPainter.get(); }
  // The small tree picture of an image index; a null icon without it.
  QIcon TreeIcon(int image) const;
  CPanelButton* Panel(int index) const { return m_panels[static_cast<std::size_t>(index)]; }
  CPanelButton* Tile(int tile) const { return Panel(kModulePanelCount + tile); }
  CButtonStrip& Strip() { return m_strip; }
  CSchemeBitmapButton* CaptionButton(int index) const { return m_captionButtons[static_cast<std::size_t>(index)]; }
  CSchemeBitmapButton* Logo() const { return m_logo; }
  const MainLayout& Layout() const { return m_layout; }
  const MainLayoutMetrics& Metrics() const { return m_metrics; }
  QSize DefaultClientSize() const;

 private:
  void MakePanels();
  void MakeStrip();
  void Measure(bool switchersConfigured);
  void WatchScreen(QScreen* screen);

  QWidget* m_window = nullptr;
  QTreeWidget* m_trees[2] = {nullptr, nullptr};
  int m_appearance = 0;
  MainWindowResources m_resources;
  SchemeColor m_panelColour;
  CSkinBackground* m_background = nullptr;
  CSchemeBitmapButton* m_logo = nullptr;
  std::array<CSchemeBitmapButton*, 3> m_captionButtons{};  // close, minimise, help
  std::array<CPanelButton*, kColumnPanelCount> m_panels{};
  CButtonStrip m_strip;
  MainLayoutMetrics m_metrics;
  MainLayout m_layout;
  std::unique_ptr<CIconMenu> m_menuPainter;  // draws every popup of the window
  const std::vector<CSourceNode*>* m_chooserCandidates = nullptr;
  bool m_inLayout = false;
  bool m_limitResources = false;
  QMetaObject::Connection m_primaryConnection, m_screenConnection;
};
