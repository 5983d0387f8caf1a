#pragma once
// CThumbList: the model of the video e-mail dialogs' "Video source" box: every capture input of
// the source tree with a still taken live from the main program's frame source, then every clip
// with video in the clip folder with its first frame. It fills the combo box (name and the
// kind's tree icon), and shows the selected item's picture in the preview label. A source's
// frame-source consumer is removed once its still is taken, so dialogs opened again and again
// never use up a frame source. A source without a capture program is not waited for: it has no
// picture at once. GUI thread; while the stills are awaited, the thread's other windows are
// painted and their messages handled (user input waits). A source whose capture program does not
// answer (stopped, hung) is not waited for either, and its last frame is not shown as if it were
// live: it has no picture.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QIcon>
#include <QPixmap>

#include "publishing/DynamicIndex.h"
#include "publishing/dialogs/OwnerDrawnRow.h"

class CFrameSource;
class CSourceNode;
class QComboBox;
class QLabel;
namespace platform {
class Image;
class Wnd;
}

// 1 video input (and any other type), 2 network video device, 3 screen capture, 4 clip.
enum ThumbKind : int { kThumbVideoInput = 1, kThumbNetworkCamera = 2, kThumbScreenCapture = 3, kThumbClip = 4 };

struct ThumbItem {
  std::string name;
  int kind = kThumbVideoInput;
  bool hasThumbnail = false;  // only when the pixmap holds a picture
  QPixmap bitmap;
  int device = 0;
  int input = 0;       // counted from 0
  int width = 120;     // sources: the input's frame size; clips: the first frame's
  int height = 90;
  std::string path;    // clips: the clip file
};

// What an input's capture process said of its frame size.
struct CaptureFrameReply {
  enum class Reply {
    NoCapture,  // no capture process is known for the device
    Answered,   // `size` is the input's frame size
    NoAnswer,   // a capture process is known but did not answer in time (stopped or hung): its
                // frame source's last frame is no live picture
  };
  Reply reply = Reply::NoCapture;
  FrameSize size;
};

// What the list needs of the main window.
class IThumbHost {
 public:
  virtual ~IThumbHost() = default;
  // The capture inputs of the source tree, in tree order.
  virtual std::vector<const CSourceNode*> CaptureSources() const = 0;
  // The device's frame source, or null.
  virtual CFrameSource* FrameSource(int device) = 0;
  // The input's frame size as its capture process reports it, asked with a short bound.
  virtual CaptureFrameReply CaptureFrameSize(int device, int input) = 0;
  // The tree's image by index (4 video, 12 network video, 5 screen capture, 45 clip).
  virtual QIcon TreeImage(int index) const = 0;
  virtual std::string InstallFolder() const = 0;
};

class CThumbList {
 public:
  static constexpr int kBoxWidth = 80;
  static constexpr int kBoxHeight = 60;
  static constexpr int kGiveUpMs = 10000;  // the pauses between refused frame requests add up to this

  CThumbList() = default;
  virtual ~CThumbList() = default;
  // The dialog's preview, combo box and window; each may be null.
  bool Init(QLabel* preview, QComboBox* combo, platform::Wnd* owner);
  // Adds the sources, then the clips; the number of items.
  int Fill(IThumbHost& host);
  int AddSources(IThumbHost& host);
  void AddClips(const std::string& folder);
  // The selected item's picture in the preview; false without a combo or a selection.
  bool ShowSelection();
  // The thumbnails' margins take the dialog's colour (their top-left pixel, which the preview
  // fills its margins with).
  void UpdateColors();

  const std::vector<std::unique_ptr<ThumbItem>>& Items() const { return m_items; }
  // The owner-drawn combo's rows: the row height; the order of two entries by index (-1: an
  // entry being inserted), 0 without a combo; what a row shows (its kind's tree image, then the
  // name from 22 pixels in).
  int MeasureItem() const;
  int CompareItem(int first, int second) const;
  OwnerDrawnRow ItemRow(int index) const;

  // The item of the combo's selection, or null.
  const ThumbItem* Selected() const;
  // Tests shorten the wait for a source that delivers no frame.
  void SetGiveUpMs(int ms) { m_giveUpMs = ms; }

 private:
  QSize Box() const;
  void Append(std::unique_ptr<ThumbItem> item);
  // Takes a still of every source at once, pausing between the rounds while the windows go on
  // painting; a source without a frame gives up after the give-up time, whatever the others do.
  // The sources whose capture process did not answer (`silent`) are not waited for.
  void GrabSourceThumbnails(IThumbHost& host, const std::vector<std::unique_ptr<ThumbItem>>& items,
                            const std::vector<bool>& silent);
  void MakeSourceThumbnail(ThumbItem& item, const platform::Image& frame);
  void MakeClipThumbnail(ThumbItem& item);
  const ThumbItem* ItemAt(int index) const;
  QIcon KindImage(int kind) const;

  QLabel* m_preview = nullptr;
  QComboBox* m_combo = nullptr;
  platform::Wnd* m_owner = nullptr;
  std::vector<std::unique_ptr<ThumbItem>> m_items;
  int m_giveUpMs = kGiveUpMs;
  IThumbHost* m_images = nullptr;  // whose tree images the combo shows; set by Fill and AddSources
};
