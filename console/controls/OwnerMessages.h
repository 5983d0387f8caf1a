#pragma once
// How a control tells the window it belongs to: a message to the bus window of its parent
// widget (platform::Wnd), as a child control notifies its dialog. Controls whose parent is no
// such window tell nothing. GUI thread.

class QAbstractButton;
class QWidget;

// Posts message(0, 0) to the parent's window.
void PostToOwner(const QWidget* control, unsigned int message);
// Makes every click of the button send WM_COMMAND(MAKEWPARAM(id, BN_CLICKED), 0) to the
// parent's window, as a dialog's own buttons do; id is the button's control id at the time of the
// click (none: nothing). For buttons a dialog does not wire itself (those made in code).
void SendClicksToOwner(QAbstractButton* button);
