// The response dialog in edit mode under the offscreen platform: the pages a profile has, what
// OK stores, validation, the Tests with the values on screen, a failed save, the caption buttons
// and help.
#include "response/dialog/ResponseDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "common/captionbuttons/CaptionStrip.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "response/FtpPassword.h"
#include "response/dialog/ExtPropPage.h"
#include "response/tests/ResponseFixture.h"
#include "tests/fakes/PythonPeer.h"

namespace {

using namespace tamrel::testing;
using platform::uitest::RunUntil;
namespace fs = std::filesystem;

// Runs as a child process: args are the flag file and the profile id. It takes the profile's named
// mutex and keeps it until the parent kills it; exit code 2 means that the mutex could not be had
// within a second.
TAMREL_CHILD(HoldKeyMutex) {
  platform::NamedMutex mutex;
  if (mutex.Create(ProfileMutexName(std::stoi(args.at(1)))) != 0 || mutex.Wait(1000) != platform::WAIT_OBJECT_0) return 2;
  // Written only once the mutex is held, so a parent that sees the file knows the record is
  // blocked.
  WriteFile(args.at(0), "held");
  // pause() returns after a handled signal, hence the loop: leaving it would end the process and
  // its hold on the mutex.
  for (;;) ::pause();
}

// Each test writes a profile, opens the dialog on it and works its controls by id. Message boxes
// go to a hook that records them in `boxes` as "text | caption", so a test can compare the wording
// and the order and nothing blocks.
class ResponseDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    UseTestProduct();
    // `answer` is read when a box comes up, so a test can change it just before the step that
    // raises the box.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      boxes.push_back(request.text + " | " + request.caption);
      return answer;
    });
  }
  void TearDown() override {
    // The dialog goes first, while the hook is still set, so a box raised during its destruction
    // is recorded too. The hook captures this fixture and must not outlive it.
    dialog.reset();
    platform::SetMessageBoxHook(nullptr);
  }

  // The profile has to be in the store before this call, because the dialog picks its pages from
  // the stored mask. `confirmed` is set through the hook and is not cleared by opening another
  // dialog.
  CResponseDlg& Open(int id = 7) {
    CResponseDlg::Hooks hooks;
    hooks.confirmed = [this] { confirmed = true; };
    dialog = std::make_unique<CResponseDlg>(CResponseDlg::Mode::Edit, id, kActionAll, std::move(hooks));
    EXPECT_TRUE(dialog->Create());
    return *dialog;
  }
  std::vector<std::string> Tabs() const {
    std::vector<std::string> tabs;
    for (int i = 0; i < dialog->Sheet()->count(); ++i) tabs.push_back(dialog->Sheet()->tabText(i).toStdString());
    return tabs;
  }
  // Null when the sheet has no page for the action. Control() needs the page to exist, so a test
  // may name only actions that the opened profile's mask allows.
  CExtPropPage* Page(ResponseAction action) const {
    for (CExtPropPage* page : dialog->SheetPages()) {
      if (page->Action() == action) return page;
    }
    return nullptr;
  }
  // Control ids are unique only within a page: 1010 is the sender field on the e-mail page and the
  // active box on the FTP page. Hence the lookup by action first, then by id.
  template <class W>
  W* Control(ResponseAction action, int id) const {
    return Page(action)->GetDlgItemAs<W>(id);
  }
  void Type(ResponseAction action, int id, const std::string& text) const {
    // setText replaces the whole content and emits textChanged, but not textEdited as real typing
    // would.
    Control<QLineEdit>(action, id)->setText(QString::fromStdString(text));
  }
  // A click toggles, so a second call for the same box clears it again.
  void Check(ResponseAction action, int id) const { Control<QCheckBox>(action, id)->click(); }
  bool OkEnabled() const { return dialog->GetDlgItem(platform::IDOK)->isEnabled(); }
  // Clicking a disabled button does nothing, so a test that expects a save should check
  // OkEnabled() first.
  void PressOk() const { dialog->GetDlgItemAs<QPushButton>(platform::IDOK)->click(); }
  std::string StoredText(int id, const char* name) const {
    CRegKeyEntry key;
    if (key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKeyPath(id).c_str(), platform::KEY_READ) != 0) return "<none>";
    return key.GetStringDefault(name, "<missing>");
  }

  std::unique_ptr<CResponseDlg> dialog;
  std::vector<std::string> boxes;
  int answer = platform::IDOK;
  bool confirmed = false;
};

TEST_F(ResponseDialogTest, ResourcesLoad) {
  // Comparing with an empty list, not just testing for emptiness, makes a failure print the
  // entries returned.
  EXPECT_EQ(platform::VerifyProgramResources(), std::vector<std::string>{});
}

TEST_F(ResponseDialogTest, PagesFollowTheProfilesResponseMask) {
  // 9 is 1 + 8, the bits of sound and program, so the e-mail and FTP pages are left out. Profile 8
  // below has no mask stored and gets all four pages.
  ProfileWriter(7).Number(ResponseValue::kResponseMask, 9);
  Open(7);
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"Play Sound", "Run Program"}));
  dialog.reset();
  ProfileWriter(8);
  Open(8);
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"Play Sound", "Send E-mail", "FTP Files", "Run Program"}));
  EXPECT_TRUE(dialog->Widget()->isVisible());
  EXPECT_EQ(dialog->GetWindowText(), "Tamrel Response");
}

// A profile whose key is missing: each page says so once and keeps its defaults.
TEST_F(ResponseDialogTest, AMissingProfileIsReportedOncePerPage) {
  Open(42);
  // Without a key there is no mask to read either, so all four pages are made and the same box
  // comes four times.
  EXPECT_EQ(boxes, std::vector<std::string>(4, "Unable to load settings. | Registry Error"));
  EXPECT_EQ(Tabs().size(), 4u);
}

TEST_F(ResponseDialogTest, OkWithNothingActiveStoresNoCustomizedResponse) {
  ProfileWriter(7);
  Open(7);
  PressOk();
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(StoredText(7, ResponseValue::kDescription), "No customized response");
  CRegKeyEntry key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, ResponseKeyPath().c_str(), platform::KEY_READ), 0);
  // "LastID" lies in the response key shared by the profiles, not in the profile's own key.
  EXPECT_EQ(key.GetDwordDefault(ResponseValue::kLastId, 0), 7u);
  EXPECT_EQ(dialog->GetSafeHwnd(), 0u);  // the dialog has ended
}

// Every page's values reach the record: sound and FTP active give "Play Sound, FTP Files";
// empty or zero ports are stored as the protocols' defaults; the password only scrambled.
TEST_F(ResponseDialogTest, OkSavesEveryPage) {
  ProfileWriter(7);
  Open(7);
  Check(ResponseAction::Sound, 1004);
  Type(ResponseAction::Sound, 1000, "/sounds/bell.wav");
  Type(ResponseAction::Sound, 1003, "3");
  Type(ResponseAction::Sound, 1020, "12");
  Type(ResponseAction::Email, 1025, "");
  // The e-mail box stays unchecked: its fields must still be stored, with "E-mail Active" 0 and no
  // mention in the description.
  Type(ResponseAction::Email, 1023, "mail.example.com");
  Check(ResponseAction::Ftp, 1010);
  Type(ResponseAction::Ftp, 1013, "ftp.example.com");
  Type(ResponseAction::Ftp, 1026, "0");
  Type(ResponseAction::Ftp, 1015, "pa55word");
  Type(ResponseAction::Program, 1017, "/usr/bin/logger");
  Type(ResponseAction::Program, 1018, "motion");
  ASSERT_TRUE(OkEnabled());
  PressOk();
  // The streamed front() is evaluated only when the check fails, and then there is at least one
  // box.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(StoredText(7, ResponseValue::kDescription), "Play Sound, FTP Files");
  EXPECT_EQ(StoredText(7, ResponseValue::kAudioFile), "/sounds/bell.wav");
  EXPECT_EQ(ReadProfileNumber(7, "Audio RepCount"), 3u);
  EXPECT_EQ(ReadProfileNumber(7, "Audio MinWait"), 12u);
  EXPECT_EQ(ReadProfileNumber(7, "Audio Active"), 1u);
  EXPECT_EQ(ReadProfileNumber(7, "E-mail Active"), 0u);
  EXPECT_EQ(ReadProfileNumber(7, ResponseValue::kEmailPort), 25u);
  EXPECT_EQ(StoredText(7, ResponseValue::kEmailServer), "mail.example.com");
  EXPECT_EQ(ReadProfileNumber(7, ResponseValue::kFtpPort), 21u);
  EXPECT_EQ(StoredText(7, ResponseValue::kRunParameters), "motion");
  CRegKeyEntry key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, ProfileKeyPath(7).c_str(), platform::KEY_READ), 0);
  char stored[32] = {};
  // Goes in as the buffer's capacity and comes back as the number of bytes stored. The comparison
  // uses that length, so it does not depend on a terminator in the scrambled bytes.
  platform::DWORD size = sizeof stored;
  platform::DWORD type = 0;
  ASSERT_EQ(key.QueryValue(ResponseValue::kFtpPassword, &type, stored, &size), 0);
  EXPECT_EQ(std::string(stored, size), ScramblePassword("pa55word"));
}

// A checked box with its required field empty disables Test and OK. A new profile's e-mail
// fields show the prompts as placeholders only: they are empty, so they do not count as filled.
TEST_F(ResponseDialogTest, ACheckedActionNeedsItsRequiredFields) {
  ProfileWriter(7);
  Open(7);
  EXPECT_TRUE(OkEnabled());
  Check(ResponseAction::Sound, 1004);
  // OK depends on all pages together, while each Test button follows its own page.
  EXPECT_FALSE(OkEnabled());
  EXPECT_FALSE(Control<QPushButton>(ResponseAction::Sound, 1002)->isEnabled());
  Type(ResponseAction::Sound, 1000, "/sounds/bell.wav");
  EXPECT_TRUE(OkEnabled());
  EXPECT_TRUE(Control<QPushButton>(ResponseAction::Sound, 1002)->isEnabled());

  auto* server = Control<QLineEdit>(ResponseAction::Email, 1023);
  EXPECT_EQ(server->text(), "");
  EXPECT_EQ(server->placeholderText(), "Enter your outgoing e-mail (SMTP) server.");
  Check(ResponseAction::Email, 1005);
  EXPECT_FALSE(OkEnabled());
  Type(ResponseAction::Email, 1023, "mail.example.com");
  Type(ResponseAction::Email, 1010, "cam@example.com");
  // Server and sender are filled in, but the recipient is still missing: one empty required field
  // is enough to block OK.
  EXPECT_FALSE(OkEnabled());
  Type(ResponseAction::Email, 1007, "me@example.com");
  EXPECT_TRUE(OkEnabled());
  Check(ResponseAction::Email, 1005);  // unchecked: valid whatever the fields hold
  Type(ResponseAction::Email, 1007, "");
  EXPECT_TRUE(OkEnabled());
}

// "E-mail Can Attach" 0 hides the Attach box; tool tips come from the page's own strings (the
// FTP box has none, though its id is the e-mail sender field's); tab images follow the actions.
TEST_F(ResponseDialogTest, AttachBoxToolTipsAndTabImages) {
  ProfileWriter(7).Active(ResponseAction::Ftp).Number(ResponseValue::kEmailAttach, 1);
  Open(7);
  EXPECT_FALSE(Control<QCheckBox>(ResponseAction::Email, 1008)->isVisible());
  EXPECT_EQ(Control<QLineEdit>(ResponseAction::Email, 1010)->toolTip(), "Enter the e-mail address of the sender.");
  EXPECT_EQ(Control<QCheckBox>(ResponseAction::Ftp, 1010)->toolTip(), "");
  EXPECT_EQ(Control<QPushButton>(ResponseAction::Sound, 1002)->toolTip(), "Play the selected .wav file once.");
  EXPECT_TRUE(dialog->Sheet()->tabIcon(0).isNull());
  EXPECT_FALSE(dialog->Sheet()->tabIcon(2).isNull());  // FTP is active
  // The image appears as soon as the box is checked, before anything is saved.
  Check(ResponseAction::Sound, 1004);
  EXPECT_FALSE(dialog->Sheet()->tabIcon(0).isNull());
}

// Every tab shows its whole title beside its image, without scroll arrows, and the dialog is wide
// enough for the row: the pages and the buttons stay inside it. The images come when the profile
// is opened with its actions on, or one by one as the boxes are checked.
TEST_F(ResponseDialogTest, TheTabsFitWithTheirImages) {
  struct Case {
    const char* name;
    bool activeAtStart;
  };
  for (const Case& c : {Case{"active when opened", true}, Case{"checked on the pages", false}}) {
    SCOPED_TRACE(c.name);
    dialog.reset();
    ProfileWriter writer(7);
    // Writes the flag for each action in both rounds. The second round reuses profile 7, whose
    // flags are still 1 from the first, so leaving them alone would open it with its images
    // already there.
    for (ResponseAction action : kAllActions) writer.Active(action, c.activeAtStart);
    Open(7);
    if (!c.activeAtStart) {
      const std::pair<ResponseAction, int> boxes[] = {{ResponseAction::Sound, 1004},
                                                      {ResponseAction::Email, 1005},
                                                      {ResponseAction::Ftp, 1010},
                                                      {ResponseAction::Program, 1015}};
      for (const auto& [action, box] : boxes) Check(action, box);
    }
    QWidget* window = dialog->Widget();
    QTabWidget* tabs = dialog->Sheet();
    QTabBar* bar = tabs->tabBar();
    // Qt posts layout requests instead of laying out at once. Delivering them here settles the
    // geometry before it is measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_LE(bar->sizeHint().width(), tabs->width());
    // The row's hint is every tab at its full size: tabs laid out that wide are not shortened.
    int row = 0;
    for (int i = 0; i < tabs->count(); ++i) {
      SCOPED_TRACE(tabs->tabText(i).toStdString());
      EXPECT_FALSE(tabs->tabIcon(i).isNull());
      // QRect::right() is left + width - 1, so in a bar 400 pixels wide the last tab may end at
      // 399 at most.
      EXPECT_LE(bar->tabRect(i).right(), bar->width() - 1);
      row += bar->tabRect(i).width();
    }
    EXPECT_GE(row, bar->sizeHint().width());
    // Child geometry is relative to the parent widget; mapTo brings the sheet and the buttons into
    // the window's coordinates so that they can be compared.
    const QRect sheet(tabs->mapTo(window, QPoint(0, 0)), tabs->size());
    EXPECT_TRUE(window->rect().contains(sheet)) << sheet.right() << " vs " << window->width();
    for (int id : {platform::IDOK, platform::IDCANCEL}) {
      QWidget* button = dialog->GetDlgItem(id);
      const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
      EXPECT_TRUE(window->rect().contains(place)) << id;
      EXPECT_GT(place.top(), sheet.bottom()) << id;
    }
  }
}

TEST_F(ResponseDialogTest, EmailTestSendsWithTheValuesOnScreen) {
  const fs::path inbox = MakeTempDir("inbox");
  PythonPeer sink;
  ASSERT_TRUE(sink.Start("smtp_sink.py", {"--dir", inbox.string()})) << sink.Error();
  ProfileWriter(7).Active(ResponseAction::Email);  // stored port: the default 25
  Open(7);
  Type(ResponseAction::Email, 1023, "127.0.0.1");
  // The sink's port is never stored in the profile, so the mail can arrive only if Test takes the
  // port from the field.
  Type(ResponseAction::Email, 1025, std::to_string(sink.Port()));
  Type(ResponseAction::Email, 1010, "cam@example.com");
  Type(ResponseAction::Email, 1007, "me@example.com");
  Type(ResponseAction::Email, 1012, "Test subject");
  Control<QPushButton>(ResponseAction::Email, 1006)->click();
  // There is no wait here: the test relies on click() returning only when the send is over.
  ASSERT_TRUE(fs::exists(inbox / "1.eml"));
  EXPECT_NE(ReadFile(inbox / "1.eml").find("Subject: Test subject"), std::string::npos);
  EXPECT_EQ(boxes, std::vector<std::string>{"E-mail successfully sent. | E-mail Test"});
}

TEST_F(ResponseDialogTest, FtpTestReportsWithTheValuesOnScreen) {
  const fs::path root = MakeTempDir("ftproot");
  PythonPeer server;
  ASSERT_TRUE(server.Start("ftp_server.py", {"--root", root.string()})) << server.Error();
  ProfileWriter(7).Active(ResponseAction::Ftp);
  Open(7);
  Type(ResponseAction::Ftp, 1013, "127.0.0.1");
  Type(ResponseAction::Ftp, 1026, std::to_string(server.Port()));
  Type(ResponseAction::Ftp, 1016, "ftpuser");
  Type(ResponseAction::Ftp, 1015, "ftppass");
  Control<QPushButton>(ResponseAction::Ftp, 1011)->click();
  // The first Test ran with the directory field empty. This names a folder that the server's root
  // does not have, so login still works and only the change of directory fails.
  Type(ResponseAction::Ftp, 1014, "missing");
  Control<QPushButton>(ResponseAction::Ftp, 1011)->click();
  EXPECT_EQ(boxes, (std::vector<std::string>{"FTP test successful | FTP Test",
                                             "FTP test failed : Unable to find directory. | FTP Test"}));
}

TEST_F(ResponseDialogTest, SoundAndProgramTestFailures) {
  ProfileWriter(7).Active(ResponseAction::Sound).Active(ResponseAction::Program);
  Open(7);
  // A newly made folder holds no gone.wav, and the full path is needed again below because the
  // message quotes it.
  const fs::path missing = MakeTempDir("snd") / "gone.wav";
  Type(ResponseAction::Sound, 1000, missing.string());
  Control<QPushButton>(ResponseAction::Sound, 1002)->click();
  Type(ResponseAction::Program, 1017, "/no/such/program");
  Control<QPushButton>(ResponseAction::Program, 1014)->click();
  EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot find \"" + missing.string() + "\" | Play Sound Error",
                                             "The system cannot find the file specified. | Run Test Error"}));
}

// Another process holds the record: the saves fail, the question comes, and No keeps the
// dialog open with nothing written.
TEST_F(ResponseDialogTest, AFailedSaveAsksBeforeAnythingIsWritten) {
  ProfileWriter(7);
  Open(7);
  // Shortens the wait for the record's mutex, so that the failing saves give up quickly. It is set
  // after Open(), which must load the profile undisturbed.
  CExtPropPage::SetKeyWaitMs(200);
  const fs::path flag = MakeTempDir("hold") / "held";
  auto holder = SpawnChild("HoldKeyMutex", {flag.string(), "7"});
  // Waits for the flag, not just for the child to start; pressing OK earlier could save before the
  // mutex is taken.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(flag); }, 30000));
  answer = platform::IDNO;
  PressOk();
  ASSERT_FALSE(boxes.empty());
  // The pages report their own failures first and the question comes last, so front() and back()
  // pin down that order.
  EXPECT_EQ(boxes.back(), "Error saving profile data.  Quit anyway? | Save Error");
  EXPECT_EQ(boxes.front(), "Unable to load settings. | Registry Error");
  EXPECT_NE(dialog->GetSafeHwnd(), 0u);
  EXPECT_FALSE(confirmed);
  // The kill ends the child's hold on the mutex, and Wait makes sure that it is gone before the
  // record is read and saved again.
  holder.Kill();
  holder.Wait(10000);
  EXPECT_EQ(StoredText(7, ResponseValue::kDescription), "<missing>");
  // Clears the boxes of the failed attempt, so the second OK is judged by its own outcome: no box,
  // and confirmed.
  boxes.clear();
  PressOk();
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(confirmed);
}

TEST_F(ResponseDialogTest, CaptionButtonsMinimiseAndHelpGoesToTheMainProgram) {
  platform::HWND helped = 0;
  platform::WPARAM topic = 0;
  // Stands in for the main program's window: it notes the help message and its topic and passes
  // everything on to the default procedure.
  const platform::HWND main = platform::CreateWindow(
      "TamrelMain", "Tamrel", [&](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
        if (m == WM_TAMREL_HELP) {
          helped = h;
          topic = w;
        }
        return platform::DefWindowProc(h, m, w, l);
      });
  CServerLink creator;
  // The test never hands the main window to the dialog, so the link is opened with that window
  // before the dialog needs to send help to it.
  ASSERT_EQ(creator.Open(main, 0, 1, kServerLinkWindowClient, 0, true), 0);
  ProfileWriter(7);
  Open(7);
  // The help topic depends on the current tab. With no mask stored all four pages exist, which
  // puts e-mail at index 1.
  dialog->Sheet()->setCurrentIndex(1);  // the e-mail page
  dialog->SendMessage(platform::WM_HELP, 0, 0);
  ASSERT_TRUE(RunUntil([&] { return helped != 0; }));
  EXPECT_EQ(topic, static_cast<platform::WPARAM>(kHelpResponseEmail));

  CaptionStrip* strip = dialog->Caption();
  ASSERT_NE(strip, nullptr);
  const auto& first = strip->Buttons().First();
  // Aims at the middle of the first caption button, computed from its edges, so the click does not
  // depend on the strip's size.
  QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint((first.left + first.right) / 2, (first.top + first.bottom) / 2));
  EXPECT_TRUE(RunUntil([&] { return dialog->Widget()->isMinimized(); }));
  // The link refers to the window, so it is closed before the window is destroyed.
  creator.Close();
  platform::DestroyWindow(main);
}

}  // namespace
