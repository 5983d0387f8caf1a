#pragma once
// A stand-in for the main window, made of the look's parts exactly as the main window uses them:
// the skin background, logo and caption buttons, the two trees, the panel column and the bottom
// strip, placed by ComputeMainLayout on every resize, on the painted background child that a
// window made from a template needs. For the layout tests, the screenshots and the benchmarks.

#include <array>
#include <memory>
#include <vector>

#include <QImage>
#include <QTreeWidget>
#include <QWidget>

#include "console/controls/ButtonStrip.h"
#include "console/controls/ColorScheme.h"
#include "console/controls/ImageList.h"
#include "console/controls/MainLayout.h"
#include "console/controls/PanelButton.h"
#include "console/controls/SchemeBitmapButton.h"
#include "console/controls/SkinBackground.h"

class DemoWindow : public QWidget {
 public:
  DemoWindow();

  const MainLayout& Layout() const { return m_layout; }
  const MainLayoutMetrics& Metrics() const { return m_metrics; }
  // Every control the layout places, with the name it is reported by.
  std::vector<std::pair<const char*, QWidget*>> Controls() const;
  // Rebuilds what the scheme colours (after SetColorScheme).
  void Recolour();

 private:
  void Relayout();

  CSchemeBitmap m_skin;
  SchemeColor m_panel;
  ImageList m_treeImages;
  ImageList m_tileImages;
  CSchemeBitmapButton* m_logo;
  std::array<CSchemeBitmapButton*, 3> m_captionButtons{};
  QTreeWidget* m_tree;
  std::array<CPanelButton*, kColumnPanelCount> m_panels{};
  CButtonStrip m_strip;
  MainLayoutMetrics m_metrics;
  MainLayout m_layout;
  CSkinBackground* m_background;
};
