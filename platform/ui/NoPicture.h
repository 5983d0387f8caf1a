#pragma once
// What a window shows in place of the picture of a source that gives none: a line saying so,
// white on black, centred and wrapped within the picture's width. The local views, the video
// e-mail dialogs' previews and the like draw it the same way. GUI thread.

#include <QImage>
#include <QString>

class QFont;
class QSize;

namespace platform {

inline constexpr char kNoFramesText[] = "No picture: the source gives no frames";

// A picture of the size with the text; null for an empty size.
QImage NoPictureImage(const QSize& size, const QFont& font, const QString& text = QString::fromLatin1(kNoFramesText));

}  // namespace platform
