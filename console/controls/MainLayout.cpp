/*
 * Computes where the main window's controls go from a requested client size and a set of metrics,
 * then renders the background that matches. The panel column is stacked first, because its heights
 * fix the skin's growth and the minimum window. The client is then widened to that minimum, and
 * the other rectangles are measured from its edges. RenderMainBackground must get the same layout,
 * or the skin and the panels no longer line up.
 */
#include "console/controls/MainLayout.h"

#include <algorithm>

#include "console/controls/SkinPainter.h"

MainLayout ComputeMainLayout(const QSize& requested, const MainLayoutMetrics& m) {
  MainLayout out;
  int columnWidth = 0;
  for (const QSize& size : m.panels) columnWidth = std::max(columnWidth, size.width());
  const auto panelHeight = [&](int i) {
    // A panel without an entry, or with a negative height, counts as 0 high but still takes its
    // panelGap in the column.
    return i < static_cast<int>(m.panels.size()) ? std::max(0, m.panels[static_cast<std::size_t>(i)].height()) : 0;
  };

  // Column heights first: they do not depend on the client size.
  std::array<int, kColumnPanelCount> tops{};
  int y = m.panelTop;
  for (int i = 0; i < kColumnPanelCount; ++i) {
    if (i == kModulePanelCount) y += m.tileGap;
    tops[static_cast<std::size_t>(i)] = y;
    y += panelHeight(i) + m.panelGap;
  }
  const int fourthBottom = tops[kModulePanelCount - 1] + panelHeight(kModulePanelCount - 1);
  const int lowerBottom = tops[kColumnPanelCount - 1] + panelHeight(kColumnPanelCount - 1);

  // With a column of 100 pixels the 87 pixel skin grows by 97 to 184. Below 3 pixels the skin
  // keeps its width and the negative rest goes to widthShortfall.
  const int dx = columnWidth - 3;
  out.skinDx = std::max(dx, 0);
  out.widthShortfall = std::min(dx, 0);
  out.skinDy = std::max(0, fourthBottom - m.panelTop - 17);
  out.stretchedSkin = QSize(m.skin.width() + out.skinDx, m.skin.height() + out.skinDy);
  // The default strip of 33 needs 47, so the band grows and is patched; a strip of 31 or less
  // keeps 45.
  out.bottomBand = std::max(45, m.stripHeight + 14);
  out.patchBottomBand = m.stripHeight + 14 > 45;

  // Only the part of the caption above 41 pixels widens the window: 120 + 48 = 168 adds 127.
  out.minimumWindow = QSize(m.frame.width() + out.stretchedSkin.width() +
                                std::max(41, m.sampleCaptionWidth + m.sampleCaptionExtra) - 41,
                            m.frame.height() + lowerBottom + m.stripHeight + 14);
  const QSize minimumClient = out.minimumWindow - m.frame;
  out.client = requested.expandedTo(minimumClient);
  const int w = out.client.width(), h = out.client.height();

  // The column sits where the skin's right part lands once the stretched skin is spread over
  // the client width.
  const int columnLeft = m.panelSkinLeft + (w - out.stretchedSkin.width());
  // The client is at least as wide as the stretched skin, so columnLeft is never below
  // panelSkinLeft.
  for (int i = 0; i < kColumnPanelCount; ++i)
    out.panels[static_cast<std::size_t>(i)] = QRect(columnLeft, tops[static_cast<std::size_t>(i)], columnWidth, panelHeight(i));

  const int treeRight = columnLeft - m.treeToPanels;
  const int treeBottom = h - out.bottomBand - 4;
  out.trees = QRect(QPoint(m.treeOrigin.x(), m.treeOrigin.y()),
                    QSize(std::max(0, treeRight - m.treeOrigin.x()), std::max(0, treeBottom - m.treeOrigin.y())));

  out.strip = QRect(15, h - m.stripHeight - 5, std::max(0, w - 30), m.stripHeight);
  int right = w - 10;
  for (std::size_t i = 0; i < out.captionButtons.size(); ++i) {
    const QSize size = m.captionButtons[i];
    out.captionButtons[i] = QRect(right - size.width(), 5, size.width(), size.height());
    right -= size.width();
  }
  out.logo = QRect(m.logoOrigin, m.logo);
  return out;
}

QSize DefaultClientSize(const MainLayoutMetrics& metrics) {
  // A request of 0 x 0 comes back as the minimum client.
  const MainLayout minimum = ComputeMainLayout(QSize(0, 0), metrics);
  return QSize(minimum.client.width() + 150, minimum.client.height());
}

QImage RenderMainBackground(const QImage& skin, const MainLayout& layout, const QColor& panel) {
  QImage stretched = StretchSkin(skin, layout.skinDx, layout.skinDy, panel);
  if (layout.patchBottomBand) PatchBottomBand(&stretched, layout.strip.height(), panel);
  return BuildBackground(stretched, layout.client);
}

QRegion RoundedWindowRegion(const QSize& client) {
  const int w = client.width(), h = client.height(), r = kWindowCornerRadius, d = 2 * r;
  if (w <= 0 || h <= 0) return QRegion();
  // A window too small for its corners keeps its rectangle.
  if (w < d || h < d) return QRegion(0, 0, w, h);
  QRegion shape(r, 0, w - d, h);
  shape += QRegion(0, r, r, h - d);
  shape += QRegion(w - r, r, r, h - d);
  shape += QRegion(0, 0, d, d, QRegion::Ellipse);
  shape += QRegion(w - d, 0, d, d, QRegion::Ellipse);
  shape += QRegion(0, h - d, d, d, QRegion::Ellipse);
  shape += QRegion(w - d, h - d, d, d, QRegion::Ellipse);
  return shape;
}

QPoint KeepOnScreen(const QRect& window, const QRect& screenArea) {
  if (screenArea.isEmpty()) return window.topLeft();
  // QRect::right() is the last pixel inside, hence the + 1. The outer max comes last so that a
  // window wider than the area keeps its left edge visible.
  const int x = std::max(screenArea.left(), std::min(window.left(), screenArea.right() + 1 - window.width()));
  const int y = std::max(screenArea.top(), std::min(window.top(), screenArea.bottom() + 1 - window.height()));
  return QPoint(x, y);
}
