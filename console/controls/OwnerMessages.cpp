/*
 * Finds the platform window of a control's parent widget and sends it messages, doing nothing when
 * there is none.
 */
#include "console/controls/OwnerMessages.h"

#include <QAbstractButton>

#include "platform/ui/Controls.h"
#include "platform/ui/Wnd.h"

namespace {

platform::Wnd* Owner(const QWidget* control) {
  return control ? platform::Wnd::FromWidget(control->parentWidget()) : nullptr;
}

}  // namespace

void PostToOwner(const QWidget* control, unsigned int message) {
  if (platform::Wnd* owner = Owner(control)) owner->PostMessage(message, 0, 0);
}

void SendClicksToOwner(QAbstractButton* button) {
  QObject::connect(button, &QAbstractButton::clicked, button, [button] {
    // The id and the owner are looked up at each click, so both may be set after connecting.
    const int id = platform::ControlId(button);
    platform::Wnd* owner = Owner(button);
    if (id != 0 && owner)
      owner->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<platform::WORD>(id), platform::BN_CLICKED), 0);
  });
}
