#include "console/localview/LocalDisplayDlg.h"

#include <chrono>
#include <cstring>
#include <cstdio>

#include <QAbstractButton>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "common/FrameSource.h"
#include "console/controls/MainLayout.h"
#include "console/controls/PreviewPane.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Resize.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QueuedCall.h"

using Clock = std::chrono::steady_clock;

namespace {

// What the window manager's frame adds to the window's size (nothing without one, or before the
// window manager has framed the window).
QSize Decorations(const QWidget& window) { return window.frameGeometry().size() - window.size(); }

}  // namespace

// Resizes, hovering and enabling of the window, seen on the GUI thread.
class CLocalDisplayDlg::EventFilter : public QObject {
 public:
  EventFilter(CLocalDisplayDlg& owner, QObject* parent) : QObject(parent), m_owner(owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_owner.Widget()) {
      switch (event->type()) {
        case QEvent::Resize: m_owner.OnResized(); break;
        case QEvent::Enter:
          if (m_owner.m_pane) m_owner.m_pane->SetOverlay(true);
          break;
        case QEvent::Leave:
          if (m_owner.m_pane) m_owner.m_pane->SetOverlay(false);
          break;
        default: break;
      }
    }
    return false;
  }

 private:
  CLocalDisplayDlg& m_owner;
};

CLocalDisplayDlg::CLocalDisplayDlg(CFrameSource* source, int device, int video)
    : Dialog(kTemplate), m_source(source), m_device(device), m_video(video), m_consumer(CFrameSource::kNoConsumer) {}

CLocalDisplayDlg::~CLocalDisplayDlg() {
  StopReader();
  if (m_hasConsumer && m_source) m_source->RemoveConsumer(m_consumer);
  Detach();
}

void CLocalDisplayDlg::Detach() {
  // The window's widget may outlive this object until the event loop deletes it: nothing that
  // calls back into this object may stay behind (queued frames, the event filter, the pane's
  // zone notices).
  delete m_receiver.data();
  if (QWidget* window = Widget(); window && m_filter) window->removeEventFilter(m_filter.data());
  delete m_filter.data();
  if (m_pane) m_pane->onZoneClicked = nullptr;
  m_pane = nullptr;
}

std::string CLocalDisplayDlg::CaptionFor(const std::string& name, int count) {
  char text[512];
  if (count < 0) {
    std::snprintf(text, sizeof text, LocalDisplayText::kOffline, name.c_str());
  } else if (count == 0) {
    std::snprintf(text, sizeof text, LocalDisplayText::kIdle, name.c_str());
  } else {
    std::snprintf(text, sizeof text, LocalDisplayText::kViewers, name.c_str(), count);
  }
  return text;
}

void CLocalDisplayDlg::SetViewerCount(int count) {
  m_viewerCount = count;
  if (GetSafeHwnd()) SetWindowText(CaptionFor(m_captionName, count));
}

bool CLocalDisplayDlg::Create(platform::Wnd* parent, bool hidden) {
  m_hidden = hidden;
  if (!Dialog::Create(parent)) return false;
  if (!hidden) ShowWindow(platform::SW_SHOW);
  return true;
}

void CLocalDisplayDlg::ShowDisplay(int showCommand) {
  m_hidden = showCommand == platform::SW_HIDE;
  ShowWindow(showCommand);
}

void CLocalDisplayDlg::SetPaused(bool paused) {
  m_paused = paused;
  CheckDlgButton(kPauseBox, paused ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  if (m_pane) m_pane->update();
}

platform::BOOL CLocalDisplayDlg::OnInitDialog() {
  QWidget* window = Widget();
  SetWindowText(CaptionFor(m_captionName, m_viewerCount));
  m_receiver = new QObject(window);
  m_filter = new EventFilter(*this, window);
  window->installEventFilter(m_filter.data());
  window->setMouseTracking(true);

  if (m_source && m_device >= 0 && m_video >= 0) {
    const auto added = m_source->AddConsumer(m_video);
    if (!added.Added()) {
      platform::MessageBox(LocalDisplayText::kErrorCapturing, LocalDisplayText::kTamrel,
                           platform::MB_OK | platform::MB_ICONEXCLAMATION);
    } else {
      m_consumer = added.id;
      m_hasConsumer = true;
    }
  }

  // The caption strip goes above the template's controls, which move down by its height.
  const platform::HWND hwnd = GetSafeHwnd();
  m_caption = new CaptionStrip(
      window,
      [this, hwnd](captionbuttons::Release release) {
        if (release == captionbuttons::Release::First) {
          ShowNativeSize();
        } else {
          PostSystemCommand(hwnd)(release);
        }
      },
      captionbuttons::Options{captionbuttons::FirstButton::Restore}, captionbuttons::Metrics{}, true);
  const int strip = m_caption->sizeHint().height();
  for (QObject* child : window->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && widget != m_caption && !widget->isWindow()) widget->move(widget->pos() + QPoint(0, strip));
  }
  window->resize(window->width(), window->height() + strip);
  m_caption->setGeometry(0, 0, window->width(), strip);
  m_caption->SetFirstInactive(true);
  m_caption->show();

  // The picture area is frame 1034; the pane takes its place.
  QWidget* frame = GetDlgItem(kPictureFrame);
  m_area = frame ? frame->geometry() : QRect(0, 0, 320, 240);
  if (frame) frame->setGeometry(m_area.left(), m_area.top(), 0, 0);
  m_pane = new CPreviewPane(window);
  m_pane->Create(m_area, window, kPaneId);
  m_pane->onZoneClicked = [this](unsigned int message) {
    if (message == kPreviewSmallZoneMessage) {
      SetPaused(!Paused());
    } else if (message == kPreviewSetupZoneMessage) {
      if (onOpenSettings) onOpenSettings();
    } else {
      m_pane->update();
    }
  };
  if (auto* pause = GetDlgItemAs<QAbstractButton>(kPauseBox)) {
    QObject::connect(pause, &QAbstractButton::toggled, m_receiver.data(), [this](bool on) {
      m_paused = on;
      if (m_pane) m_pane->update();
    });
  }

  m_margins = QSize(window->width() - m_area.width(), window->height() - m_area.height());
  m_minimumWindow = m_margins + QSize(kMinPictureWidth, kMinPictureHeight);
  window->setMinimumSize(m_minimumWindow);
  m_laidOut = true;
  // The first frame comes from the reader like every other one; the window opens at once.
  Fit(m_area.size(), true);
  m_lastFrameAt = Clock::now();
  auto* watch = new QTimer(m_receiver.data());
  QObject::connect(watch, &QTimer::timeout, m_receiver.data(), [this] {
    CheckPicture();
    // The window manager frames the window some time after it was placed: whole with its frame.
    if (m_framePending && Widget() && Widget()->isVisible() && !Decorations(*Widget()).isEmpty()) KeepOnScreen();
  });
  watch->start(kNoPictureCheckMs);
  if (m_hasConsumer) m_reader = std::thread([this] { ReaderLoop(); });
  return TRUE;
}

void CLocalDisplayDlg::OnOK() {
  if (onClosedByUser) onClosedByUser();
}

void CLocalDisplayDlg::OnCancel() {
  if (onClosedByUser) onClosedByUser();
}

bool CLocalDisplayDlg::WaitStop(int ms) {
  std::unique_lock lock(m_stopLock);
  return m_stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
}

void CLocalDisplayDlg::ReaderLoop() {
  const int period = m_device == kScreenProgramDevice ? kScreenPeriodMs : kPeriodMs;
  auto passStart = Clock::now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - passStart).count();
    if (WaitStop(static_cast<int>(elapsed < period ? period - elapsed : 0))) return;
    passStart = Clock::now();
    if (m_paused || m_hidden) continue;
    // Fresh frames at first, any recent one later; up to 10 s with growing pauses.
    const auto fetchStart = Clock::now();
    for (int pause = 10;; pause += 10) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - fetchStart).count();
      if (spent >= kFetchLimitMs) break;
      FrameImage frame;
      const platform::DWORD age = spent < kFreshPhaseMs ? CFrameSource::kFreshFrameMs : CFrameSource::kAnyRecentFrameMs;
      const int result = m_source->GetFrame(m_consumer, frame, age);
      if (result == CFrameSource::kFrameGiven && frame) {
        const QSize frameSize(frame->Width(), frame->Height());
        QImage image = CopyFrame(*frame, QSize(m_shownWidth.load(), m_shownHeight.load()));
        frame.reset();
        m_source->ReleaseFrame(m_consumer);
        if (!image.isNull()) Deliver(std::move(image), frameSize);
        break;
      }
      if (result == CFrameSource::kFrameGiven) m_source->ReleaseFrame(m_consumer);
      if (result == CFrameSource::kUnknownConsumer) return;
      if (WaitStop(pause)) return;
    }
  }
}

QImage CLocalDisplayDlg::CopyFrame(const platform::Image& frame, QSize shown) {
  if (frame.Channels() != 3 || frame.Width() <= 0 || frame.Height() <= 0) return QImage();
  const QSize size(frame.Width(), frame.Height());
  // Scaled only down, and with the frame's own aspect (the shown size may still be that of
  // another frame size).
  if (shown.width() > 0 && shown.height() > 0 && (shown.width() < size.width() || shown.height() < size.height())) {
    QImage scaled(size.scaled(shown, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)), QImage::Format_BGR888);
    if (scaled.isNull()) return scaled;
    const platform::ImageView to(scaled.bits(), scaled.width(), scaled.height(), 3,
                                 static_cast<int>(scaled.bytesPerLine()));
    return platform::Resize(frame.View(), to, platform::Interpolation::Cubic) ? scaled : QImage();
  }
  QImage image(frame.Width(), frame.Height(), QImage::Format_BGR888);
  if (image.isNull()) return image;
  const std::size_t rowBytes = static_cast<std::size_t>(frame.Width()) * 3;
  for (int y = 0; y < frame.Height(); ++y) std::memcpy(image.scanLine(y), frame.Row(y), rowBytes);
  return image;
}

void CLocalDisplayDlg::Deliver(QImage frame, QSize frameSize) {
  bool post = false;
  {
    std::lock_guard lock(m_handLock);
    m_handed = std::move(frame);
    m_handedSize = frameSize;
    post = !m_handPending;
    m_handPending = true;
  }
  // One queued call at a time: a busy GUI thread takes only the newest frame.
  if (post) platform::PostCall(m_receiver.data(), [this] { TakeFrame(); });
}

void CLocalDisplayDlg::TakeFrame() {
  QImage frame;
  QSize frameSize;
  {
    std::lock_guard lock(m_handLock);
    frame = std::move(m_handed);
    frameSize = m_handedSize;
    m_handed = QImage();
    m_handPending = false;
  }
  if (!frame.isNull()) StoreFrame(frame, frameSize);
}

void CLocalDisplayDlg::StoreFrame(const QImage& picture, QSize frameSize) {
  const bool sizeChanged = frameSize != m_frameSize;
  const bool first = m_frameSize.width() <= 0;
  m_frame = picture;
  m_frameSize = frameSize;
  m_noPicture = false;
  m_lastFrameAt = Clock::now();
  if (sizeChanged && first && m_keepSize) {
    // The first picture of a window at a size of its own keeps that size: the picture is fitted
    // into it, as when the user sizes the window.
    FitToClient();
    KeepOnScreen();
  } else if (sizeChanged) {
    // A new frame size brings the window back to the picture's native size.
    Fit(NativeFitting(), true);
  }
  Render();
  ++m_framesShown;
}

void CLocalDisplayDlg::CheckPicture() {
  const auto now = Clock::now();
  // Paused or hidden, no frame is asked for: the wait for one starts when that ends.
  if (m_paused || m_hidden) {
    m_lastFrameAt = now;
    return;
  }
  if (m_noPicture || now - m_lastFrameAt < std::chrono::milliseconds(kNoPictureMs)) return;
  m_noPicture = true;
  // The last picture is not kept: nothing of it is shown any more.
  m_frame = QImage();
  m_scaled = QImage();
  Render();
}

QSize CLocalDisplayDlg::NativeFitting() const {
  const QWidget* window = Widget();
  const QScreen* screen = window ? window->screen() : nullptr;
  if (!screen || m_frameSize.width() <= 0) return m_frameSize;
  const QSize room = screen->availableGeometry().size() - Decorations(*window);
  if (m_frameSize.width() + m_margins.width() <= room.width() && m_frameSize.height() + m_margins.height() <= room.height())
    return m_frameSize;
  return PictureForClient(room, m_margins, m_frameSize);
}

void CLocalDisplayDlg::Fit(QSize asked, bool resizeWindow) {
  QWidget* window = Widget();
  if (!window || !m_laidOut) return;
  const PictureFit fit = FitPicture(m_area, asked, m_frameSize);
  m_fitting = true;
  if (fit.dx != 0 || fit.dy != 0) {
    for (QObject* child : window->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (widget && widget != m_pane && widget->y() >= m_area.bottom()) widget->move(widget->pos() + QPoint(fit.dx, fit.dy));
    }
  }
  m_area = fit.area;
  m_picture = fit.picture;
  m_native = m_frameSize.width() > 0 ? fit.native : true;
  m_shownWidth = m_picture.width();
  m_shownHeight = m_picture.height();
  if (m_pane) m_pane->setGeometry(m_picture);
  if (m_caption) m_caption->SetFirstInactive(m_native);
  if (resizeWindow) window->resize(m_area.size() + m_margins);
  m_fitting = false;
  // A window that grew from where it stands may now run past the screen's edges.
  if (resizeWindow) KeepOnScreen();
}

void CLocalDisplayDlg::KeepOnScreen() {
  QWidget* window = Widget();
  const QScreen* screen = window ? window->screen() : nullptr;
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  const QSize most = room.size() - Decorations(*window);
  // Smaller first (the resize handler keeps the picture's aspect), then moved.
  if (window->width() > most.width() || window->height() > most.height()) window->resize(window->size().boundedTo(most));
  const QRect frame = window->frameGeometry();
  const QPoint to = ::KeepOnScreen(frame, room);
  if (to != frame.topLeft()) window->move(to);
  // Once framed, the window is kept whole again with its frame, until the window manager has
  // left it whole for two checks in a row: it may still apply its own size or place to a window
  // it has just framed.
  const bool framedWhole = !Decorations(*window).isEmpty() && room.contains(window->frameGeometry());
  m_wholeChecks = framedWhole ? m_wholeChecks + 1 : 0;
  m_framePending = m_wholeChecks < 2;
  m_placedAt = window->geometry();
}

bool CLocalDisplayDlg::PlacedByUser() const {
  const QWidget* window = Widget();
  return m_sizedByUser || (window && window->geometry() != m_placedAt);
}

void CLocalDisplayDlg::Render() {
  if (m_noPicture) {
    RenderNoPicture();
    return;
  }
  if (!m_pane || m_frame.isNull() || m_picture.width() <= 0 || m_picture.height() <= 0) return;
  if (m_picture.size() == m_frame.size()) {
    m_pane->SetFrame(m_frame);
    return;
  }
  if (m_scaled.size() != m_picture.size()) m_scaled = QImage(m_picture.size(), QImage::Format_BGR888);
  const platform::ConstImageView from(m_frame.constBits(), m_frame.width(), m_frame.height(), 3,
                                      static_cast<int>(m_frame.bytesPerLine()));
  const platform::ImageView to(m_scaled.bits(), m_scaled.width(), m_scaled.height(), 3,
                               static_cast<int>(m_scaled.bytesPerLine()));
  if (platform::Resize(from, to, platform::Interpolation::Cubic)) m_pane->SetFrame(m_scaled);
}

// In place of the picture, on black: the line saying there is none.
void CLocalDisplayDlg::RenderNoPicture() {
  if (!m_pane) return;
  const QImage blank = platform::NoPictureImage(m_picture.size(), Widget() ? Widget()->font() : QFont());
  if (!blank.isNull()) m_pane->SetFrame(blank);
}

void CLocalDisplayDlg::OnResized() {
  QWidget* window = Widget();
  if (window && m_caption) m_caption->setGeometry(0, 0, window->width(), m_caption->height());
  // Without a frame size the picture area (and the line saying there is no picture) fills the
  // window.
  if (m_fitting || !m_laidOut || !window) return;
  FitToClient();
  Render();
}

void CLocalDisplayDlg::FitToClient() {
  QWidget* window = Widget();
  if (!window) return;
  const QSize picture = PictureForClient(window->size(), m_margins, m_frameSize);
  Fit(picture, false);
  // The client fits the picture exactly, so the aspect stays.
  const QSize exact = m_picture.size() + m_margins;
  if (window->size() != exact) {
    m_fitting = true;
    window->resize(exact);
    m_fitting = false;
  }
}

void CLocalDisplayDlg::ShowNativeSize() {
  if (m_frameSize.width() <= 0) return;
  m_sizedByUser = true;
  Fit(NativeFitting(), true);
  Render();
}

void CLocalDisplayDlg::StopReader() {
  {
    std::lock_guard lock(m_stopLock);
    m_stop = true;
  }
  m_stopSignal.notify_all();
  if (m_reader.joinable()) m_reader.join();
}

bool CLocalDisplayDlg::DestroyWindow() {
  StopReader();
  if (m_hasConsumer && m_source) m_source->RemoveConsumer(m_consumer);
  m_hasConsumer = false;
  Detach();
  return Dialog::DestroyWindow();
}
