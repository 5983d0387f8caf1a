/*
 * Lays out a row of label and button pairs and switches between the two halves of a pair. Create
 * builds both widgets of an element over the same rectangle and with the same id, then ShowButton,
 * ShowStatic and HideBoth choose what is seen. Setters reach an element through Element, which
 * answers nullptr for a bad index, and pass text and images to both halves so that a switch shows
 * the same content. Layout turns the weights into spans and hands them to Move, which keeps the
 * recorded left edge and width in step with the widgets.
 */
#include "console/controls/ButtonStrip.h"

#include <QLabel>
#include <QWidget>

#include "platform/ui/Controls.h"
#include "platform/ui/StringTable.h"

// Both edges of a span come from the running total, so the rounding is spread and the last span
// ends at left + width. Width 101 and count 3 leave 97 usable pixels: spans 0+32, 34+32 and 68+33,
// ending at 101.
std::vector<StripSpan> EqualStripSpans(int left, int width, int count) {
  std::vector<StripSpan> spans;
  if (count <= 0) return spans;
  // There are count - 1 gaps of 2 pixels, hence - 2 * count + 2. The 64-bit type keeps (i + 1) *
  // usable from overflowing.
  const long long usable = width - 2LL * count + 2;
  for (int i = 0; i < count; ++i) {
    const int from = left + 2 * i + static_cast<int>((i * usable) / count);
    const int to = left + 2 * i + static_cast<int>(((i + 1) * usable) / count);
    // With less width than the gaps need, usable is negative and to can fall below from; the span
    // is then 0 wide.
    spans.push_back({from, std::max(0, to - from)});
  }
  return spans;
}

// Shares are rounded down one by one, so a few pixels may stay free at the right. Width 200 with
// weights 100, -50, 300 leaves 146 to share: widths 36, 50 and 109 at 0, 38 and 90, ending at 199.
std::vector<StripSpan> WeightedStripSpans(int left, int width, const std::vector<int>& weights) {
  const int count = static_cast<int>(weights.size());
  long long fixed = 0, weightSum = 0;
  for (int w : weights) {
    if (w < 0) {
      fixed -= w;
    } else {
      weightSum += w;
    }
  }
  const long long free = std::max(0LL, width - 2LL * count + 2 - fixed);
  std::vector<StripSpan> spans;
  int x = left;
  for (int w : weights) {
    int span = 0;
    if (w < 0) {
      span = -w;
    } else if (weightSum > 0) {
      span = static_cast<int>(w * free / weightSum);
    }
    spans.push_back({x, span});
    // The gap is added after a span of width 0 too, which matches the 2 * count - 2 taken off the
    // free width.
    x += span + 2;
  }
  return spans;
}

CButtonStrip::~CButtonStrip() {
  // The parent may have deleted its children already; the QPointers are then null and delete does
  // nothing.
  for (CStripElement& e : m_elements) {
    delete e.m_static;
    delete e.m_button;
  }
}

bool CButtonStrip::Create(int count, const QRect& rect, QWidget* parent, int firstId) {
  if (count <= 0 || rect.isEmpty() || !parent) return false;
  m_parent = parent;
  m_firstId = firstId;
  const std::vector<StripSpan> spans = EqualStripSpans(rect.left(), rect.width(), count);
  m_elements.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    CStripElement& e = m_elements[static_cast<std::size_t>(i)];
    const int id = firstId + i;
    e.m_left = spans[static_cast<std::size_t>(i)].left;
    e.m_width = spans[static_cast<std::size_t>(i)].width;
    const QRect geometry(e.m_left, rect.top(), e.m_width, rect.height());
    e.m_static = new QLabel(parent);
    e.m_static->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);  // centred image, text as read
    e.m_static->setProperty(platform::kControlIdProperty, id);
    e.m_static->setFont(parent->font());
    e.m_static->setGeometry(geometry);
    e.m_button = new CFlatButton(parent);
    e.m_button->setProperty(platform::kControlIdProperty, id);
    e.m_button->setFont(parent->font());
    e.m_button->setGeometry(geometry);
    e.m_button->hide();
    // The id is captured by value, and onCommand is looked up at the click, so it may be set after
    // Create. The connection ends with the button, which the strip's destructor deletes, so the
    // captured this is not used after the strip is gone.
    QObject::connect(e.m_button, &QAbstractButton::clicked, parent, [this, id] {
      if (onCommand) onCommand(id);
    });
    // Qt keeps a child added to a visible parent hidden until it is shown.
    e.m_static->show();
  }
  return true;
}

// The pointer leads into m_elements and holds until Create resizes that vector.
CStripElement* CButtonStrip::Element(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return &m_elements[static_cast<std::size_t>(index)];
}

QRect CButtonStrip::Geometry() const {
  if (m_elements.empty()) return {};
  const QRect first = m_elements.front().m_button->geometry();
  const CStripElement& last = m_elements.back();
  // The width comes from left + width, because QRect::right() is one less than the true edge.
  return QRect(first.left(), first.top(), last.m_left + last.m_width - first.left(), first.height());
}

void CButtonStrip::Layout(int x, int y, int width, int height, int flags) {
  if (m_elements.empty()) return;
  const QRect first = m_elements.front().m_button->geometry();
  if (flags & kLayoutKeepPosition) {
    x = first.left();
    y = first.top();
  }
  if (flags & kLayoutKeepSize) {
    height = first.height();
    // The old extent is read before Move overwrites the recorded positions.
    const CStripElement& last = m_elements.back();
    width = last.m_left + last.m_width - m_elements.front().m_left;
  }
  std::vector<int> weights;
  // Weights are collected anew at each call, so one changed through Element takes effect at the
  // next Layout.
  for (const CStripElement& e : m_elements) weights.push_back(e.m_weight);
  const std::vector<StripSpan> spans = WeightedStripSpans(x, width, weights);
  for (int i = 0; i < Count(); ++i) Move(i, QRect(spans[static_cast<std::size_t>(i)].left, y, spans[static_cast<std::size_t>(i)].width, height));
  InvalidateAll();
}

void CButtonStrip::SetText(int index, const std::string& text) {
  CStripElement* e = Element(index);
  if (!e) return;
  platform::SetWindowText(e->m_static, text);
  platform::SetWindowText(e->m_button, text);
}

void CButtonStrip::SetTextById(int index, platform::UINT stringId) { SetText(index, platform::LoadString(stringId)); }

void CButtonStrip::SetIcon(int index, const QIcon& icon) {
  CStripElement* e = Element(index);
  if (!e) return;
  // A QLabel holds either text or a pixmap: this replaces the label's text, while the button gets
  // the icon beside its own.
  e->m_static->setPixmap(icon.pixmap(16, 16));
  e->m_static->setAlignment(Qt::AlignCenter);
  e->m_button->SetIcon(icon);
}

void CButtonStrip::SetBitmap(int index, const QImage& bitmap) {
  CStripElement* e = Element(index);
  if (!e) return;
  e->m_static->setPixmap(QPixmap::fromImage(bitmap));
  e->m_static->setAlignment(Qt::AlignCenter);
  e->m_button->SetBitmap(bitmap);
}

void CButtonStrip::SetContentMode(int index, int mode) {
  CStripElement* e = Element(index);
  // The comparison uses the element's copy, so a mode set straight on the button goes unnoticed
  // here.
  if (!e || e->m_contentMode == mode) return;
  e->m_contentMode = mode;
  e->m_button->m_contentMode = mode;
  Invalidate(index, true);
}

void CButtonStrip::SetHyperlink(int index, bool hyperlink) {
  CStripElement* e = Element(index);
  if (!e || e->m_hyperlink == hyperlink) return;
  e->m_hyperlink = hyperlink;
  e->m_button->m_hyperlink = hyperlink;
  Invalidate(index, true);
}

void CButtonStrip::SetFaceBitmaps(int index, platform::UINT normal, platform::UINT pressed) {
  if (CStripElement* e = Element(index)) e->m_button->SetFaceBitmaps(normal, pressed);
}

void CButtonStrip::SetFrameMode(int index, int mode) {
  if (CStripElement* e = Element(index)) e->m_button->m_frameMode = mode;
}

namespace {

// One twin of an element shown and enabled, the other hidden and disabled.
void ShowOne(QWidget* shown, QWidget* hidden) {
  // Hiding comes first because the twins share one rectangle and would otherwise overlap for a
  // moment.
  hidden->hide();
  hidden->setEnabled(false);
  shown->show();
  shown->setEnabled(true);
}

}  // namespace

void CButtonStrip::ShowButton(int index) {
  if (CStripElement* e = Element(index)) ShowOne(e->m_button, e->m_static);
}

void CButtonStrip::ShowStatic(int index) {
  if (CStripElement* e = Element(index)) ShowOne(e->m_static, e->m_button);
}

void CButtonStrip::HideBoth(int index) {
  CStripElement* e = Element(index);
  if (!e) return;
  // The enabled states stay as they are; ShowOne sets both again when one twin returns.
  e->m_static->hide();
  e->m_button->hide();
}

void CButtonStrip::Invalidate(int index, bool) {
  CStripElement* e = Element(index);
  if (!e) return;
  // update() queues a repaint, and Qt merges repeated requests, so calling this after a Move costs
  // little.
  e->m_static->update();
  e->m_button->update();
}

void CButtonStrip::Move(int index, const QRect& rect) {
  CStripElement* e = Element(index);
  if (!e) return;
  e->m_static->setGeometry(rect);
  e->m_button->setGeometry(rect);
  e->m_left = rect.left();
  e->m_width = rect.width();
}

void CButtonStrip::InvalidateAll() {
  for (int i = 0; i < Count(); ++i) Invalidate(i, true);
}

void CButtonStrip::RefreshColours(int) {}
