// The tooltips of the main window's bottom strip and panels: the help and set-up buttons, the
// web page address in full (however long), the mailbox with its message counts, and the string
// resource named by any other control's id.
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QWidget>

#include "console/app/ItemCaptions.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "platform/ui/StringTable.h"

namespace {

constexpr int kHelpId = 700;
constexpr int kHomePageId = 701;
constexpr int kMessagesId = 703;
constexpr int kSetupId = 704;

// Answers a widget's tooltip events with text fetched at that moment, so changing counts or
// addresses need no update here. An empty text hides any tip on show. The event is consumed either
// way, which keeps the widget's own tooltip from appearing.
class TipFilter : public QObject {
 public:
  TipFilter(QObject* parent, std::function<std::string()> text) : QObject(parent), m_text(std::move(text)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    const std::string text = m_text();
    if (text.empty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), QString::fromStdString(text),
                         qobject_cast<QWidget*>(watched));
    }
    return true;
  }

 private:
  std::function<std::string()> m_text;
};

}  // namespace

// One message has texts of its own; larger counts are filled into a template. With 5 pending, 5
// urgent picks 2268, 0 urgent picks 2263, and 2 urgent picks 2265 with both numbers.
std::string MailboxTipText(int pending, int urgent) {
  if (pending <= 0) return platform::LoadString(2266);
  if (pending == 1) return platform::LoadString(urgent > 0 ? 2267 : 2264);
  const std::string count = std::to_string(pending);
  if (urgent == pending) return ResourceText(2268, {count});
  if (urgent == 0) return ResourceText(2263, {count});
  return ResourceText(2265, {count, std::to_string(urgent)});
}

std::string ModelLink::ControlTipText(int id) const {
  switch (id) {
    // Id 0 and the two trees yield no text, hence no tip.
    case 0: case kModuleTreeId: case kSourceTreeId: return {};
    case kHelpId: return platform::LoadString(2387);
    case kSetupId: return platform::LoadString(2210);
    case kMessagesId: return MailboxTipText(m_noticePending, m_noticeBlink);
    case kHomePageId: return m_webPageAddress;
    default: {
      std::string text;
      // An id without a string resource also ends up with an empty text.
      return platform::LoadString(static_cast<platform::UINT>(id), &text) ? text : std::string();
    }
  }
}

void ModelLink::AttachTips() {
  if (!m_window) return;
  CButtonStrip& strip = m_window->Look().Strip();
  for (int i = 0; i < 5; ++i) {
    CStripElement* element = strip.Element(i);
    if (!element || !element->m_button) continue;
    // Ids follow the strip's order, so element 0 is 700 and element 4 is 704; reordering the strip
    // would mix up the tips.
    const int id = kHelpId + i;
    // The button owns its filter and deletes it along with itself. The lambda holds this object's
    // pointer, so this object must outlive the buttons' tooltip events.
    element->m_button->installEventFilter(new TipFilter(element->m_button, [this, id] { return ControlTipText(id); }));
  }
}
