// The New Web Page and Web Pages dialogs offscreen: their controls, the name checks of OK with
// the user's answers, the page list, View through a recording opener, Delete and Create.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "MainWindowStub.h"
#include "PageTestSupport.h"
#include "UiTestSupport.h"
#include "common/SuiteMessages.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"
#include "publishing/dialogs/ClipListDlg.h"
#include "publishing/dialogs/ClipRecordDlg.h"
#include "publishing/dialogs/NewWebPageDlg.h"
#include "publishing/dialogs/WebPagesDlg.h"

namespace {

using namespace pagetest;
using platform::uitest::Later;
using platform::uitest::RunUntil;

// Fixture for the dialog tests. Message boxes never wait for a user: a hook records what each one
// says and replies from a prepared queue, so a test sets the answers, clicks, then compares what
// was asked.
class DialogTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    // The hook captures this fixture, so TearDown has to take it out again before the fixture
    // dies. Text and caption are recorded before the reply is chosen, so a box without a prepared
    // answer still shows up in the lists.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      asked.push_back(r.text);
      captions.push_back(r.caption);
      // With no answer queued, the box returns what Escape would give for its buttons. A test
      // therefore only queues answers for the boxes whose reply matters.
      if (answers.empty()) return platform::EscapeResult(r.flags);
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    });
    m_camera = AddCamera("Porch", true);
  }
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  // The dialog as the Create Web Page command prepares it.
  std::unique_ptr<CNewWebPageDlg> NewPageDialog() {
    // The page is prepared before the window exists, so callers still have to call Create. The 352
    // by 288 given here is the size the tests expect in the width and height fields and after a
    // size reset.
    auto dlg = std::make_unique<CNewWebPageDlg>(&m_main, QIcon(), m_camera, 8080, m_install.string());
    PrepareCreatePage(dlg->Page(), m_site.settings, 21, 1, {352, 288}, "Porch");
    return dlg;
  }
  // QAbstractButton::click does nothing on a disabled button, so a click that should have an
  // effect also depends on the button being enabled.
  static void Click(platform::Dialog& dlg, int id) { dlg.GetDlgItemAs<QAbstractButton>(id)->click(); }
  // Counts line ends, not lines: "a\r\nb\r\n" gives 2, and text after the last "\r\n" adds
  // nothing. The search resumes 2 characters on, past the pair just found.
  static std::size_t Rows(const std::string& snippet) {
    std::size_t rows = 0;
    for (std::size_t at = snippet.find("\r\n"); at != std::string::npos; at = snippet.find("\r\n", at + 2)) ++rows;
    return rows;
  }

  MainWindowStub m_main;
  CSourceNode* m_camera = nullptr;
  // Texts of the message boxes in the order they appeared; captions grows in step with it. A test
  // that compares the whole list clears it first if earlier steps have asked something.
  std::vector<std::string> asked;
  std::vector<std::string> captions;
  // Replies for the coming boxes, taken from the front, one for each box.
  std::deque<int> answers;
};

// Walks one dialog through its controls in sequence. Later checks build on earlier clicks: the row
// count of 18 near the end holds because audio was switched off before.
TEST_F(DialogTest, NewWebPageOpensCollapsedWithItsDefaults) {
  SetProductText("\\Dynamic DNS", "Host Name", "mycam");
  SetProductText("\\Dynamic DNS", "Domain", "example.net");
  auto dlg = NewPageDialog();
  ASSERT_TRUE(dlg->Create());
  EXPECT_EQ(dlg->GetWindowText(), "New Web Page for Porch");
  EXPECT_EQ(dlg->GetDlgItemText(CNewWebPageDlg::kFileName), "newwebpage");
  EXPECT_EQ(dlg->GetDlgItemText(CNewWebPageDlg::kTitle), "Web Page Title");
  EXPECT_EQ(dlg->GetDlgItemText(CNewWebPageDlg::kWidth), "352");
  EXPECT_EQ(dlg->GetDlgItemText(CNewWebPageDlg::kHeight), "288");
  EXPECT_EQ(dlg->IsDlgButtonChecked(CNewWebPageDlg::kAudio), platform::BST_CHECKED);
  EXPECT_EQ(dlg->GetDlgItemText(CNewWebPageDlg::kQuality), "Medium");  // the "Audio Rate" default, 4
  EXPECT_EQ(dlg->GetDlgItemText(CNewWebPageDlg::kUrl), "http://mycam.example.net/newwebpage.html");
  // Changing the file name alone must refresh the address shown, with no button pressed.
  dlg->SetDlgItemText(CNewWebPageDlg::kFileName, "porch");
  EXPECT_EQ(dlg->GetDlgItemText(CNewWebPageDlg::kUrl), "http://mycam.example.net/porch.html");

  QWidget* advanced = dlg->GetDlgItem(CNewWebPageDlg::kAdvancedPart);
  EXPECT_TRUE(advanced->isHidden());
  EXPECT_EQ(dlg->GetDlgItemText(CNewWebPageDlg::kAdvanced), "Advanced >>");
  Click(*dlg, CNewWebPageDlg::kAdvanced);
  EXPECT_FALSE(advanced->isHidden());
  EXPECT_TRUE(advanced->isEnabled());
  EXPECT_EQ(dlg->GetDlgItemText(CNewWebPageDlg::kAdvanced), "<< Simple");

  // The snippet follows the size, the audio box and the quality.
  std::string snippet = dlg->Snippet();
  EXPECT_EQ(Rows(snippet), 20u);
  // The host is joined from the two stored values, "mycam" and "example.net", and the port is the
  // 8080 passed to the dialog's constructor.
  EXPECT_NE(snippet.find("codebase=\"http://mycam.example.net:8080/quorvex\""), std::string::npos);
  EXPECT_NE(snippet.find("nph-sound.exe?-encode4"), std::string::npos);
  dlg->SetDlgItemText(CNewWebPageDlg::kWidth, "640");
  dlg->GetDlgItemAs<QComboBox>(CNewWebPageDlg::kQuality)->setCurrentIndex(0);
  snippet = dlg->Snippet();
  // Only the width was edited, so the height must still be the prepared 288.
  EXPECT_NE(snippet.find("width=640 height=288"), std::string::npos);
  Click(*dlg, CNewWebPageDlg::kAudio);
  snippet = dlg->Snippet();
  // Switching audio off takes two rows out of the snippet, 20 down to 18, and the quality choice
  // is disabled along with it.
  EXPECT_EQ(Rows(snippet), 18u);
  EXPECT_FALSE(dlg->GetDlgItem(CNewWebPageDlg::kQuality)->isEnabled());
  Click(*dlg, CNewWebPageDlg::kResetSize);
  EXPECT_EQ(dlg->GetDlgItemText(CNewWebPageDlg::kWidth), "352");

  Click(*dlg, CNewWebPageDlg::kCopy);
  // The clipboard must hold exactly the snippet for the current settings, here audio off and the
  // width reset to 352.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), dlg->Snippet());
  // The box shows the same rows.
  std::string shown = dlg->GetDlgItemText(CNewWebPageDlg::kAppletHtml);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 18);

  Click(*dlg, CNewWebPageDlg::kHelp);
  // Waits for the help topic instead of reading it straight after the click, so the check does not
  // depend on it arriving synchronously.
  EXPECT_TRUE(RunUntil([&] { return !m_main.topics.empty(); }));
  EXPECT_EQ(m_main.topics, std::vector<int>{18});
  dlg->DestroyWindow();
}

TEST_F(DialogTest, NewWebPageChecksTheNameBeforeWriting) {
  const std::string failed = CNewWebPageDlg::kFailed;
  const std::string created = CNewWebPageDlg::kCreated;
  // One attempt at pressing OK: the name typed, the replies queued for the boxes, and the exact
  // box texts expected, in order.
  struct Case {
    const char* name;
    std::vector<int> answers;
    std::vector<std::string> asked;
    const char* written;  // the page file expected afterwards, null for none
  };
  // Gives the "porch" cases a file to collide with; its text shows afterwards whether a refusal
  // left it alone.
  WriteFile(Web("porch.html"), "the old porch page\n");
  // Order matters for "porch": the refused overwrite comes first, while the old text is still
  // there to compare. A name with a space gets its own message and then the failure; an empty
  // name, ".." and names with a slash or backslash get the failure alone. A name already ending in
  // .htm or .HTML brings a question, and since ".html" is still appended, accepting "page.htm"
  // writes "page.htm.html".
  const std::vector<Case> cases = {
      {"my page", {}, {CNewWebPageDlg::kNoSpaces, failed}, nullptr},
      {"", {}, {failed}, nullptr},
      {"..", {}, {failed}, nullptr},
      {"../outside", {}, {failed}, nullptr},
      {"a\\b", {}, {failed}, nullptr},
      {"page.HTML", {platform::IDNO}, {CNewWebPageDlg::kSecondHtml, failed}, nullptr},
      {"page.htm", {platform::IDYES}, {CNewWebPageDlg::kSecondHtml, created}, "page.htm.html"},
      {"porch", {platform::IDNO}, {CNewWebPageDlg::kOverwrite, failed}, nullptr},
      {"porch", {platform::IDYES}, {CNewWebPageDlg::kOverwrite, created}, "porch.html"},
      {"garden", {}, {created}, "garden.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = NewPageDialog();
    ASSERT_TRUE(dlg->Create());
    dlg->SetDlgItemText(CNewWebPageDlg::kFileName, c.name);
    dlg->SetDlgItemText(CNewWebPageDlg::kTitle, "Porch <at night>");
    // The fixture lives through the whole loop, so the boxes of the previous case must be dropped
    // before this one is compared.
    asked.clear();
    answers.assign(c.answers.begin(), c.answers.end());
    Click(*dlg, platform::IDOK);
    EXPECT_EQ(asked, c.asked);
    // The captions are not cleared between cases, so this covers the boxes of all cases so far.
    for (const std::string& caption : captions) EXPECT_EQ(caption, CNewWebPageDlg::kCaption);
    // OK ends the dialog only with a page written.
    EXPECT_EQ(dlg->GetSafeHwnd() == 0, c.written != nullptr);
    if (c.written) {
      // The title was typed with angle brackets. Reading it back unchanged through the parser,
      // with no complaints, shows that it was escaped when written.
      const HtmlCheck check = CheckHtml(Web(c.written), "string(//title)");
      EXPECT_EQ(check.complaints, "");
      EXPECT_EQ(check.value, "Porch <at night>");
    } else {
      if (std::string(c.name) == "porch") {
        EXPECT_EQ(Page("porch.html"), "the old porch page\n");
      }
      dlg->DestroyWindow();
    }
  }
  // The "../outside" case must not have left a page outside the page directory.
  EXPECT_FALSE(fs::exists(m_install / "outside.html"));
  EXPECT_FALSE(fs::exists(Web("page.HTML.html")));
}

TEST_F(DialogTest, NewWebPageWithoutItsTemplateIsAFailure) {
  // Without main.tpl the name "newwebpage" is still acceptable, so the failure comes from writing
  // the page. One box reports it, the dialog stays open and no page file is left behind.
  fs::remove(m_install / "programs/templates/main.tpl");
  auto dlg = NewPageDialog();
  ASSERT_TRUE(dlg->Create());
  Click(*dlg, platform::IDOK);
  EXPECT_EQ(asked, std::vector<std::string>{CNewWebPageDlg::kFailed});
  EXPECT_NE(dlg->GetSafeHwnd(), 0u);
  EXPECT_FALSE(fs::exists(Web("newwebpage.html")));
  dlg->DestroyWindow();
}

// Adds a set of pages to list and replaces the program that opens addresses with a script that
// records its arguments, so View can be checked without a browser.
class WebPagesDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    SetProductText("\\Manager", "DynIndex Name", "index");
    // Pages carrying this meta tag are listed. "mine.html" is written without it and must not
    // appear in the list.
    const std::string marker = "<meta name=\"TMWBD\" content=\"Tamrel web page\">\n";
    WriteFile(Web("porch.html"), marker + "<title>Porch</title>\n");
    WriteFile(Web("garden.html"), marker + "<title>Garden &amp; pond</title>\n");
    WriteFile(Web("zeta.html"), marker + "<title>Zeta</title>\n");
    WriteFile(Web("index.html"), marker + "<title>Tamrel Main Page</title>\n");
    WriteFile(Web("mine.html"), "<title>Not ours</title>\n");
    ::setenv(platform::kShellOpenerVariable, (tamrel::testing::SourceDir() / "tests/fakes/record_argv.sh").c_str(), 1);
    ::setenv("ARGV_RECORD", m_record.c_str(), 1);
  }
  // Selects from code, without mouse events; ClickRow covers the path a user takes.
  void Select(CWebPagesDlg& dlg, int row) {
    auto* list = dlg.GetDlgItemAs<QListWidget>(CWebPagesDlg::kPageList);
    list->setCurrentRow(row);
  }
  // A left click on the entry's row, pressed and released as the mouse does it.
  void ClickRow(CWebPagesDlg& dlg, int row) {
    auto* list = dlg.GetDlgItemAs<QListWidget>(CWebPagesDlg::kPageList);
    // visualItemRect answers in viewport coordinates, and the viewport is where an item view
    // receives its mouse events, so both events are sent there and not to the list itself.
    const QPoint at = list->visualItemRect(list->item(row)).center();
    const QPointF global = list->viewport()->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    // On release the left button is the cause of the event but no longer held, hence NoButton for
    // the held buttons.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
  }
  // What the opener was started with, once it has run.
  std::string Opened() {
    // The opener runs as a separate process, so its record may appear some time after the click.
    // The text returned on a timeout makes the caller's comparison fail readably.
    if (!tamrel::testing::WaitUntil([&] { return fs::exists(m_record); }, 20000)) return "(not started)";
    std::string text = ReadFile(m_record);
    // Removing the record makes the next call wait for a new run instead of returning the previous
    // address.
    fs::remove(m_record);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  fs::path m_record = tamrel::testing::MakeTempDir("open") / "argv";
};

TEST_F(WebPagesDialogTest, ListsViewsAndDeletes) {
  CWebPagesDlg dlg(&m_main, 8080, m_install.string());
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(dlg.GetWindowText(), "Web Pages");
  // The dynamic page, index.html, comes first under a fixed text instead of its title. The others
  // follow by title, with "&amp;" decoded.
  EXPECT_EQ(dlg.EntryTexts(), (std::vector<std::string>{"Dyamic Web Page", "Garden & pond", "Porch", "Zeta"}));
  // Nothing is selected yet, which disables View and Delete. Create is disabled because no new
  // page dialog has been set.
  EXPECT_FALSE(dlg.GetDlgItem(CWebPagesDlg::kView)->isEnabled());
  EXPECT_FALSE(dlg.GetDlgItem(CWebPagesDlg::kDelete)->isEnabled());
  EXPECT_FALSE(dlg.GetDlgItem(CWebPagesDlg::kCreate)->isEnabled());

  Select(dlg, 0);
  EXPECT_TRUE(dlg.GetDlgItem(CWebPagesDlg::kView)->isEnabled());
  // The dynamic page can be viewed but not deleted.
  EXPECT_FALSE(dlg.GetDlgItem(CWebPagesDlg::kDelete)->isEnabled());
  Click(dlg, CWebPagesDlg::kView);
  EXPECT_EQ(Opened(), "http://127.0.0.1:8080/index.html");

  Select(dlg, 2);
  EXPECT_TRUE(dlg.GetDlgItem(CWebPagesDlg::kDelete)->isEnabled());
  Click(dlg, CWebPagesDlg::kView);
  EXPECT_EQ(Opened(), "http://127.0.0.1:8080/porch.html");

  // No: nothing happens. Yes: the file and the entry go.
  answers = {platform::IDNO};
  Click(dlg, CWebPagesDlg::kDelete);
  EXPECT_EQ(asked, std::vector<std::string>{"Are you sure you want to delete Porch?"});
  EXPECT_EQ(captions.back(), CWebPagesDlg::kDeleteCaption);
  EXPECT_TRUE(fs::exists(Web("porch.html")));
  answers = {platform::IDYES};
  Click(dlg, CWebPagesDlg::kDelete);
  EXPECT_FALSE(fs::exists(Web("porch.html")));
  EXPECT_EQ(dlg.EntryTexts(), (std::vector<std::string>{"Dyamic Web Page", "Garden & pond", "Zeta"}));
  // Deleting the entry leaves Delete disabled until another row is selected.
  EXPECT_FALSE(dlg.GetDlgItem(CWebPagesDlg::kDelete)->isEnabled());

  // A page that cannot be deleted (here: gone already) is reported and its entry stays.
  Select(dlg, 2);
  fs::remove(Web("zeta.html"));
  asked.clear();
  answers = {platform::IDYES};
  Click(dlg, CWebPagesDlg::kDelete);
  // The queued Yes answers the question; the report that follows finds the queue empty and gets
  // the Escape result.
  EXPECT_EQ(asked, (std::vector<std::string>{"Are you sure you want to delete Zeta?", "Unable to delete 'Zeta'."}));
  EXPECT_EQ(dlg.EntryTexts().size(), 3u);

  Click(dlg, CWebPagesDlg::kHelp);
  EXPECT_TRUE(RunUntil([&] { return !m_main.topics.empty(); }));
  EXPECT_EQ(m_main.topics, std::vector<int>{33});
  dlg.DestroyWindow();
}

TEST_F(WebPagesDialogTest, AMouseClickEnablesViewAndDelete) {
  CWebPagesDlg dlg(&m_main, 80, m_install.string());
  ASSERT_TRUE(dlg.Create());
  // The click position comes from the row's place on screen, so the dialog is shown first.
  dlg.ShowWindow(platform::SW_SHOW);
  ClickRow(dlg, 2);
  EXPECT_TRUE(dlg.GetDlgItem(CWebPagesDlg::kView)->isEnabled());
  EXPECT_TRUE(dlg.GetDlgItem(CWebPagesDlg::kDelete)->isEnabled());
  ClickRow(dlg, 0);
  EXPECT_TRUE(dlg.GetDlgItem(CWebPagesDlg::kView)->isEnabled());
  EXPECT_FALSE(dlg.GetDlgItem(CWebPagesDlg::kDelete)->isEnabled());
  dlg.DestroyWindow();
}

// No "DynIndex Name" stored, or an empty one: the writers' "index" is the dynamic page here too,
// never an ordinary page to delete, and View opens it.
TEST_F(WebPagesDialogTest, WithoutAnIndexNameTheWritersIndexIsTheDynamicPage) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored empty" : "not stored");
    CRegKeyEntry manager;
    ASSERT_EQ(manager.Open(platform::HKEY_LOCAL_MACHINE, "Software\\Quorvex, Inc.\\Tamrel\\3.5\\Manager",
                           platform::KEY_ALL_ACCESS),
              0);
    // SetUp stored "index" for this value, so it has to go first for either case to be tested.
    manager.DeleteValue("DynIndex Name");
    manager.Close();
    if (stored) SetProductText("\\Manager", "DynIndex Name", "");
    CWebPagesDlg dlg(&m_main, 80, m_install.string());
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.EntryTexts(), (std::vector<std::string>{"Dyamic Web Page", "Garden & pond", "Porch", "Zeta"}));
    Select(dlg, 0);
    EXPECT_FALSE(dlg.GetDlgItem(CWebPagesDlg::kDelete)->isEnabled());
    Click(dlg, CWebPagesDlg::kView);
    // With port 80 the address carries no port, unlike the ":8080" of the other View test.
    EXPECT_EQ(Opened(), "http://127.0.0.1/index.html");
    dlg.DestroyWindow();
  }
}

TEST_F(WebPagesDialogTest, CreateNewPageRunsTheNewWebPageDialogAndListsAgain) {
  // Declared before the list dialog, which receives only a raw pointer to it, so it is destroyed
  // after that dialog.
  auto newPage = NewPageDialog();
  CWebPagesDlg dlg(&m_main, 8080, m_install.string());
  dlg.SetNewPageDialog(newPage.get());
  ASSERT_TRUE(dlg.Create());
  EXPECT_TRUE(dlg.GetDlgItem(CWebPagesDlg::kCreate)->isEnabled());
  // Queued before the click because Create runs the new page dialog and returns only when that
  // ends. The timer fills it in and presses OK while it is running.
  Later(50, [&] {
    newPage->SetDlgItemText(CNewWebPageDlg::kFileName, "driveway");
    newPage->SetDlgItemText(CNewWebPageDlg::kTitle, "Driveway");
    Click(*newPage, platform::IDOK);
  });
  Click(dlg, CWebPagesDlg::kCreate);
  EXPECT_EQ(asked, std::vector<std::string>{CNewWebPageDlg::kCreated});
  // The list was read again after the page was written: "Driveway" stands in its sorted place, not
  // at the end.
  EXPECT_EQ(dlg.EntryTexts(), (std::vector<std::string>{"Dyamic Web Page", "Driveway", "Garden & pond", "Porch", "Zeta"}));
  dlg.DestroyWindow();
}

// Uses no fixture, so Qt and the resource program are set up here. Loading each template by itself
// reports a broken one with the loader's own error text.
TEST(PublishingDialogResources, TemplatesLoad) {
  platform::uitest::Qt();
  platform::SetResourceProgram("tamrel");
  for (const platform::UINT id : {CNewWebPageDlg::kTemplateId, CWebPagesDlg::kTemplateId, CClipRecordDlg::kTemplateId,
                                  CClipListDlg::kTemplateId}) {
    std::string error;
    QWidget* widget = platform::LoadDialogTemplate(id, platform::TemplateRoot::Dialog, nullptr, &error);
    EXPECT_NE(widget, nullptr) << error;
    // Loaded without a parent, so nothing else would delete the widget.
    delete widget;
  }
}

}  // namespace
