// Local view records in their exact bytes, the placement rule against the virtual desktop, and
// the picture arithmetic of the Local Display window.
#include <gtest/gtest.h>

#include "common/ProductRegistry.h"
#include "console/localview/LocalDisplayDlg.h"
#include "console/localview/LocalViewRecord.h"
#include "console/localview/PictureFit.h"

namespace {

TEST(LocalViewRecord, ExactBytesAndTheMarker) {
  LocalViewRecord r;
  r.left = 100;
  r.top = -20;
  r.width = 328;
  r.height = 248;
  r.device = 12;
  r.mediaSource = 1;
  r.video = 0;
  r.paused = 1;
  r.open = 1;
  const auto bytes = EncodeLocalViewRecord(r);
  const std::array<std::uint8_t, 34> golden{0x9C, 0xFF, 0xFF, 0xFF, 100, 0, 0, 0, 0xEC, 0xFF, 0xFF, 0xFF,
                                            0x48, 1,    0,    0,    0xF8, 0, 0, 0, 12,   0,    0,    0,
                                            1,    0,    0,    0,    0,    0, 0, 0, 1,    1};
  EXPECT_EQ(bytes, golden);
  auto back = DecodeLocalViewRecord(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->top, -20);
  EXPECT_EQ(back->device, 12);
  EXPECT_EQ(back->open, 1);
  auto other = bytes;
  other[0] = 0x9D;
  EXPECT_FALSE(DecodeLocalViewRecord(other));
  EXPECT_FALSE(DecodeLocalViewRecord(std::span<const std::uint8_t>(bytes.data(), 33)));
}

TEST(LocalViewRecord, StoreAndIds) {
  ASSERT_TRUE(SetProductKey("Software\\Quorvex, Inc.\\Tamrel\\1views"));
  EXPECT_EQ(AllocateLocalViewId(), 2);
  EXPECT_EQ(AllocateLocalViewId(), 3);
  LocalViewRecord r;
  r.device = 31;
  r.open = 1;
  ASSERT_TRUE(SaveLocalViewRecord(2, r));
  auto back = LoadLocalViewRecord(2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->device, 31);
  EXPECT_FALSE(LoadLocalViewRecord(9));
}

TEST(LocalViewRecord, PlacesAreTakenOnlyOnTheVirtualDesktop) {
  // Two screens side by side, the second one higher up.
  const std::vector<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, -200, 1920, 1080)};
  struct Case {
    QRect place;
    bool taken;
  } cases[] = {
      {QRect(100, 100, 328, 248), true},
      {QRect(2000, -150, 328, 248), true},   // on the second screen, above the first one's top
      {QRect(-5000, -5000, 328, 248), false},  // far off to the left and top
      {QRect(-300, 100, 328, 248), false},   // only 28 pixels on the screen
      {QRect(-290, 100, 328, 248), true},
      {QRect(3300, 100, 328, 248), false},   // right of every screen
      {QRect(100, 1100, 328, 248), false},   // below the first screen, left of the second
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlaceOnDesktop(c.place, screens), c.taken) << c.place.x() << "," << c.place.y();
  }
}

TEST(PictureFit, AspectIsKeptAndTheMinimumHolds) {
  const QRect area(4, 4, 320, 240);
  struct Case {
    QSize asked, frame;
    QRect picture;
    int dx, dy;
    bool native;
  } cases[] = {
      {{320, 240}, {320, 240}, QRect(4, 4, 320, 240), 0, 0, true},
      {{640, 480}, {640, 480}, QRect(4, 4, 640, 480), 320, 240, true},
      {{400, 240}, {320, 240}, QRect(44, 4, 320, 240), 80, 0, true},    // wider area: centred
      {{320, 300}, {320, 240}, QRect(4, 34, 320, 240), 0, 60, true},    // taller area
      {{160, 160}, {320, 240}, QRect(4, 24, 160, 120), -160, -80, false},
      {{10, 10}, {320, 240}, QRect(4, 4, 80, 60), -240, -180, false},   // never below 80 x 60
      {{200, 100}, {-1, -1}, QRect(4, 4, 200, 100), -120, -140, false}, // unknown frame fills the area
  };
  for (const Case& c : cases) {
    const PictureFit fit = FitPicture(area, c.asked, c.frame);
    EXPECT_EQ(fit.picture, c.picture) << c.asked.width() << "x" << c.asked.height();
    EXPECT_EQ(fit.dx, c.dx);
    EXPECT_EQ(fit.dy, c.dy);
    EXPECT_EQ(fit.native, c.native) << c.asked.width() << "x" << c.asked.height();
  }
  EXPECT_EQ(PictureForClient({808, 488}, {8, 8}, {640, 480}), QSize(640, 480));
  EXPECT_EQ(PictureForClient({1008, 488}, {8, 8}, {640, 480}), QSize(640, 480));
  EXPECT_EQ(PictureForClient({408, 488}, {8, 8}, {640, 480}), QSize(400, 300));
  EXPECT_EQ(PictureForClient({20, 20}, {8, 8}, {640, 480}), QSize(80, 60));
}

TEST(LocalDisplayCaption, OfflineIdleAndViewers) {
  EXPECT_EQ(CLocalDisplayDlg::CaptionFor("Desktop", -1), "Desktop - Offline");
  EXPECT_EQ(CLocalDisplayDlg::CaptionFor("Desktop", 0), "Desktop - Idle");
  EXPECT_EQ(CLocalDisplayDlg::CaptionFor("Desktop", 3), "Desktop - 3 viewers");
}

}  // namespace
