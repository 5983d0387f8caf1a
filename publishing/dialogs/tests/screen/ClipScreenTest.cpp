// The clips end to end on a private X server: a real tmvidcap serves the screen media source,
// the main program's frame source takes the screen's picture from it, and the fake clip
// recorder records that picture. The user opens the clip list, creates a clip of the running
// screen source that runs out and one stopped early, sees both listed with picture, title and
// length, views one and deletes the other.
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include "MainWindowStub.h"
#include "ShotSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "VidCapTestSupport.h"
#include "XPainter.h"
#include "Xvfb.h"
#include "common/FrameSource.h"
#include "common/ServerLink.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "platform/process/CommandLine.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "publishing/dialogs/ClipListDlg.h"
#include "publishing/dialogs/ClipRecordDlg.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/SwitchNode.h"

namespace {

namespace fs = std::filesystem;
using platform::uitest::RunUntil;
using tamrel::testing::ReadFile;

constexpr int kScreenDevice = 12;
constexpr int kWait = 60000;

std::string Real(const fs::path& path) { return fs::canonical(path).string(); }

// The screen source of the tree: media source 1 (device 12) with its one input.
class Host : public IClipRecordHost {
 public:
  Host() {
    m_media->m_captureDevice = kScreenDevice;
    screen = m_media->AddChild(std::make_unique<CSwitchNode>("Desktop", 5, kNodeScreenCapture, 1, nullptr));
  }
  std::vector<const CSourceNode*> MediaSources() const override { return {m_media.get()}; }
  const CSourceNode* SelectedNode() const override { return screen; }
  void LaunchSourceForNode(const CSourceNode* node) override { launched.push_back(node); }
  int CheckStartSource(const CSourceNode*) override { return 0; }

  const CSourceNode* screen = nullptr;
  std::vector<const CSourceNode*> launched;

 private:
  std::unique_ptr<CMediaSourceNode> m_media = std::make_unique<CMediaSourceNode>("Desk", 2, kNodeMediaSource, 1);
};

class ClipScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      if (answers.empty()) return platform::EscapeResult(r.flags);
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    });
    if (!m_xvfb.Start(1024, 768, 24)) GTEST_SKIP() << m_xvfb.Error();
    ASSERT_TRUE(m_painter.Open());
    m_painter.Fill(0, 0, 1024, 768, 0x000000);
    m_painter.Fill(100, 50, 320, 240, 0xFF0000);   // the top left of the captured area red,
    m_painter.Fill(420, 50, 320, 240, 0x00FF00);   // its top right green
    m_painter.Sync();

    // The installation: tmvidcap and the fake recorder in its programs folder.
    fs::create_directories(m_install / "programs");
    fs::create_directories(m_install / "webcast/clips");
    fs::copy_file(tamrel::testing::BinaryDir() / "programs/tmvidcap", m_install / "programs/tmvidcap");
    fs::create_symlink(tamrel::testing::BinaryDir() / "fakes/tmrec", m_install / "programs/tmrec");
    using vidcaptest::kProductKey;
    vidcaptest::SetText(kProductKey, "Installed Dir", Real(m_install));
    vidcaptest::SetText(kProductKey, "Debug Dir", Real(fs::path(platform::ProgramPath()).parent_path().parent_path()));
    const std::string web = Real(m_install / "webcast");
    vidcaptest::SetText(kProductKey, "Clip Dir", web + ";*" + web + "/cgi");
    ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
    vidcaptest::MakeScreenSource("100 50 640 480 320 240 1");
    ASSERT_EQ(m_link.Open(m_recorder.Hwnd(), 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);

    ::setenv("TAMREL_FAKE_TMREC_LOG", m_log.c_str(), 1);
    ::setenv("TAMREL_FAKE_TMREC_FORMAT", "tmc", 1);
    ::setenv("TAMREL_FAKE_TMREC_JPEG", m_jpeg.c_str(), 1);
    ::unsetenv("TAMREL_FAKE_TMREC_MODE");
    ::setenv(platform::kShellOpenerVariable, (tamrel::testing::SourceDir() / "tests/fakes/record_argv.sh").c_str(), 1);
    ::setenv("ARGV_RECORD", m_opened.c_str(), 1);
  }
  void TearDown() override {
    m_source.reset();
    m_link.Close();  // tmvidcap ends with the main program's link
    if (m_vidcap.Running() && m_vidcap.Wait(30000) == -1) m_vidcap.Kill(SIGKILL);
    platform::SetMessageBoxHook(nullptr);
  }

  // The screen source runs: tmvidcap as the main program starts it, and its frame source.
  bool StartScreen() {
    const std::string line = BuildCaptureCommandLine((m_install / "programs/tmvidcap").string(), 1, m_recorder.Hwnd());
    m_vidcap = tamrel::testing::SpawnProgram(platform::SplitCommandLine(line), {"QT_QPA_PLATFORM=offscreen"});
    if (!RunUntil([&] { return !m_recorder.Of(WM_TAMREL_IDENTIFY.Get()).empty(); }, kWait)) return false;
    m_source = std::make_unique<CFrameSource>(kScreenDevice);
    if (!m_source->Start(1)) return false;
    // It registers with the capture window once it has a consumer.
    m_source->SetCaptureWindow(static_cast<platform::HWND>(m_recorder.Of(WM_TAMREL_IDENTIFY.Get())[0].lParam));
    return true;
  }

  // The screen's picture as the recorder records it.
  bool TakeScreenPicture() {
    const auto consumer = m_source->AddConsumer(0);
    if (!consumer.Added()) return false;
    FrameImage frame;
    const bool given = RunUntil(
        [&] { return m_source->GetFrame(consumer.id, frame, CFrameSource::kAnyRecentFrameMs) == CFrameSource::kFrameGiven; },
        kWait);
    bool saved = false;
    if (given && frame->Channels() == 3) {
      const QImage bgr(frame->Data(), frame->Width(), frame->Height(), frame->Stride(), QImage::Format_BGR888);
      saved = bgr.save(QString::fromStdString(m_jpeg.string()), "JPEG", 95);
    }
    if (given) m_source->ReleaseFrame(consumer.id);
    m_source->RemoveConsumer(consumer.id);
    return saved;
  }

  // Create New Clip in the list; the recording dialog it opened.
  CClipRecordDlg* CreateClip(CClipListDlg& list) {
    list.GetDlgItemAs<QAbstractButton>(CClipListDlg::kCreate)->click();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dlg = dynamic_cast<CClipRecordDlg*>(platform::Wnd::FromWidget(widget)); dlg && widget->isVisible()) {
        return dlg;
      }
    }
    return nullptr;
  }
  static bool Gone(platform::HWND window) { return platform::Wnd::FromHandle(window) == nullptr; }
  int Row(const CClipListDlg& list, const std::string& title) const {
    for (std::size_t i = 0; i < list.Items().size(); ++i) {
      if (list.Items()[i].title == title) return static_cast<int>(i);
    }
    return -1;
  }

  tamrel::testing::XvfbServer m_xvfb;
  vidcaptest::XPainter m_painter;
  vidcaptest::Recorder m_recorder{"Tamrel"};
  CServerLink m_link;
  tamrel::testing::Process m_vidcap;
  std::unique_ptr<CFrameSource> m_source;
  fs::path m_install = tamrel::testing::MakeTempDir("inst");
  fs::path m_work = tamrel::testing::MakeTempDir("work");
  fs::path m_log = m_work / "tmrec.log";
  fs::path m_jpeg = m_work / "screen.jpg";
  fs::path m_opened = m_work / "opened";
  MainWindowStub m_main;
  Host m_host;
  std::vector<std::string> boxes;
  std::deque<int> answers;
};

TEST_F(ClipScreenTest, ClipsOfTheRunningScreenAreListedViewedAndDeleted) {
  ASSERT_TRUE(StartScreen()) << "tmvidcap exit " << m_vidcap.Wait(0);
  ASSERT_TRUE(TakeScreenPicture());

  CClipListDlg list(&m_main, m_host, QIcon(), 8080, Real(m_install));
  list.SetImageList([](int index) {
    QPixmap picture(16, 16);
    picture.fill(index == CClipListDlg::kVideoImage ? Qt::darkBlue : Qt::darkGreen);
    return QIcon(picture);
  });
  ASSERT_TRUE(list.Create());
  list.ShowWindow(platform::SW_SHOW);
  auto* entries = list.GetDlgItemAs<QListWidget>(CClipListDlg::kClipList);
  EXPECT_EQ(entries->count(), 0);

  // A clip that runs out.
  CClipRecordDlg* record = CreateClip(list);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetDlgItemText(CClipRecordDlg::kFileName), "clip");
  record->SetDlgItemText(CClipRecordDlg::kTitle, "Desk runs out");
  record->SetDlgItemText(CClipRecordDlg::kLength, "2");
  platform::HWND window = record->GetSafeHwnd();
  record->GetDlgItemAs<QAbstractButton>(platform::IDOK)->click();
  ASSERT_TRUE(RunUntil([&] { return Gone(window); }, kWait));
  ASSERT_TRUE(RunUntil([&] { return entries->count() == 1; }, kWait));

  // A clip stopped early.
  record = CreateClip(list);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetDlgItemText(CClipRecordDlg::kFileName), "clip_1");
  record->SetDlgItemText(CClipRecordDlg::kTitle, "Desk stopped");
  record->SetDlgItemText(CClipRecordDlg::kLength, "600");
  window = record->GetSafeHwnd();
  record->GetDlgItemAs<QAbstractButton>(platform::IDOK)->click();
  // The recorder has started (its command line is in its log).
  ASSERT_TRUE(RunUntil([&] { return ReadFile(m_log).find("clip_1.tmc.tmp") != std::string::npos; }, kWait));
  record->GetDlgItemAs<QAbstractButton>(platform::IDCANCEL)->click();  // Stop
  ASSERT_TRUE(RunUntil([&] { return Gone(window); }, kWait));
  ASSERT_TRUE(RunUntil([&] { return entries->count() == 2; }, kWait));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(m_host.launched, (std::vector<const CSourceNode*>{m_host.screen, m_host.screen}));

  // Both listed with their title, length and the screen's picture.
  const int ranOut = Row(list, "Desk runs out");
  const int stopped = Row(list, "Desk stopped");
  ASSERT_GE(ranOut, 0);
  ASSERT_GE(stopped, 0);
  EXPECT_EQ(list.Items()[ranOut].file, "clip.tmc");
  EXPECT_EQ(list.Items()[ranOut].info.substr(0, 8), "0:00:02 ") << list.Items()[ranOut].info;
  EXPECT_GE(list.Items()[stopped].durationMs, 0u);
  entries->setCurrentRow(ranOut);
  EXPECT_EQ(list.GetDlgItemText(CClipListDlg::kTitle), "Desk runs out");
  EXPECT_EQ(list.GetDlgItemText(CClipListDlg::kSize), list.Items()[ranOut].info);
  const QImage shown = list.GetDlgItemAs<QLabel>(CClipListDlg::kPreview)->pixmap().toImage();
  ASSERT_FALSE(shown.isNull());
  // The captured area's top left was red, its top right green (JPEG keeps them near).
  const QColor left = shown.pixelColor(shown.width() / 4, shown.height() / 4);
  const QColor right = shown.pixelColor(3 * shown.width() / 4, shown.height() / 4);
  EXPECT_GT(left.red(), 200) << left.name().toStdString();
  EXPECT_LT(left.green(), 60);
  EXPECT_GT(right.green(), 200) << right.name().toStdString();
  EXPECT_LT(right.red(), 60);
  KeepShot(list.Widget(), "258-ClipList");

  // View opens the clip through the web server's clip program; Delete removes the other one.
  list.GetDlgItemAs<QAbstractButton>(CClipListDlg::kView)->click();
  ASSERT_TRUE(RunUntil([&] { return fs::exists(m_opened); }, kWait));
  EXPECT_NE(ReadFile(m_opened).find("http://127.0.0.1:8080/cgi/nph-reel.exe?-skipjs+-page+-file+/clips/clip.tmc"),
            std::string::npos);
  entries->setCurrentRow(stopped);
  answers = {platform::IDYES};
  list.GetDlgItemAs<QAbstractButton>(CClipListDlg::kDelete)->click();
  EXPECT_EQ(boxes, std::vector<std::string>{"Are you sure you want to delete 'Desk stopped'?"});
  EXPECT_FALSE(fs::exists(m_install / "webcast/clips/clip_1.tmc"));
  ASSERT_EQ(entries->count(), 1);
  EXPECT_EQ(list.Items()[0].title, "Desk runs out");
  list.DestroyWindow();
}

}  // namespace
