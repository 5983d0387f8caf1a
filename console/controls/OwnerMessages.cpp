#include "console/controls/OwnerMessages.h"

#include <QAbstractButton>

#include "platform/ui/Controls.h"
#include "platform/ui/Wnd.h"

namespace {

void Post(const QWidget* control, unsigned int message, platform::WPARAM wParam) {
  if (!control) return;
  if (platform::Wnd* owner = platform::Wnd::FromWidget(control->parentWidget())) owner->PostMessage(message, wParam, 0);
}

}  // namespace

void PostToOwner(const QWidget* control, unsigned int message) { Post(control, message, 0); }

void PostClicksToOwner(QAbstractButton* button) {
  QObject::connect(button, &QAbstractButton::clicked, button, [button] {
    const int id = platform::ControlId(button);
    if (id != 0)
      Post(button, platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<platform::WORD>(id), platform::BN_CLICKED));
  });
}
