#pragma once
// How a control tells the window it belongs to: a message posted to the bus window of its
// parent widget (platform::Wnd), as a child control notifies its dialog. Controls whose parent
// is no such window post nothing. GUI thread.

class QAbstractButton;
class QWidget;

// Posts message(0, 0) to the parent's window.
void PostToOwner(const QWidget* control, unsigned int message);
// Makes every click of the button post WM_COMMAND(MAKEWPARAM(id, BN_CLICKED), 0) to the
// parent's window, id being the button's control id at the time of the click (none: nothing).
void PostClicksToOwner(QAbstractButton* button);
