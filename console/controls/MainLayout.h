#pragma once
// The placement of the main window's fixed controls for any client size: the two trees (one
// rectangle, both trees share it), the panel column (the four module panels, the nine module
// tiles and the lower panel), the bottom button strip, the logo and the three caption buttons,
// with the growth of the skin and the minimum size that follow from them. One pure function,
// for the start-up layout, every resize and every change of the tiles alike. Any thread.
//
// The main window's use (console/controls/tests/DemoWindow.cpp does all of it):
//   metrics.panels = the sizes of its 14 panels; metrics.skin = the skin's size; ...
//   MainLayout layout = ComputeMainLayout(clientSize, metrics);  // widened to the minimum
//   place the trees, panels, caption buttons and logo at the layout's rectangles;
//   strip.Layout(layout.strip.x(), layout.strip.y(), layout.strip.width(), layout.strip.height(), 0);
//   background = RenderMainBackground(skin, layout, panelColour);  // drawn at (0, 0) when painting
// and layout.minimumWindow is the minimum tracking size.

#include <array>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

// Panels of the column, top to bottom.
inline constexpr int kModulePanelCount = 4;  // webcast switch, preview, audio mute, webcast options
inline constexpr int kTileCount = 9;
inline constexpr int kColumnPanelCount = kModulePanelCount + kTileCount + 1;  // and the lower panel

struct MainLayoutMetrics {
  // The skin bitmap 221 and where, in it, the panel column's left edge lies (the skin grows at
  // x = 72 by the column's width less 3).
  QSize skin{87, 110};
  int panelSkinLeft = 70;
  // The trees' fixed left and top edges, the panel column's top, the gaps of the column.
  QPoint treeOrigin{14, 32};
  int panelTop = 32;
  int panelGap = 2;
  int tileGap = 10;           // added between the webcast options panel and the first tile
  int treeToPanels = 19;      // from the trees' right edge to the column
  // Sizes of the column's panels as created (kColumnPanelCount; missing ones count as 0 x 0);
  // the column takes the widest width for all.
  std::vector<QSize> panels;
  // Caption buttons right to left from the client's right edge: close, minimise, help.
  std::array<QSize, 3> captionButtons{QSize(16, 15), QSize(16, 15), QSize(16, 15)};
  QPoint logoOrigin{10, 3};
  QSize logo{53, 15};
  int stripHeight = 33;
  // The sample tree caption ("Video A - Webcasting", or "Video 1(a) [COM1] - Webcasting" with
  // switchers) measured in the dialog's font, and what a tree adds to a caption of the second
  // level: three small icon widths on a classic tree; a Qt tree passes its own figure (two
  // indentations, the icon, the item margins and frame). The window frame.
  int sampleCaptionWidth = 0;
  int sampleCaptionExtra = 3 * 16;
  QSize frame{0, 0};
};

struct MainLayout {
  QSize client;                       // the client size laid out (widened to the minimum)
  QRect trees;
  std::array<QRect, kColumnPanelCount> panels{};
  QRect strip;
  std::array<QRect, 3> captionButtons{};
  QRect logo;
  // Growth of the skin for StretchSkin, and the column's width below the skin's least (kept).
  int skinDx = 0;
  int skinDy = 0;
  int widthShortfall = 0;
  int bottomBand = 45;                // height of the bottom band
  bool patchBottomBand = false;       // the strip is taller than 31 pixels
  QSize minimumWindow;                // the minimum tracking size of the window
  QSize stretchedSkin;                // the size StretchSkin makes
};

MainLayout ComputeMainLayout(const QSize& client, const MainLayoutMetrics& metrics);

// The largest the window may be, frame included: neither a drag nor a stored position makes it
// larger.
inline constexpr QSize kMaximumWindow{1600, 1200};

// The client size a new main window starts with: the minimum, with room for longer tree captions.
QSize DefaultClientSize(const MainLayoutMetrics& metrics);

// The window's background for a layout: the skin stretched by the layout's growth (with the bottom
// band made room for the strip) and spread over the client size. `panel` is the panel colour as
// the scheme maps it.
QImage RenderMainBackground(const QImage& skin, const MainLayout& layout, const QColor& panel);

// The main window's shape: the client area with corners rounded to a radius of 16 pixels (the
// rectangle less 16 pixels on either side at full height, the two side strips 16 pixels in from
// the top and bottom, and a 32 x 32 ellipse in each corner). The window shows nothing outside it;
// it has no frame of the window manager's, and its own drag moves and sizes it.
inline constexpr int kWindowCornerRadius = 16;
QRegion RoundedWindowRegion(const QSize& client);

// Where a window of the given frame goes on a screen whose area changed: moved, as little as
// it takes, so that it lies inside the area (its top-left corner inside when it is larger).
QPoint KeepOnScreen(const QRect& window, const QRect& screenArea);
