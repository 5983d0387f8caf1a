/*
 * Builds a window from real controls and artwork, so that the layout routine can be checked
 * against widgets with their true sizes. The constructor loads the images, creates the controls
 * and collects their sizes in m_metrics. A change of the window's size reaches Relayout through
 * the background child; it turns the metrics into m_layout, moves the controls there and renders
 * the background from the same layout. Whatever alters a control's size must therefore reach
 * m_metrics before Relayout runs.
 */
#include "DemoWindow.h"

#include <QStyle>

namespace {

struct PanelEntry {
  int id;
  int image;  // -1: an icon bitmap instead
  const char* caption;
  unsigned int bitmap;
  const char* secondLine;
};

// Row i becomes m_panels[i] and takes rectangle i of the layout. The heights go by position too,
// so inserting or moving a row can change which panels get the taller tiles.
const PanelEntry kPanels[kColumnPanelCount] = {
    {1131, -1, "Start Webcast", 248, nullptr}, {1132, 1, "Preview Video", 0, nullptr},
    {1133, 2, "Mute Audio", 0, nullptr},       {1135, 9, "Webcasting Options", 0, nullptr},
    {650, 0, "&Video", 0, nullptr},            {651, 1, "Screen &Capture", 0, nullptr},
    {652, 2, "&Audio", 0, nullptr},            {653, 3, "&Motion Detection", 0, nullptr},
    {654, 4, "TMMIRROR", 0, nullptr},          {655, 5, "&Video E-mail", 0, nullptr},
    {656, 6, "&Scheduler", 0, nullptr},        {657, 7, "&Wireless", 0, nullptr},
    {658, 8, "&Recorder", 0, nullptr},         {1124, -1, "Preview Tamrel", 243, "Extra Options"},
};

void AddItems(QTreeWidget* tree, const ImageList& images) {
  struct Item {
    int depth;
    const char* text;
    int image;
  };
  const Item items[] = {
      {0, "USB Camera", 2},  {1, "Video A - Webcasting", 21}, {2, "Motion Detection 1", 14},
      {2, "Schedule 1", 7},  {1, "Video B", 5},               {0, "Network Camera: Door", 12},
      {1, "Video 1", 49},    {0, "Screen Capture", 4},        {0, "Sound Card", 8},
      {1, "Audio 1", 36},    {2, "Local Recording 1", 11},
  };
  std::vector<QTreeWidgetItem*> parents;
  for (const Item& item : items) {
    // Cutting the path to the item's depth leaves just its ancestors. After "Schedule 1" the path
    // holds three nodes; "Video B" at depth 1 cuts it to "USB Camera", its parent. A depth may
    // exceed the previous one by at most one, or resize would add null parents.
    parents.resize(static_cast<std::size_t>(item.depth));
    QTreeWidgetItem* node = parents.empty() ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parents.back());
    node->setText(0, item.text);
    node->setIcon(0, QIcon(images.Pixmap(item.image)));
    parents.push_back(node);
  }
  tree->expandAll();
}

}  // namespace

DemoWindow::DemoWindow() {
  m_background = new CSkinBackground(this);
  // Relayout uses the logo, tree and panel pointers set further down, so the window must not be
  // resized before the constructor's last line.
  m_background->onWindowResized = [this](const QSize&) { Relayout(); };
  m_skin.Load(221);
  RegisterColour(&m_panel, ColorRefFromRgb(m_skin.Image().pixel(10, 22)));
  SetPanelColour(m_panel.original);
  m_treeImages = ImageList::FromResource(130, 16, 0xBF00BF);
  m_tileImages = ImageList::FromResource(183, 16, 0xFF00FF);

  m_logo = new CSchemeBitmapButton(this);
  m_logo->LoadBitmaps(233, 234);
  const platform::UINT captionIds[3][2] = {{222, 223}, {224, 225}, {226, 227}};
  for (std::size_t i = 0; i < m_captionButtons.size(); ++i) {
    m_captionButtons[i] = new CSchemeBitmapButton(this);
    m_captionButtons[i]->LoadBitmaps(captionIds[i][0], captionIds[i][1]);
    m_metrics.captionButtons[i] = m_captionButtons[i]->BitmapSize();
  }
  // It keeps its place in the metrics and the layout, but Controls() leaves it out.
  m_captionButtons[2]->hide();  // the help button is created hidden
  m_metrics.logo = m_logo->BitmapSize() + QSize(0, 3);

  m_tree = new QTreeWidget(this);
  m_tree->setHeaderHidden(true);
  AddItems(m_tree, m_treeImages);
  m_metrics.sampleCaptionWidth = QFontMetrics(font()).horizontalAdvance("Video A - Webcasting");
  // Root decoration and one level of indentation, the icon, the margins around icon and text
  // and the frame.
  const int margin = m_tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tree) + 1;
  m_metrics.sampleCaptionExtra = 2 * m_tree->indentation() + 16 + 6 * margin + 2 * m_tree->frameWidth() + 16;

  int tileWidth = 0;
  for (int i = 0; i < kColumnPanelCount; ++i) {
    const PanelEntry& entry = kPanels[i];
    auto* panel = new CPanelButton(this);
    panel->Create(entry.image, entry.caption, QRect(0, 0, 10, 10), this, entry.id, entry.image >= 0 ? &m_tileImages : nullptr);
    if (entry.bitmap) panel->SetIconBitmap(entry.bitmap, entry.secondLine, 2);
    m_panels[static_cast<std::size_t>(i)] = panel;
    tileWidth = std::max(tileWidth, panel->sizeHint().width());
  }
  // A second pass, because the shared width is known only once the widest panel has been measured.
  for (int i = 0; i < kColumnPanelCount; ++i) {
    const int height = i < kModulePanelCount ? 30 : (i == kColumnPanelCount - 1 ? 38 : 24);
    m_metrics.panels.push_back(QSize(tileWidth, height));
  }

  // The bottom bar as the main window makes it: Help, Home Page, the address, Messages, Setup.
  m_strip.Create(5, QRect(15, 0, 300, m_metrics.stripHeight), this, 700);
  const int weights[] = {-29, -29, 100, -22, -22};
  // The pair for element 2 is never read: the loop hides that element and moves on.
  const platform::UINT faces[5][2] = {{253, 254}, {265, 264}, {0, 0}, {235, 236}, {1121, 1122}};
  for (int i = 0; i < 5; ++i) {
    m_strip.Element(i)->m_weight = weights[i];
    if (i == 2) {
      m_strip.SetFrameMode(i, CFlatButton::kFrameFlat);
      m_strip.HideBoth(i);
      continue;
    }
    m_strip.SetContentMode(i, CFlatButton::kContentIcon);
    m_strip.SetFrameMode(i, CFlatButton::kFrameBitmap);
    m_strip.SetFaceBitmaps(i, faces[i][0], faces[i][1]);
    m_strip.ShowButton(i);
  }
  resize(DefaultClientSize(m_metrics));
}

std::vector<std::pair<const char*, QWidget*>> DemoWindow::Controls() const {
  std::vector<std::pair<const char*, QWidget*>> out = {{"logo", m_logo}, {"close", m_captionButtons[0]},
                                                       {"minimise", m_captionButtons[1]}, {"trees", m_tree}};
  for (CPanelButton* panel : m_panels) out.push_back({"panel", panel});
  for (int i = 0; i < m_strip.Count(); ++i)
    if (i != 2) out.push_back({"strip element", const_cast<CButtonStrip&>(m_strip).Element(i)->m_button});
  return out;
}

void DemoWindow::Recolour() {
  // Passes the original colour again, not the result of the scheme before.
  SetPanelColour(m_panel.original);
  Relayout();
  update();
}

void DemoWindow::Relayout() {
  m_metrics.skin = m_skin.Image().size();
  m_layout = ComputeMainLayout(size(), m_metrics);
  // The rectangles were computed for m_layout.client, so the window has to take that size. The
  // resize can call back into Relayout; that inner call finds size() equal to its client and does
  // not resize again, and the outer one then sets the same rectangles.
  if (m_layout.client != size()) resize(m_layout.client);  // a window below the minimum is widened
  m_logo->setGeometry(m_layout.logo);
  for (std::size_t i = 0; i < m_captionButtons.size(); ++i) m_captionButtons[i]->setGeometry(m_layout.captionButtons[i]);
  m_tree->setGeometry(m_layout.trees);
  for (std::size_t i = 0; i < m_panels.size(); ++i) m_panels[i]->setGeometry(m_layout.panels[i]);
  m_strip.Layout(m_layout.strip.x(), m_layout.strip.y(), m_layout.strip.width(), m_layout.strip.height(), 0);
  m_background->SetBackground(RenderMainBackground(m_skin.Image(), m_layout, m_panel.Colour()));
}
