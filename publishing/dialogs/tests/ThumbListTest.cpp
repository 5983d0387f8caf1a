// The thumbnail list: clips with and without pictures or video, sources whose frame source gives
// no frame or is missing, and a list filled again and again leaving no consumer behind.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QComboBox>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include "ClipWriter.h"
#include "SolidJpeg.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "common/FrameSource.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/NoPicture.h"
#include "platform/bus/Bus.h"
#include "platform/ui/Wnd.h"
#include "publishing/dialogs/ThumbList.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/SwitchNode.h"

namespace {

namespace fs = std::filesystem;
using namespace cliptest;

std::string Jpeg(int width, int height) { return SolidJpeg(width, height, QColor(200, 80, 40)); }

class Host : public IThumbHost {
 public:
  Host() {
    m_media->m_captureDevice = 21;
    m_media->AddChild(std::make_unique<CSwitchNode>("Porch", 4, kNodeVideoInput, 1, nullptr));
    m_media->AddChild(std::make_unique<CSwitchNode>("Desk", 5, kNodeScreenCapture, 2, nullptr));
    source.Start(2);
  }
  ~Host() override { source.Stop(); }
  std::vector<const CSourceNode*> CaptureSources() const override {
    return {m_media->ChildAt(0), m_media->ChildAt(1)};
  }
  CFrameSource* FrameSource(int device) override { return device == 21 && present ? &source : nullptr; }
  CaptureFrameReply CaptureFrameSize(int, int input) override {
    if (silent) return {CaptureFrameReply::Reply::NoAnswer, {}};
    if (input == 0) return {CaptureFrameReply::Reply::Answered, {352, 288}};
    return {};
  }
  QIcon TreeImage(int index) const override {
    QPixmap picture(16, 16);
    picture.fill(QColor(index * 5, 0, 0));
    return QIcon(picture);
  }
  std::string InstallFolder() const override { return install.string(); }

  CFrameSource source{21};
  bool present = true;
  bool silent = false;  // the capture process does not answer
  fs::path install = tamrel::testing::MakeTempDir("inst");

 private:
  std::unique_ptr<CMediaSourceNode> m_media = std::make_unique<CMediaSourceNode>("Cameras", 2, kNodeMediaSource, 1);
};

class ThumbListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      asked.push_back(r.text);
      return platform::IDOK;
    });
    m_preview.resize(80, 60);
    fs::create_directories(Clips());
    Info titled;
    titled.title = "Porch at night";
    WriteClip("porch.tmc", BuildClip({{1, 0, InfoChunk(titled)}, {2, 0, VideoStream({FrameBlock(64, 48, Jpeg(64, 48)), EndBlock()})}}));
    Info untitled;
    untitled.hasTitle = false;
    WriteClip("untitled.tmc", BuildClip({{1, 0, InfoChunk(untitled)}, {2, 0, VideoStream({FrameBlock(352, 288, Jpeg(352, 288))})}}));
    Info blank;
    blank.title = "No picture";
    WriteClip("noframe.tmc", BuildClip({{1, 0, InfoChunk(blank)}, {2, 0, VideoStream({EndBlock(), EndBlock(), EndBlock()})}}));
    WriteClip("audio.tmc", BuildClip({{1, 0, InfoChunk(titled)}, {3, 0, Bytes(16, '\0')}}));
  }
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }
  fs::path Clips() const { return m_host.install / "webcast/clips"; }
  void WriteClip(const std::string& name, const Bytes& bytes) { tamrel::testing::WriteFile(Clips() / name, bytes); }
  const ThumbItem* Find(const CThumbList& list, const std::string& name) {
    for (const auto& item : list.Items()) {
      if (item->name == name) return item.get();
    }
    return nullptr;
  }

  // The application first: the widgets below need it.
  struct QtFirst {
    QtFirst() { platform::uitest::Qt(); }
  } m_qt;
  Host m_host;
  QLabel m_preview;
  QComboBox m_combo;
  platform::Wnd m_owner;
  std::vector<std::string> asked;
};

TEST_F(ThumbListTest, SourcesThenClipsWithTheirPictures) {
  CThumbList list;
  list.Init(&m_preview, &m_combo, &m_owner);
  list.SetGiveUpMs(100);
  EXPECT_EQ(list.Fill(m_host), 5);  // two sources, three clips with video
  EXPECT_TRUE(asked.empty());
  ASSERT_EQ(m_combo.count(), 5);
  EXPECT_EQ(m_combo.itemText(0).toStdString(), "Porch");
  EXPECT_EQ(m_combo.itemText(1).toStdString(), "Desk");
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(m_combo.itemIcon(i).isNull()) << i;

  const ThumbItem* porch = list.Items()[0].get();
  EXPECT_EQ(porch->kind, kThumbVideoInput);
  EXPECT_EQ(porch->device, 21);
  EXPECT_EQ(porch->input, 0);
  EXPECT_EQ(porch->width, 352);
  EXPECT_FALSE(porch->hasThumbnail);  // the capture process gives no frame
  const ThumbItem* desk = list.Items()[1].get();
  EXPECT_EQ(desk->kind, kThumbScreenCapture);
  EXPECT_EQ(desk->width, 120);  // no answer about its size
  EXPECT_EQ(desk->height, 90);
  // Every consumer taken for the stills is gone again.
  EXPECT_EQ(m_host.source.ConsumerCount(), 0);

  const ThumbItem* clip = Find(list, "Porch at night");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->kind, kThumbClip);
  EXPECT_TRUE(clip->hasThumbnail);
  EXPECT_EQ(clip->bitmap.width(), 80);
  EXPECT_EQ(clip->bitmap.height(), 60);
  const ThumbItem* untitled = Find(list, "untitled");
  ASSERT_NE(untitled, nullptr);
  EXPECT_EQ(untitled->bitmap.width(), 73);  // 352 x 288 fitted into 80 x 60
  EXPECT_EQ(untitled->width, 352);
  int noFrames = 0;
  for (const auto& item : list.Items()) {
    if (item->kind == kThumbClip && !item->hasThumbnail) {
      ++noFrames;
      EXPECT_EQ(item->width, 120);
      EXPECT_TRUE(item->bitmap.isNull());
    }
  }
  EXPECT_EQ(noFrames, 1);

  // The preview shows the selection's picture, or says that there is none.
  const QImage noPicture = platform::NoPictureImage(m_preview.size(), m_preview.font());
  for (int i = 0; i < m_combo.count(); ++i) {
    m_combo.setCurrentIndex(i);
    ASSERT_TRUE(list.ShowSelection());
    const QImage shown = m_preview.pixmap().toImage();
    if (list.Selected()->hasThumbnail) {
      EXPECT_EQ(shown, list.Selected()->bitmap.toImage()) << i;
    } else {
      EXPECT_EQ(shown.convertToFormat(noPicture.format()), noPicture) << i;
    }
  }
  list.UpdateColors();
  EXPECT_EQ(clip->bitmap.toImage().pixelColor(0, 0), m_preview.palette().color(QPalette::Button));
}

TEST_F(ThumbListTest, RowsAreDrawnMeasuredAndOrderedLikeTheOwnerDrawnBox) {
  CThumbList bare;
  EXPECT_EQ(bare.MeasureItem(), 0);  // nothing without a combo
  EXPECT_EQ(bare.CompareItem(0, 1), 0);
  CThumbList list;
  list.Init(&m_preview, &m_combo, &m_owner);
  list.SetGiveUpMs(100);
  list.Fill(m_host);
  EXPECT_EQ(list.MeasureItem(), std::max(QFontMetrics(QApplication::font("QMenu")).boundingRect("M").height(), 16) + 4);
  const int porch = 0, desk = 1;
  int night = -1, untitled = -1;
  for (int i = 0; i < static_cast<int>(list.Items().size()); ++i) {
    if (list.Items()[i]->name == "Porch at night") night = i;
    if (list.Items()[i]->name == "untitled") untitled = i;
  }
  struct Case {
    int first, second, order;
  };
  const Case cases[] = {
      {porch, -1, -1},        // an entry being inserted sorts after every other
      {-1, porch, 1},
      {porch, desk, -1},      // video input (1) before screen capture (3)
      {night, desk, 1},       // a clip (4) after the sources
      {night, untitled, -1},  // same kind: by name, without regard to case
      {untitled, night, 1},
      {night, night, 0},
      {porch, 99, -1},        // a missing entry counts as one being inserted
  };
  for (const Case& c : cases) EXPECT_EQ(list.CompareItem(c.first, c.second), c.order) << c.first << " " << c.second;
  const OwnerDrawnRow row = list.ItemRow(desk);
  EXPECT_EQ(row.text.toStdString(), "Desk");
  EXPECT_EQ(row.textLeft, 22);
  ASSERT_EQ(row.icons.size(), 1u);
  EXPECT_EQ(row.icons[0].pixmap(16, 16).toImage().pixelColor(8, 8), QColor(5 * 5, 0, 0));  // the screen's tree image

  // Drawn: the selected row in the highlight colour with the image at (3, 2) and no text over it.
  QImage drawn(200, 20, QImage::Format_RGB32);
  QPainter painter(&drawn);
  QPalette colours;
  colours.setColor(QPalette::Highlight, Qt::yellow);
  DrawOwnerDrawnRow(painter, drawn.rect(), true, colours, row);
  painter.end();
  EXPECT_EQ(drawn.pixelColor(1, 1), QColor(Qt::yellow));
  EXPECT_EQ(drawn.pixelColor(3 + 8, 2 + 8), QColor(25, 0, 0));
  EXPECT_EQ(drawn.pixelColor(197, 10), QColor(Qt::yellow));  // clipped before the right edge
  const OwnerDrawnRow nameless{{}, 22, QString()};
  QImage empty(200, 20, QImage::Format_RGB32);
  QPainter emptyPainter(&empty);
  DrawOwnerDrawnRow(emptyPainter, empty.rect(), false, colours, nameless);
  emptyPainter.end();
  EXPECT_EQ(empty.pixelColor(30, 10), colours.color(QPalette::Base));
}

TEST_F(ThumbListTest, WithoutAFrameSourceTheUserIsTold) {
  m_host.present = false;
  CThumbList list;
  list.Init(nullptr, nullptr, &m_owner);
  EXPECT_EQ(list.AddSources(m_host), 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"Error capturing video.", "Error capturing video."}));
  // Without a preview the clips get no picture.
  list.AddClips(Clips().string());
  for (const auto& item : list.Items()) EXPECT_FALSE(item->hasThumbnail);
  EXPECT_FALSE(list.ShowSelection());
}

// No capture program runs for the sources (the frame source knows no capture window): the list
// does not wait out its give-up time for frames that cannot come, and says nothing.
TEST_F(ThumbListTest, SourcesWithoutACaptureProgramAreNotWaitedFor) {
  CThumbList list;
  list.Init(&m_preview, nullptr, &m_owner);
  ASSERT_EQ(m_host.source.CaptureWindow(), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(list.AddSources(m_host), 2);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(CThumbList::kGiveUpMs / 10));
  for (const auto& item : list.Items()) EXPECT_FALSE(item->hasThumbnail);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(m_host.source.ConsumerCount(), 0);
}

TEST_F(ThumbListTest, ListsMadeAgainAndAgainLeaveTheFrameSourceFree) {
  for (int round = 0; round < 100; ++round) {
    CThumbList list;
    list.Init(&m_preview, nullptr, nullptr);
    list.SetGiveUpMs(0);
    ASSERT_EQ(list.AddSources(m_host), 2);
    ASSERT_EQ(m_host.source.ConsumerCount(), 0) << round;
  }
  EXPECT_TRUE(m_host.source.AddConsumer(0).Added());
}

// A capture process that delivers frames: each input's still is taken, in its own colours, and
// the frame source is left as it was found, however often the list is made; once it no longer
// answers, no still is taken.
TEST_F(ThumbListTest, StillsOfACaptureProcessThatDeliversFrames) {
  const fs::path log = tamrel::testing::MakeTempDir("capture") / "messages.log";
  auto capture = tamrel::testing::SpawnProgram({(tamrel::testing::BinaryDir() / "fakes/fake_capture_window").string(),
                                                "--title", "thumb capture", "--device", "21", "--sources", "2",
                                                "--mode", "channel", "--width", "160", "--height", "120", "--log",
                                                log.string()});
  platform::HWND window = 0;
  ASSERT_TRUE(tamrel::testing::WaitUntil(
      [&] { return (window = platform::FindWindow("TamrelFakeCapture", "thumb capture")) != 0; }, 20000));
  m_host.source.SetCaptureWindow(window);
  for (int round = 0; round < 20; ++round) {
    CThumbList list;
    list.Init(&m_preview, nullptr, &m_owner);
    ASSERT_EQ(list.AddSources(m_host), 2);
    for (int input = 0; input < 2; ++input) {
      const ThumbItem& item = *list.Items()[static_cast<std::size_t>(input)];
      ASSERT_TRUE(item.hasThumbnail) << round << " " << input;
      EXPECT_EQ(item.bitmap.width(), 80);
      EXPECT_EQ(item.bitmap.height(), 60);
      // The fake's frames carry their source in green: 0 for the first input, 1 for the second.
      EXPECT_LE(std::abs(item.bitmap.toImage().pixelColor(40, 30).green() - input), 2) << round << " " << input;
    }
    ASSERT_EQ(m_host.source.ConsumerCount(), 0) << round;
  }
  // The capture process stops answering (stopped, hung): the frames its frame source still holds
  // are not shown as live pictures, and the list does not wait for new ones.
  m_host.silent = true;
  CThumbList list;
  list.Init(&m_preview, nullptr, &m_owner);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(list.AddSources(m_host), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CThumbList::kGiveUpMs / 10));
  for (const auto& item : list.Items()) EXPECT_FALSE(item->hasThumbnail) << item->name;
  EXPECT_EQ(m_host.source.ConsumerCount(), 0);
  EXPECT_TRUE(asked.empty());
  platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
  capture.Wait(10000);
}

}  // namespace
