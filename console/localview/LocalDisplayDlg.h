#pragma once
// CLocalDisplayDlg: the "Local Display" window (template 159). It shows the live picture of one
// capture device's input, scaled to the window with the frame's aspect kept, in a preview pane
// laid over frame 1034; its caption tells the number of web viewers.
//
// One reader thread per window asks the main program's frame source for frames, at most one
// per 80 ms (166 ms for the separate screen program, device 9), copies each into an image (scaled
// to the shown size on the way when the picture is shown smaller, so that a big picture is not
// held again at full size) and hands it to the GUI thread. The reader never touches a widget and never waits for the GUI
// thread, and all its waits end on the stop request, so closing the window always completes:
// layout, scaling and painting happen on the GUI thread only.
//
// A source that gives no frame for kNoPictureMs (while the window is neither paused nor hidden)
// is not shown as if live: the picture gives way to a line saying there is none.
//
// A caption strip at the top of the window carries the restore button (the frame's own size,
// greyed while the picture has it) and the context-help button, since under X11 the window
// manager owns the real title bar. Whenever the window grows to a picture size it stays whole on
// its screen, the window manager's frame included: it is moved back from the screen's edges, and
// a picture too big for the screen is shown at the largest size that fits.
//
// GUI thread, except where said.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "common/SilentSource.h"
#include "common/captionbuttons/CaptionStrip.h"
#include "console/controls/PreviewPane.h"
#include "console/localview/PictureFit.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/NoPicture.h"

class CFrameSource;
class QObject;
namespace platform {
class Image;
}

namespace LocalDisplayText {
inline constexpr char kLocalDisplay[] = "Local Display";
inline constexpr char kOffline[] = "%s - Offline";     // 2145
inline constexpr char kIdle[] = "%s - Idle";           // 2146
inline constexpr char kViewers[] = "%s - %d viewers";  // 2147
inline constexpr char kErrorCapturing[] = "Error capturing video.";  // 2233
inline constexpr char kTamrel[] = "Tamrel";                          // 2056
inline constexpr const auto& kNoPicture = platform::kNoFramesText;
}  // namespace LocalDisplayText

class CLocalDisplayDlg : public platform::Dialog {
 public:
  static constexpr int kTemplate = 159;
  static constexpr int kPictureFrame = 1034;
  static constexpr int kPauseBox = 1033;
  static constexpr int kPaneId = 1032;
  static constexpr int kScreenProgramDevice = 9;
  static constexpr int kScreenPeriodMs = 166;
  static constexpr int kPeriodMs = 80;
  static constexpr int kFetchLimitMs = 10000;
  static constexpr int kFreshPhaseMs = 400;
  // No frame for this long: the window says there is no picture.
  static constexpr int kNoPictureMs = kSilentSourceMs;
  static constexpr int kNoPictureCheckMs = 500;

  // source: the frame source of the device (may be null: the window stays empty); it must
  // outlive the window.
  CLocalDisplayDlg(CFrameSource* source, int device, int video);
  ~CLocalDisplayDlg() override;

  void SetCaptionName(const std::string& name) { m_captionName = name; }
  const std::string& CaptionName() const { return m_captionName; }
  // Caption "%s - Offline" (n < 0), "%s - Idle" (0), "%s - %d viewers".
  void SetViewerCount(int count);
  int ViewerCount() const { return m_viewerCount; }
  static std::string CaptionFor(const std::string& name, int count);

  // Creates the modeless window with the parent; shown unless hidden.
  bool Create(platform::Wnd* parent, bool hidden);
  // Hides or shows the window; a hidden window fetches no frames.
  void ShowDisplay(int showCommand);
  // Stops the reader (bounded), leaves the frame source and destroys the window.
  bool DestroyWindow();

  // The two halves of the display path, public for the benchmark: the reader's copy of a frame
  // (any thread), scaled to `shown` when that is smaller, and the GUI thread's storing, fitting
  // and drawing of it.
  static QImage CopyFrame(const platform::Image& frame, QSize shown = QSize());
  void ShowFrame(const QImage& frame) { StoreFrame(frame, frame.size()); }

  bool Paused() const { return m_paused.load(); }
  void SetPaused(bool paused);
  // Fits the picture to the frame's own size with the window resized (the restore button).
  void ShowNativeSize();

  // What the window shows and how it is laid out (tests and the owner's saving).
  QSize FrameSize() const { return m_frameSize; }
  QRect PictureRect() const { return m_picture; }
  bool Native() const { return m_native; }
  int FramesShown() const { return m_framesShown; }
  // The window says there is no picture instead of showing one.
  bool ShowsNoPicture() const { return m_noPicture; }
  CPreviewPane* Pane() const { return m_pane.data(); }
  CaptionStrip* Caption() const { return m_caption.data(); }
  QSize MinimumWindowSize() const { return m_minimumWindow; }
  // Moves the window back onto its screen where its frame runs past an edge, and makes it smaller
  // where it is bigger than the screen (a stored place of another screen size).
  void KeepOnScreen();
  // The window was given a size of its own (a stored view's): its first picture is fitted into
  // it instead of giving the window the picture's size.
  void KeepSize() { m_keepSize = true; }
  // The user moved or sized the window since the window last placed itself (opening at its
  // stored place and keeping whole on the screen), or pressed the restore button.
  bool PlacedByUser() const;

  // The user closed the window (OK, Cancel, Escape, the close box).
  std::function<void()> onClosedByUser;
  // The pane's "Setup" zone was clicked: open the source's Video Settings.
  std::function<void()> onOpenSettings;

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  class EventFilter;
  void ReaderLoop();
  // Reader thread: a frame arrived; hands it over, posting once while one is pending.
  void Deliver(QImage frame, QSize frameSize);
  void TakeFrame();
  // picture: the frame as the reader copied it (maybe scaled); frameSize: the frame's own size.
  void StoreFrame(const QImage& picture, QSize frameSize);
  void CheckPicture();
  // The frame's own size, or less where the window at that size, with the window manager's frame
  // around it, would not fit on its screen.
  QSize NativeFitting() const;
  void Fit(QSize asked, bool resizeWindow);
  void Render();
  void RenderNoPicture();
  void OnResized();
  // The largest picture of the frame's aspect in the present client, the client made to fit it.
  void FitToClient();
  void StopReader();
  void Detach();
  bool WaitStop(int ms);

  CFrameSource* m_source;
  int m_device;
  int m_video;
  unsigned long m_consumer;
  bool m_hasConsumer = false;
  std::string m_captionName = LocalDisplayText::kLocalDisplay;
  int m_viewerCount = -1;

  // GUI thread state.
  QImage m_frame;       // the last frame, B, G, R, at most at its shown size when it came
  QImage m_scaled;      // reused while the shown size stays
  QSize m_frameSize{-1, -1};  // the source's own frame size
  bool m_noPicture = false;
  std::chrono::steady_clock::time_point m_lastFrameAt;
  QRect m_area;         // picture area in client coordinates
  QRect m_picture;
  QSize m_margins;
  QSize m_minimumWindow;
  bool m_native = true;
  bool m_laidOut = false;
  bool m_fitting = false;
  // Kept on the screen before the window manager framed the window, or framed and not yet seen
  // whole in two checks in a row (a window manager may apply its own size or place late).
  bool m_framePending = false;
  int m_wholeChecks = 0;
  bool m_keepSize = false;
  bool m_sizedByUser = false;
  QRect m_placedAt;  // where the window last placed itself
  int m_framesShown = 0;
  QPointer<CPreviewPane> m_pane;
  QPointer<CaptionStrip> m_caption;
  QPointer<QObject> m_receiver;
  QPointer<QObject> m_filter;

  // Shared with the reader thread.
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_hidden{false};
  std::atomic<int> m_shownWidth{-1};   // the picture's size on screen, for the reader's scaling
  std::atomic<int> m_shownHeight{-1};
  std::mutex m_stopLock;
  std::condition_variable m_stopSignal;
  bool m_stop = false;
  std::mutex m_handLock;
  QImage m_handed;            // the newest frame not yet taken by the GUI thread
  QSize m_handedSize;         // its own size
  bool m_handPending = false;
  std::thread m_reader;
};
