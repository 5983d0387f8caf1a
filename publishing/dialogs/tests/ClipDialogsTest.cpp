// The clip recording and clip list dialogs offscreen, with the fake clip recorder: a clip that
// runs out or is stopped, refused settings, no recorder, a clip being recorded twice, and the
// list with its fields, picture, addresses, deletion and refresh.
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>

#include <gtest/gtest.h>

#include "ClipWriter.h"
#include "MainWindowStub.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "common/ProductRegistry.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"
#include "publishing/dialogs/ClipListDlg.h"
#include "publishing/dialogs/ClipRecordDlg.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/SwitchNode.h"

namespace {

namespace fs = std::filesystem;
using platform::uitest::Later;
using platform::uitest::RunUntil;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// Plays the main window for both clip dialogs: two media sources with three inputs between them.
// Tests set `selected` and `disabled` to steer a dialog, and read `launched` to see which nodes it
// asked to start.
class Host : public IClipRecordHost {
 public:
  // The body runs after all member initialisers, so both trees exist although they are declared
  // last. `screen` and `camera` point at children the trees own and are valid as long as the host
  // is.
  Host() {
    m_screen->m_captureDevice = 12;
    screen = m_screen->AddChild(std::make_unique<CSwitchNode>("Screen", 5, kNodeScreenCapture, 1, nullptr));
    m_camera->m_captureDevice = 21;
    camera = m_camera->AddChild(std::make_unique<CSwitchNode>("Porch camera", 4, kNodeVideoInput, 1, nullptr));
    // No pointer is kept to this input: it is there to be left out of the recorder's source combo.
    m_camera->AddChild(std::make_unique<CSwitchNode>("Microphone", 8, kNodeAudioInput, 2, nullptr));
  }
  std::vector<const CSourceNode*> MediaSources() const override { return {m_screen.get(), m_camera.get()}; }
  const CSourceNode* SelectedNode() const override { return selected; }
  void LaunchSourceForNode(const CSourceNode* node) override { launched.push_back(node); }
  // Any result but 0 stands for a source that may not be started.
  int CheckStartSource(const CSourceNode*) override { return disabled ? 1 : 0; }

  const CSourceNode* screen = nullptr;
  const CSourceNode* camera = nullptr;
  const CSourceNode* selected = nullptr;
  std::vector<const CSourceNode*> launched;
  bool disabled = false;

 private:
  std::unique_ptr<CMediaSourceNode> m_screen = std::make_unique<CMediaSourceNode>("Desktop", 2, kNodeMediaSource, 1);
  std::unique_ptr<CMediaSourceNode> m_camera = std::make_unique<CMediaSourceNode>("Cameras", 2, kNodeMediaSource, 2);
};

// Gives each test its own install folder with a fake recorder in it, and answers message boxes
// from a script. `asked` gathers the texts shown, `answers` holds the replies, first one first.
// `asked` grows through the whole test, so a test clears it before a step whose messages it
// compares.
class ClipDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    // With the hook in place a box returns at once instead of waiting for a user.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      asked.push_back(r.text);
      // Without a scripted answer the box acts as if Escape was pressed, so a question a test did
      // not expect is not confirmed by accident.
      if (answers.empty()) return platform::EscapeResult(r.flags);
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    });
    fs::create_directories(m_install / "programs");
    fs::create_directories(Clips());
    // A link, so a test can remove the recorder from its install folder without touching the built
    // program.
    fs::create_symlink(tamrel::testing::BinaryDir() / "fakes/tmrec", m_install / "programs/tmrec");
    // The picture's 64 x 48 pixels are the size ClipWithFrame states for its frame, so the two
    // must be changed together.
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(QColor(40, 120, 200));
    ASSERT_TRUE(frame.save(QString::fromStdString(m_jpeg.string()), "JPEG"));
    ::setenv("TAMREL_FAKE_TMREC_LOG", m_log.c_str(), 1);
    ::setenv("TAMREL_FAKE_TMREC_FORMAT", "tmc", 1);
    ::setenv("TAMREL_FAKE_TMREC_JPEG", m_jpeg.c_str(), 1);
    ::unsetenv("TAMREL_FAKE_TMREC_MODE");
  }
  // The hook holds `this`, so it must be gone before the fixture is destroyed.
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  fs::path Clips() const { return m_install / "webcast/clips"; }
  // A recording dialog of the main window, created and shown; it deletes itself.
  CClipRecordDlg* OpenRecorder() {
    auto* dlg = new CClipRecordDlg(&m_main, m_main.GetSafeHwnd(), QIcon(), m_host, m_install.string());
    EXPECT_TRUE(dlg->Create(&m_main));
    // Kept as a handle because the dialog deletes itself, after which `dlg` may no longer be used.
    // Each call overwrites the handle, so Closed() speaks of the recorder opened last.
    m_recorderWindow = dlg->GetSafeHwnd();
    return dlg;
  }
  bool Closed() const { return platform::Wnd::FromHandle(m_recorderWindow) == nullptr; }
  static void Click(platform::Dialog& dlg, int id) { dlg.GetDlgItemAs<QAbstractButton>(id)->click(); }
  std::string LastLogLine() const {
    // Before the recorder has written anything the log is missing, and the empty result lets tests
    // wait for the first line.
    if (!fs::exists(m_log)) return {};
    std::string text = ReadFile(m_log);
    if (text.ends_with('\n')) text.pop_back();
    // For a log of one line rfind finds nothing and returns npos; npos + 1 wraps to 0, so the
    // whole line is returned.
    return text.substr(text.rfind('\n') + 1);
  }

  MainWindowStub m_main;
  Host m_host;
  platform::HWND m_recorderWindow = 0;
  fs::path m_install = tamrel::testing::MakeTempDir("inst");
  fs::path m_log = tamrel::testing::MakeTempDir("log") / "tmrec.log";
  fs::path m_jpeg = tamrel::testing::MakeTempDir("jpeg") / "frame.jpg";
  std::vector<std::string> asked;
  std::deque<int> answers;
};

// Follows one recording from the defaults to its end by length. An existing "clip.tmc" pushes the
// proposed name on to "clip_1", and the selected camera is preset although the screen comes first
// in the tree.
TEST_F(ClipDialogTest, RecordingOpensWithItsDefaultsAndRunsOut) {
  WriteFile(Clips() / "clip.tmc", "taken");
  m_host.selected = m_host.camera;
  CClipRecordDlg* dlg = OpenRecorder();
  EXPECT_EQ(dlg->GetWindowText(), "Clip Recording Settings");
  EXPECT_EQ(dlg->GetDlgItemText(CClipRecordDlg::kFileName), "clip_1");
  EXPECT_EQ(dlg->GetDlgItemText(CClipRecordDlg::kTitle), "My Video Clip");
  EXPECT_EQ(dlg->GetDlgItemText(CClipRecordDlg::kLength), "60");
  EXPECT_EQ(dlg->GetDlgItemText(CClipRecordDlg::kFrameRate), "10");
  EXPECT_EQ(dlg->GetDlgItemText(CClipRecordDlg::kAudioSource), "Audio");
  auto* sources = dlg->GetDlgItemAs<QComboBox>(CClipRecordDlg::kSource);
  ASSERT_EQ(sources->count(), 2);  // the screen and the camera, not the microphone
  EXPECT_EQ(sources->currentText().toStdString(), "Porch camera");
  EXPECT_TRUE(dlg->GetDlgItem(CClipRecordDlg::kProgress)->isHidden());

  // One second lets the recording run out by itself within the test.
  dlg->SetDlgItemText(CClipRecordDlg::kLength, "1");
  Click(*dlg, platform::IDOK);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(dlg->ControlState(), CClipRecordDlg::Controls::Recording);
  EXPECT_EQ(dlg->GetDlgItemText(platform::IDCANCEL), "&Stop");
  EXPECT_FALSE(dlg->GetDlgItem(platform::IDOK)->isEnabled());
  EXPECT_EQ(m_host.launched, std::vector<const CSourceNode*>{m_host.camera});
  // From here `dlg` is gone, so the remaining checks use the main window, the log and the folder.
  ASSERT_TRUE(RunUntil([&] { return Closed(); }, 30000));
  // Waited for separately, as the main window's notice may be handled after the window has closed.
  EXPECT_TRUE(RunUntil([&] { return m_main.recorded == 1; }));
  // The last line tells a recording that ran its length from one that was stopped, which ends with
  // "end sigterm".
  EXPECT_EQ(LastLogLine(), "end length");
  EXPECT_TRUE(fs::exists(Clips() / "clip_1.tmc"));
  // No temporary file is left beside the finished clip.
  EXPECT_FALSE(fs::exists(Clips() / "clip_1.tmc.tmp"));
  // The clip that already had the name keeps its content.
  EXPECT_EQ(ReadFile(Clips() / "clip.tmc"), "taken");
}

// With 600 seconds asked for, the recording cannot run out during the test, so the window can
// close only through Stop.
TEST_F(ClipDialogTest, StopEndsTheRecordingEarly) {
  CClipRecordDlg* dlg = OpenRecorder();
  dlg->SetDlgItemText(CClipRecordDlg::kLength, "600");
  Click(*dlg, platform::IDOK);
  ASSERT_EQ(dlg->ControlState(), CClipRecordDlg::Controls::Recording);
  // The recorder has to be running before it is stopped; its first log line shows that it is.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !LastLogLine().empty(); }, 20000));
  Click(*dlg, platform::IDCANCEL);
  // Stop does not close the window at once: the dialog waits in Stopping, with the button disabled
  // against a second click, until the recorder has ended.
  EXPECT_EQ(dlg->ControlState(), CClipRecordDlg::Controls::Stopping);
  EXPECT_FALSE(dlg->GetDlgItem(platform::IDCANCEL)->isEnabled());
  ASSERT_TRUE(RunUntil([&] { return Closed(); }, 30000));
  EXPECT_EQ(LastLogLine(), "end sigterm");
  // A stopped recording still leaves its clip under the final name.
  EXPECT_TRUE(fs::exists(Clips() / "clip.tmc"));
}

// Goes through the ways Record can fail on one dialog, which must come back to Idle each time so
// that the next attempt starts from the same state.
TEST_F(ClipDialogTest, RefusedSettingsAndAFailedStartKeepTheDialog) {
  CClipRecordDlg* dlg = OpenRecorder();
  struct Case {
    const char* length;
    const char* rate;
    const char* name;
    std::string message;
  };
  // Each row has one bad field: a length of 0, a length of nine digits, a rate of 31, and a name
  // that leads out of the clip folder. The message therefore shows which check refused it.
  const Case cases[] = {
      {"0", "10", "clip", CClipRecordDlg::kLengthText},
      {"123456789", "10", "clip", CClipRecordDlg::kLengthText},
      {"60", "31", "clip", CClipRecordDlg::kFrameRateText},
      {"60", "10", "../clip", CClipRecordDlg::kNameText},
  };
  for (const Case& c : cases) {
    asked.clear();
    dlg->SetDlgItemText(CClipRecordDlg::kLength, c.length);
    dlg->SetDlgItemText(CClipRecordDlg::kFrameRate, c.rate);
    dlg->SetDlgItemText(CClipRecordDlg::kFileName, c.name);
    Click(*dlg, platform::IDOK);
    // Comparing the whole list also proves that a refusal shows one message and no more.
    EXPECT_EQ(asked, std::vector<std::string>{c.message}) << c.length << " " << c.rate << " " << c.name;
    EXPECT_EQ(dlg->ControlState(), CClipRecordDlg::Controls::Idle);
  }
  // Without the recorder the dialog says it cannot record, and stays ready.
  fs::remove(m_install / "programs/tmrec");
  asked.clear();
  dlg->SetDlgItemText(CClipRecordDlg::kLength, "5");
  dlg->SetDlgItemText(CClipRecordDlg::kFrameRate, "10");
  dlg->SetDlgItemText(CClipRecordDlg::kFileName, "porch");
  Click(*dlg, platform::IDOK);
  EXPECT_EQ(asked, std::vector<std::string>{CClipRecordDlg::kStartFailedText});
  EXPECT_EQ(dlg->ControlState(), CClipRecordDlg::Controls::Idle);
  // The button reads "Cancel" again, not "&Stop", so a failed start has put the controls back.
  EXPECT_EQ(dlg->GetDlgItemText(platform::IDCANCEL), "Cancel");
  // A disabled source ends Record silently.
  m_host.disabled = true;
  asked.clear();
  Click(*dlg, platform::IDOK);
  // The recorder is still missing, so the silence also shows that the source is checked before a
  // start is tried.
  EXPECT_TRUE(asked.empty());
  Click(*dlg, CClipRecordDlg::kHelp);
  // Help is posted, not sent, so the message loop has to run before the topic arrives.
  EXPECT_TRUE(RunUntil([&] { return !m_main.topics.empty(); }));
  EXPECT_EQ(m_main.topics, std::vector<int>{3});
  Click(*dlg, platform::IDCANCEL);
  // With nothing being recorded, Cancel closes the dialog at once, without a wait.
  EXPECT_TRUE(Closed());
}

// Two recorders are open at once and want the same name. The first may replace the old clip after
// asking; the second is refused while the first one is recording.
TEST_F(ClipDialogTest, OneClipNameIsRecordedOnceAtATime) {
  WriteFile(Clips() / "porch.tmc", "the old porch");
  CClipRecordDlg* first = OpenRecorder();
  // Saved before the second OpenRecorder call overwrites m_recorderWindow.
  const platform::HWND firstWindow = m_recorderWindow;
  first->SetDlgItemText(CClipRecordDlg::kFileName, "porch");
  first->SetDlgItemText(CClipRecordDlg::kLength, "600");
  // Answers the overwrite question; without it the hook's Escape would end Record here.
  answers = {platform::IDYES};
  Click(*first, platform::IDOK);
  EXPECT_EQ(asked, std::vector<std::string>{CClipRecordDlg::kOverwriteText});
  ASSERT_EQ(first->ControlState(), CClipRecordDlg::Controls::Recording);

  CClipRecordDlg* second = OpenRecorder();
  second->SetDlgItemText(CClipRecordDlg::kFileName, "porch");
  asked.clear();
  Click(*second, platform::IDOK);
  // The refusal is the one message shown: the second dialog does not ask about overwriting first.
  EXPECT_EQ(asked, std::vector<std::string>{"A clip named 'porch' is already being recorded."});
  EXPECT_EQ(second->ControlState(), CClipRecordDlg::Controls::Idle);
  Click(*second, platform::IDCANCEL);

  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return !LastLogLine().empty(); }, 20000));
  Click(*first, platform::IDCANCEL);
  // Closed() would look at the second window, already gone, so the first is looked up by its own
  // handle.
  ASSERT_TRUE(RunUntil([&] { return platform::Wnd::FromHandle(firstWindow) == nullptr; }, 30000));
  // Different content proves that the confirmed overwrite took place.
  EXPECT_NE(ReadFile(Clips() / "porch.tmc"), "the old porch");
}

// Builds a clip in memory with the given title and duration and a single frame followed by an end
// block, enough for the list to have fields and a picture to show.
cliptest::Bytes ClipWithFrame(const std::string& title, std::uint32_t durationMs, const std::string& jpeg) {
  using namespace cliptest;
  Info info;
  info.title = title;
  info.durationMs = durationMs;
  return BuildClip({{1, 0, InfoChunk(info)}, {2, 0, VideoStream({FrameBlock(64, 48, jpeg), EndBlock()})}, {3, 0, Bytes(10, '\0')}});
}

// Takes the list through viewing, deleting and recording with one readable and one broken clip.
// The steps build on each other: the deletion leaves one entry, which the recording at the end
// brings back to two.
TEST_F(ClipDialogTest, ClipListShowsViewsDeletesAndRefreshes) {
  const std::string install = fs::canonical(m_install).string();
  ASSERT_TRUE(SetProductKey("Software\\Quorvex, Inc.\\Tamrel\\3.5"));
  ASSERT_TRUE(WriteProductStringCreate("Software\\Quorvex, Inc.\\Tamrel\\3.5", "Clip Dir",
                                       (install + "\\webcast;*" + install + "\\webcast\\cgi").c_str()));
  WriteFile(Clips() / "porch.tmc", ClipWithFrame("Porch at night", 3725000, ReadFile(m_jpeg)));
  WriteFile(Clips() / "broken.tmc", std::string("\x80\x3c\xc4", 3));
  // The opener variable names a script to run in place of a browser, and `opened` reads the
  // address from the file given in ARGV_RECORD.
  const fs::path record = tamrel::testing::MakeTempDir("open") / "argv";
  ::setenv(platform::kShellOpenerVariable, (tamrel::testing::SourceDir() / "tests/fakes/record_argv.sh").c_str(), 1);
  ::setenv("ARGV_RECORD", record.c_str(), 1);
  const auto opened = [&] {
    // A start that never comes yields a readable text, so the comparison fails with a clear
    // message.
    if (!tamrel::testing::WaitUntil([&] { return fs::exists(record); }, 20000)) return std::string("(not started)");
    std::string text = ReadFile(record);
    // Removed after reading, otherwise the next wait would end at once on the old address.
    fs::remove(record);
    // Drops the zero byte that closes the recorded argument.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  };

  CClipListDlg list(&m_main, m_host, QIcon(), 8080, m_install.string());
  list.SetImageList([](int index) {
    QPixmap picture(16, 16);
    // Two plain colours let the drawn row be checked by single pixels: blue for the video image,
    // green for any other index.
    picture.fill(index == CClipListDlg::kVideoImage ? Qt::blue : Qt::green);
    return QIcon(picture);
  });
  ASSERT_TRUE(list.Create());
  EXPECT_EQ(list.GetWindowText(), "Video Clip Recordings");
  auto* entries = list.GetDlgItemAs<QListWidget>(CClipListDlg::kClipList);
  ASSERT_EQ(entries->count(), 2);
  // The order of the entries is not assumed. With two of them, 1 - porch is the other one.
  int porch = list.Items()[0].file == "porch.tmc" ? 0 : 1;
  entries->setCurrentRow(porch);
  EXPECT_EQ(list.GetDlgItemText(CClipListDlg::kTitle), "Porch at night");
  EXPECT_EQ(list.GetDlgItemText(CClipListDlg::kFile), "porch.tmc");
  // 3,725,000 ms are 3,725 s: 1 hour, 2 minutes and 5 seconds. The eight characters compared take
  // in the space after the time, so what follows is left open.
  EXPECT_EQ(list.GetDlgItemText(CClipListDlg::kSize).substr(0, 8), "1:02:05 ");
  const QPixmap shown = list.GetDlgItemAs<QLabel>(CClipListDlg::kPreview)->pixmap();
  EXPECT_FALSE(shown.isNull());
  // 160 / 64 = 2.5, so a small frame is enlarged and not shown at its own size.
  EXPECT_EQ(shown.width(), 160);  // the 64 x 48 frame fitted to the preview
  // The row as drawn: the video image at (3, 2), the audio image (when it has audio) 19 further,
  // the title from 41 in.
  const OwnerDrawnRow row = list.ItemRow(porch);
  ASSERT_EQ(row.icons.size(), 2u);
  EXPECT_FALSE(row.icons[0].isNull());
  EXPECT_EQ(row.textLeft, 41);
  entries->resize(300, 200);
  const QRect rect = entries->visualItemRect(entries->item(porch));
  EXPECT_EQ(rect.height(), OwnerDrawnRowHeight(QApplication::font("QMenu")));
  const QImage drawn = entries->viewport()->grab().toImage();
  // Images are centred in rows higher than 20 pixels: a height of 26 gives 2 + (26 - 20) / 2 = 5
  // below the row's top, a height of 20 or less gives 2. The further 8 pixels reach the middle of
  // a 16 x 16 image.
  const int iconTop = rect.top() + 2 + (rect.height() > 20 ? (rect.height() - 20) / 2 : 0);
  EXPECT_EQ(drawn.pixelColor(rect.left() + 3 + 8, iconTop + 8), QColor(Qt::blue));
  // Compares two truth values, so it holds with and without audio: green must be there exactly
  // when the row has a second image.
  EXPECT_EQ(drawn.pixelColor(rect.left() + 22 + 8, iconTop + 8) == QColor(Qt::green), !row.icons[1].isNull());

  Click(list, CClipListDlg::kView);
  EXPECT_EQ(opened(), "http://127.0.0.1:8080/cgi/nph-reel.exe?-skipjs+-page+-file+/clips/porch.tmc");
  Click(list, CClipListDlg::kVisit);
  EXPECT_EQ(opened(), "http://127.0.0.1:8080/cgi/nph-reel.exe?-index");

  // The unreadable clip is listed by its file name, without a picture.
  entries->setCurrentRow(1 - porch);
  EXPECT_EQ(list.GetDlgItemText(CClipListDlg::kTitle), "broken");
  EXPECT_TRUE(list.GetDlgItemAs<QLabel>(CClipListDlg::kPreview)->pixmap().isNull());
  answers = {platform::IDYES};
  Click(list, CClipListDlg::kDelete);
  EXPECT_EQ(asked, std::vector<std::string>{"Are you sure you want to delete 'broken'?"});
  EXPECT_FALSE(fs::exists(Clips() / "broken.tmc"));
  EXPECT_EQ(entries->count(), 1);
  // One clip is left, but the deletion selects nothing, so the fields are empty and Delete is
  // disabled.
  EXPECT_EQ(list.GetDlgItemText(CClipListDlg::kTitle), "");
  EXPECT_FALSE(list.GetDlgItem(CClipListDlg::kDelete)->isEnabled());

  // A clip recorded from the list appears in it.
  Click(list, CClipListDlg::kCreate);
  // The list creates this recorder itself, so the test has to find it among the application's
  // top-level windows.
  CClipRecordDlg* recorder = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* dlg = dynamic_cast<CClipRecordDlg*>(platform::Wnd::FromWidget(w))) recorder = dlg;
  }
  ASSERT_NE(recorder, nullptr);
  recorder->SetDlgItemText(CClipRecordDlg::kLength, "1");
  Click(*recorder, platform::IDOK);
  // The list takes up the new clip through messages, so the loop runs until the second entry is
  // there.
  ASSERT_TRUE(RunUntil([&] { return entries->count() == 2; }, 30000));
  // A title in the field shows that an entry is selected after the refresh, where none was before.
  EXPECT_EQ(list.GetDlgItemText(CClipListDlg::kTitle).empty(), false);
  // The list is a local object and its window is still open, so it is closed here while the main
  // window stub and host exist.
  list.DestroyWindow();
}

}  // namespace
