// The Local Display window with the suite's real capture program: a screen source on a private
// X server where a window moves a square, and a network camera (the fake multipart camera on
// 127.0.0.1). The window shows live pictures from the frame source, keeps the aspect when
// resized, snaps back to the native size, pauses, and always closes.
#include <QMouseEvent>
#include <QWhatsThis>

#include "RealSourcesFixture.h"
#include "common/captionbuttons/CaptionStrip.h"
#include "console/controls/PreviewPane.h"
#include "console/localview/LocalDisplayDlg.h"
#include "console/localview/LocalViewItem.h"

namespace {

using namespace realsources;
using LocalDisplayProcessTest = RealSourcesTest;

// A click of the caption strip's button, as the mouse gives it.
void ClickCaption(CaptionStrip& strip, const captionbuttons::Rect& button) {
  const QPointF at((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  const QPointF global = strip.mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&strip, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&strip, &release);
}

bool ShowsFrames(CLocalDisplayDlg& dlg, int count) {
  const int from = dlg.FramesShown();
  return platform::uitest::RunUntil([&] { return dlg.FramesShown() >= from + count; }, kWait);
}

TEST_F(LocalDisplayProcessTest, AMovingScreenIsShownLiveResizedAndClosed) {
  auto source = SourceOf(kScreenDevice);
  CLocalDisplayDlg dlg(source.get(), kScreenDevice, 0);
  dlg.SetCaptionName("Desktop");
  dlg.SetViewerCount(0);
  ASSERT_TRUE(dlg.Create(nullptr, false));
  EXPECT_EQ(dlg.GetWindowText(), "Desktop - Idle");
  ASSERT_TRUE(ShowsFrames(dlg, 3)) << dlg.FramesShown();
  EXPECT_EQ(dlg.FrameSize(), QSize(640, 480));
  EXPECT_TRUE(dlg.Native());
  EXPECT_EQ(dlg.PictureRect().size(), QSize(640, 480));
  const QImage first = dlg.Pane()->Composed();
  // The square moves: a later picture differs.
  ASSERT_TRUE(platform::uitest::RunUntil(
      [&] { return !dlg.Pane()->Composed().isNull() && dlg.Pane()->Composed() != first; }, kWait));
  dlg.Widget()->grab().save(QString::fromStdString((ShotDir() / "local-display-screen.png").string()));

  // The caption strip across the top: its restore button is greyed at the native size.
  CaptionStrip* strip = dlg.Caption();
  ASSERT_NE(strip, nullptr);
  const int top = strip->height();
  EXPECT_GT(top, 0);
  EXPECT_EQ(strip->geometry(), QRect(0, 0, dlg.Widget()->width(), top));
  EXPECT_TRUE(strip->Buttons().FirstInactive());
  EXPECT_EQ(dlg.Widget()->size(), QSize(648, 488 + top));

  // A smaller window keeps the aspect; the picture is scaled on the GUI thread.
  dlg.Widget()->resize(400, 400);
  ASSERT_TRUE(ShowsFrames(dlg, 2));
  EXPECT_EQ(dlg.PictureRect().size(), QSize(392, 294));
  EXPECT_FALSE(dlg.Native());
  EXPECT_EQ(dlg.Widget()->size(), QSize(400, 302 + top));
  EXPECT_EQ(strip->width(), 400);
  EXPECT_FALSE(strip->Buttons().FirstInactive());
  EXPECT_EQ(dlg.Pane()->Composed().size(), QSize(392, 294));
  dlg.Widget()->grab().save(QString::fromStdString((ShotDir() / "local-display-screen-small.png").string()));
  // Never below the minimum picture.
  dlg.Widget()->resize(10, 10);
  EXPECT_GE(dlg.Widget()->width(), dlg.MinimumWindowSize().width());
  // Back to the native size by the restore button; the help button asks what a control is.
  ClickCaption(*strip, strip->Buttons().First());
  EXPECT_TRUE(dlg.Native());
  EXPECT_EQ(dlg.PictureRect().size(), QSize(640, 480));
  EXPECT_TRUE(strip->Buttons().FirstInactive());
  ClickCaption(*strip, strip->Buttons().Second());
  EXPECT_TRUE(platform::uitest::RunUntil([] { return QWhatsThis::inWhatsThisMode(); }, kWait));
  QWhatsThis::leaveWhatsThisMode();

  // Paused and hidden windows take no frames.
  dlg.SetPaused(true);
  platform::uitest::RunUntil([] { return false; }, 300);
  const int paused = dlg.FramesShown();
  platform::uitest::RunUntil([] { return false; }, 500);
  EXPECT_LE(dlg.FramesShown(), paused + 1);
  dlg.SetPaused(false);
  ASSERT_TRUE(ShowsFrames(dlg, 2));

  // Closing while frames flow always completes, and the consumer leaves the frame source.
  EXPECT_TRUE(dlg.DestroyWindow());
  EXPECT_EQ(dlg.GetSafeHwnd(), 0u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(LocalDisplayProcessTest, ANetworkCameraIsShownAtTheMinimumPicture) {
  auto source = SourceOf(kCameraDevice);
  auto dlg = std::make_unique<CLocalDisplayDlg>(source.get(), kCameraDevice, 0);
  dlg->SetCaptionName("Porch");
  ASSERT_TRUE(dlg->Create(nullptr, false));
  EXPECT_EQ(dlg->GetWindowText(), "Porch - Offline");
  ASSERT_TRUE(ShowsFrames(*dlg, 2));
  EXPECT_EQ(dlg->FrameSize(), QSize(64, 48));
  // 64 x 48 is below the smallest picture: shown at 80 x 60, scaled.
  EXPECT_EQ(dlg->PictureRect().size(), QSize(80, 60));
  EXPECT_FALSE(dlg->Native());
  dlg->Widget()->resize(400, 400);
  ASSERT_TRUE(ShowsFrames(*dlg, 1));
  EXPECT_EQ(dlg->PictureRect().size(), QSize(392, 294));
  dlg->Widget()->grab().save(QString::fromStdString((ShotDir() / "local-display-netcam.png").string()));
  // Destroyed with frames in flight: the destructor stops the reader too.
  dlg.reset();
  source->Stop();
}

TEST_F(LocalDisplayProcessTest, TheUserClosingTheWindowIsReported) {
  auto source = SourceOf(kScreenDevice);
  CLocalDisplayDlg dlg(source.get(), kScreenDevice, 0);
  bool closed = false;
  dlg.onClosedByUser = [&] {
    closed = true;
    dlg.DestroyWindow();
  };
  ASSERT_TRUE(dlg.Create(nullptr, false));
  ASSERT_TRUE(ShowsFrames(dlg, 1));
  dlg.Widget()->close();
  ASSERT_TRUE(platform::uitest::RunUntil([&] { return closed; }, kWait));
  EXPECT_EQ(dlg.GetSafeHwnd(), 0u);
}

}  // namespace

namespace {

// Local views over the same sources: the window opens on "Preview Video", keeps its place and
// pause when closed, opens again at the next start only when the program (not the user) closed
// it, and a place off the desktop is not taken.
class LocalViewItemTest : public RealSourcesTest {
 protected:
  LocalViewOwner Owner() {
    LocalViewOwner owner;
    owner.model = model.get();
    owner.frameSource = [this](int device) -> CFrameSource* {
      if (!sources.contains(device)) sources[device] = SourceOf(device);
      return sources[device].get();
    };
    owner.fastPreview = [this] { return fastPreview; };
    return owner;
  }
  static LocalViewRecord Stored(int id) {
    const auto record = LoadLocalViewRecord(id);
    EXPECT_TRUE(record.has_value());
    return record.value_or(LocalViewRecord{});
  }

  std::map<int, std::unique_ptr<CFrameSource>> sources;
  bool fastPreview = false;
};

TEST_F(LocalViewItemTest, AViewKeepsItsPlaceAndOpensAgainOnlyWhenTheProgramClosedIt) {
  // "Fast Preview" is on, but tmvidcap shows no preview of its own: the local window opens.
  fastPreview = true;
  auto view = std::make_unique<CLocalViewItem>(Owner());
  ASSERT_TRUE(view->Open(kScreenDevice, 1, 0));
  EXPECT_FALSE(view->OwnPreview());
  CLocalDisplayDlg* window = view->Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetWindowText(), "Desktop - Offline");  // the input is not webcast
  ASSERT_TRUE(ShowsFrames(*window, 2));
  view->ShowViewers(2);
  EXPECT_EQ(window->GetWindowText(), "Desktop - 2 viewers");
  window->Widget()->setGeometry(QRect(QPoint(120, 90), window->Widget()->size()));
  ASSERT_TRUE(platform::uitest::RunUntil([&] { return window->Widget()->geometry().topLeft() == QPoint(120, 90); }, kWait))
      << window->Widget()->geometry().x() << "," << window->Widget()->geometry().y();
  window->Widget()->grab().save(QString::fromStdString((ShotDir() / "local-view-preview.png").string()));
  const QRect placed = window->Widget()->geometry();
  window->SetPaused(true);
  const int id = view->Id();
  ASSERT_GE(id, 2);

  // The program closes it (shut-down): stored with its place and pause, to be opened again.
  view.reset();
  LocalViewRecord record = Stored(id);
  EXPECT_EQ(record.open, 1);
  EXPECT_EQ(record.paused, 1);
  EXPECT_EQ(QRect(record.left, record.top, record.width, record.height), placed);
  EXPECT_EQ(record.device, kScreenDevice);
  EXPECT_EQ(record.mediaSource, 1);
  EXPECT_EQ(record.video, 0);

  // The next start opens it at its place, unpaused.
  EXPECT_EQ(StoredLocalViewIds(), std::vector<int>{id});
  auto again = std::make_unique<CLocalViewItem>(Owner());
  ASSERT_TRUE(again->LoadAndOpen(id, false));
  ASSERT_NE(again->Window(), nullptr);
  EXPECT_EQ(again->Window()->Widget()->geometry(), placed);
  EXPECT_FALSE(again->Window()->Paused());
  ASSERT_TRUE(ShowsFrames(*again->Window(), 1));
  // A second "Preview Video" brings the open window forward; it stays the same window.
  CLocalDisplayDlg* shown = again->Window();
  EXPECT_TRUE(again->Show(1));
  EXPECT_EQ(again->Window(), shown);

  // The user closes it: the record says closed, and the next start opens nothing.
  shown->Widget()->close();
  ASSERT_TRUE(platform::uitest::RunUntil([&] { return again->Window() == nullptr; }, kWait));
  EXPECT_EQ(Stored(id).open, 0);
  auto closed = std::make_unique<CLocalViewItem>(Owner());
  ASSERT_TRUE(closed->LoadAndOpen(id, false));
  EXPECT_EQ(closed->Window(), nullptr);
  // "Preview Video" on it opens the window again at its place and stores it as open.
  ASSERT_TRUE(closed->Show(1));
  ASSERT_NE(closed->Window(), nullptr);
  EXPECT_EQ(closed->Window()->Widget()->geometry().topLeft(), placed.topLeft());
  EXPECT_EQ(Stored(id).open, 1);
  closed.reset();
  again.reset();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(LocalViewItemTest, PlacesOffTheDesktopAndRecordsWithoutTheMarkerAreNotTaken) {
  LocalViewRecord far;
  far.left = -5000;
  far.top = -4000;
  far.width = 400;
  far.height = 300;
  far.device = kCameraDevice;
  far.mediaSource = 2;
  far.video = 0;
  far.open = 1;
  ASSERT_TRUE(SaveLocalViewRecord(7, far));
  auto view = std::make_unique<CLocalViewItem>(Owner());
  ASSERT_TRUE(view->LoadAndOpen(7, false));
  ASSERT_NE(view->Window(), nullptr);
  EXPECT_EQ(view->Window()->GetWindowText(), "Porch - Offline");
  const QRect opened = view->Window()->Widget()->geometry();
  EXPECT_GT(opened.right(), 0);
  EXPECT_GT(opened.bottom(), 0);
  ASSERT_TRUE(ShowsFrames(*view->Window(), 1));
  view.reset();
  EXPECT_GE(Stored(7).left, -100);

  // A value without the marker, or too short, is refused.
  SetBinary("Manager\\LocalViews", "8", std::vector<std::uint8_t>(34, 0));
  SetBinary("Manager\\LocalViews", "9", std::vector<std::uint8_t>(10, 0xFF));
  for (int id : {8, 9, 10}) {
    CLocalViewItem refused(Owner());
    EXPECT_FALSE(refused.LoadAndOpen(id, false)) << id;
    EXPECT_EQ(refused.Window(), nullptr);
  }
}

}  // namespace
