// The configuration sheet offscreen: the basic page over the configuration file, the users
// page over the users file, and how both reach the supervisor (port reports, change count).
#include "webserverconf/server/ConfigurationSheet.h"

#include <filesystem>

#include <QCheckBox>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "ServerUiTestSupport.h"
#include "TestSupport.h"
#include "platform/ui/StringTable.h"
#include "webserverconf/ConfFile.h"
#include "webserverconf/UserRecord.h"
#include "webserverconf/server/UserDlg.h"

namespace {

namespace fs = std::filesystem;
using platform::IDCANCEL;
using platform::IDOK;
using platform::uitest::Later;
using servertest::Click;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// Control ids of the two pages: 1000, 1001, 1003, 1006 and 1014 are looked up on the basic page,
// the others on the users page.
constexpr int kPortEdit = 1000;
constexpr int kAdminEdit = 1001;
constexpr int kRootEdit = 1003;
constexpr int kBrowse = 1006;
constexpr int kBasicApply = 1014;
constexpr int kUserList = 1015;
constexpr int kAdd = 1010;
constexpr int kEdit = 1011;
constexpr int kDelete = 1012;
constexpr int kAllowAll = 1013;
constexpr int kUsersApply = 1018;

// Each test gets a fresh fixture, so the change count, the reported ports and the recorded boxes
// start anew.
class ConfigurationSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    m_paths = HttpdConfPaths::FromInstallFolder(tamrel::testing::InstallDir().string());
    int port = 0;
    // A fatal failure here makes the test framework skip the test body, so no test runs without a
    // configuration.
    ASSERT_TRUE(WriteDefaultHttpdConf(m_paths, port).ok);
    m_context = std::make_unique<CServerContext>(m_paths);
    m_context->SetCurrentPort(port);
    // Set after the starting port, so m_reported holds only ports that come from what the test
    // does.
    m_context->SetPortListener([this](int p) { m_reported.push_back(p); });
    // The tests write their users file into this folder.
    fs::create_directories(fs::path(m_paths.UsersFile()).parent_path());
  }

  std::string Conf() const { return ReadFile(m_paths.Configuration()); }
  // Reads the file anew at each call. EXPECT is used because ASSERT needs a function returning
  // void; after a failed parse the test goes on with whatever the values hold.
  HttpdConfValues Parsed() const {
    HttpdConfValues v;
    EXPECT_TRUE(ParseHttpdConf(m_paths.Configuration(), v).ok);
    return v;
  }
  // The names in the order shown. A missing list control gives an empty vector, which then fails
  // the comparison instead of crashing.
  static std::vector<std::string> ListNames(CPropertyUsers& page) {
    std::vector<std::string> names;
    auto* list = page.GetDlgItemAs<QListWidget>(kUserList);
    for (int i = 0; list && i < list->count(); ++i) names.push_back(list->item(i)->text().toStdString());
    return names;
  }
  static void Select(CPropertyUsers& page, const std::string& name) {
    auto* list = page.GetDlgItemAs<QListWidget>(kUserList);
    const auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
    // A failed ASSERT leaves only this helper, not the calling test; it does keep front() from
    // being called on an empty result.
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found.front());
  }
  // Fills the "Add/Edit User" dialog once it shows and presses OK (or Cancel).
  static void AnswerUserDialog(const std::string& name, const std::string& password, int button = IDOK) {
    // Must be queued before the click that opens the dialog, because that click does not return
    // until the dialog ends. The lambda copies its values: this helper has long returned when it
    // runs.
    Later(30, [=] {
      CUserDlg* dlg = servertest::ActiveModal<CUserDlg>();
      ASSERT_NE(dlg, nullptr);
      if (button == IDOK) {
        dlg->SetDlgItemText(1016, name);
        dlg->SetDlgItemText(1017, password);
      }
      Click(dlg->GetDlgItem(button));
    });
  }

  servertest::ScriptedBoxes m_boxes;
  HttpdConfPaths m_paths;
  std::unique_ptr<CServerContext> m_context;
  std::vector<int> m_reported;
};

TEST_F(ConfigurationSheet, TheProgramsResourcesLoad) {
  EXPECT_TRUE(platform::VerifyProgramResources().empty());
  CConfigurationSheet sheet(*m_context);
  ASSERT_TRUE(sheet.Open());
  EXPECT_EQ(sheet.GetWindowText(), "Configure Quorvex Server");
  auto* tabs = qobject_cast<QTabWidget*>(sheet.GetTabControl());
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(0), "Main");
  EXPECT_EQ(tabs->tabText(1), "Users");
}

TEST_F(ConfigurationSheet, TheBasicPageShowsTheConfigurationAndApplyWritesItAndReportsThePort) {
  CConfigurationSheet sheet(*m_context);
  ASSERT_TRUE(sheet.Open());
  EXPECT_FALSE(sheet.Open());  // open already: nothing happens
  CPropertyBasic& basic = sheet.Basic();
  EXPECT_EQ(basic.GetDlgItemText(kRootEdit), m_paths.installFolder + "/webcast");
  EXPECT_EQ(basic.GetDlgItemText(kPortEdit), "8080");
  // isVisibleTo asks whether the control would show if the page did, so the answer does not depend
  // on which windows are on screen.
  EXPECT_FALSE(basic.GetDlgItem(kAdminEdit)->isVisibleTo(basic.Widget()));
  EXPECT_FALSE(basic.GetDlgItem(kAdminEdit)->isEnabled());

  basic.SetDlgItemText(kPortEdit, "8123");
  Click(basic.GetDlgItem(kBasicApply));
  EXPECT_TRUE(m_boxes.asked.empty());
  // One Apply, one report: the starting port 8080 is not in the list.
  EXPECT_EQ(m_reported, std::vector<int>{8123});
  EXPECT_EQ(m_context->CurrentPort(), 8123);
  EXPECT_EQ(m_context->Changes(), 1u);
  EXPECT_EQ(Parsed().port, 8123);
  // Searching backwards from position 0 can match only there, so this tests that the file begins
  // with the line.
  EXPECT_EQ(Conf().rfind("# This file was created by Quorvex Webserver\n", 0), 0u);
  Click(basic.GetDlgItem(kBasicApply));
  EXPECT_EQ(m_context->Changes(), 2u);  // every rewrite counts
}

TEST_F(ConfigurationSheet, ValuesTheServerCannotRunOnAreRefusedAndTheFileKept) {
  CConfigurationSheet sheet(*m_context);
  ASSERT_TRUE(sheet.Open());
  CPropertyBasic& basic = sheet.Basic();
  const std::string before = Conf();
  struct Case {
    const char* port;
    const char* root;
  };
  // A null root stands for the good default folder, so that only the port is wrong. 0 and 70000
  // lie outside 1 to 65535, and the quote with a line break would end the quoted path and add a
  // Listen line of its own.
  const Case cases[] = {{"0", nullptr}, {"70000", nullptr}, {"web", nullptr}, {"", nullptr},
                        {"8080", "/srv/cams\"\nListen 9999"}, {"8080", ""}};
  for (const Case& c : cases) {
    // Emptied for each case, so that the count of one below belongs to this case alone.
    m_boxes.asked.clear();
    basic.SetDlgItemText(kPortEdit, c.port);
    // The temporary string lives until the end of this statement, long enough for the call. Both
    // fields are set every time, so no bad value is left over from the case before.
    basic.SetDlgItemText(kRootEdit, c.root ? c.root : (m_paths.installFolder + "/webcast").c_str());
    Click(basic.GetDlgItem(kBasicApply));
    ASSERT_EQ(m_boxes.asked.size(), 1u) << c.port;
    EXPECT_EQ(m_boxes.asked[0].caption, "ERROR!");
    EXPECT_EQ(Conf(), before);
  }
  // Six refused Applies count as no change and report no port.
  EXPECT_EQ(m_context->Changes(), 0u);
  EXPECT_TRUE(m_reported.empty());

  // OK with a refused value keeps the sheet open; with a good one it writes and ends the sheet.
  sheet.PressButton(IDOK);
  // The last case left port 8080 with an empty root, so this OK is refused and the window still
  // exists.
  EXPECT_NE(sheet.GetSafeHwnd(), 0u);
  basic.SetDlgItemText(kRootEdit, m_paths.installFolder + "/webcast");
  basic.SetDlgItemText(kPortEdit, "8200");
  sheet.PressButton(IDOK);
  EXPECT_EQ(sheet.Result(), IDOK);
  EXPECT_EQ(sheet.GetSafeHwnd(), 0u);
  EXPECT_EQ(Parsed().port, 8200);
  // Opened again, the page reads the file again.
  ASSERT_TRUE(sheet.Open());
  EXPECT_EQ(sheet.Basic().GetDlgItemText(kPortEdit), "8200");
  sheet.PressButton(IDCANCEL);
  // Only the OK with port 8200 wrote the file; the refusals and the Cancel add nothing.
  EXPECT_EQ(m_context->Changes(), 1u);
}

TEST_F(ConfigurationSheet, BrowseTakesTheChosenFolderAsItIsSpelt) {
  CConfigurationSheet sheet(*m_context);
  std::string askedTitle;
  // Replaces the folder dialog, so the test needs no user. The path has capitals and a space, to
  // show that neither is changed on the way into the file.
  sheet.Basic().SetFolderChooser([&](platform::Wnd*, const std::string& title, const std::string&) {
    askedTitle = title;
    return std::string("/Srv/Camera Pages");
  });
  ASSERT_TRUE(sheet.Open());
  Click(sheet.Basic().GetDlgItem(kBrowse));
  EXPECT_EQ(askedTitle, "Choose Directory");
  EXPECT_EQ(sheet.Basic().GetDlgItemText(kRootEdit), "/Srv/Camera Pages");
  Click(sheet.Basic().GetDlgItem(kBasicApply));
  // The line break in front makes sure the directive starts a line of its own.
  EXPECT_NE(Conf().find("\nDocumentRoot \"/Srv/Camera Pages\"\n"), std::string::npos);
  EXPECT_NE(Conf().find("<Directory \"/Srv/Camera Pages\">\n"), std::string::npos);
}

TEST_F(ConfigurationSheet, AMissingConfigurationIsReportedAndApplyWritesOneTheServerCanRunOn) {
  fs::remove(m_paths.Configuration());
  CConfigurationSheet sheet(*m_context);
  ASSERT_TRUE(sheet.Open());
  EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Could not open configuration file"});
  // Nothing was read, so the values written now have to come from the defaults and the context's
  // paths.
  Click(sheet.Basic().GetDlgItem(kBasicApply));
  const HttpdConfValues v = Parsed();
  EXPECT_EQ(v.serverRoot, m_paths.serverRoot);
  EXPECT_EQ(v.documentRoot, m_paths.installFolder + "/webcast");
  EXPECT_EQ(v.port, 8080);
  EXPECT_EQ(v.adminAddress, kDefaultServerAdmin);
  EXPECT_TRUE(v.allowAll);
}

TEST_F(ConfigurationSheet, TheUsersPageListsTheFileAndItsApplyWritesTheUsersAndTheLoginLines) {
  std::string record, secret = "alpha";
  ASSERT_EQ(MakeUserRecord(record, "anna", secret), kUserRecordOk);
  // Kept whole, to compare with the lines the page writes later.
  const std::string anna = record;
  secret = "bravo";
  ASSERT_EQ(MakeUserRecord(record, "bert", secret), kUserRecordOk);
  const std::string bert = record;
  // The line in the middle has no colon and so is no user: the list shows two names from three
  // lines.
  WriteFile(m_paths.UsersFile(), anna + "\nno colon here\n" + bert + "\n");

  CConfigurationSheet sheet(*m_context);
  ASSERT_TRUE(sheet.Open());
  ASSERT_TRUE(sheet.SetActivePage(1));
  CPropertyUsers& users = sheet.Users();
  EXPECT_EQ(ListNames(users), (std::vector<std::string>{"anna", "bert"}));
  // The default configuration lets everybody in: the list is switched off.
  EXPECT_EQ(users.IsDlgButtonChecked(kAllowAll), platform::BST_CHECKED);
  for (const int id : {kAdd, kEdit, kDelete, kUserList}) EXPECT_FALSE(users.GetDlgItem(id)->isEnabled()) << id;
  // Nothing has changed yet, so there is nothing to apply.
  EXPECT_FALSE(users.GetDlgItem(kUsersApply)->isEnabled());

  // Takes the tick away. The context's flag follows at once, while the file waits for Apply.
  Click(users.GetDlgItem(kAllowAll));
  for (const int id : {kAdd, kEdit, kDelete, kUserList}) EXPECT_TRUE(users.GetDlgItem(id)->isEnabled()) << id;
  EXPECT_TRUE(users.GetDlgItem(kUsersApply)->isEnabled());
  EXPECT_FALSE(m_context->AllowAll());

  AnswerUserDialog("carla", "charlie pw");
  Click(users.GetDlgItem(kAdd));
  EXPECT_EQ(ListNames(users), (std::vector<std::string>{"anna", "bert", "carla"}));

  Click(users.GetDlgItem(kUsersApply));
  EXPECT_TRUE(m_boxes.asked.empty());
  // New users first, then the file's users in the reverse of their order.
  const auto lines = ConfFile::SplitLines(ReadFile(m_paths.UsersFile()));
  // Two users from the file and carla make three; the line without a colon is not written back.
  ASSERT_EQ(lines.size(), 3u);
  // The hash contains a random salt, so carla's line cannot be known beforehand: its start is
  // compared and the password checked against it. The lines of bert and anna must come back
  // unchanged.
  EXPECT_EQ(lines[0].rfind("carla:$apr1$", 0), 0u);
  EXPECT_TRUE(UserRecordMatches(lines[0], "charlie pw"));
  EXPECT_EQ(lines[1], bert);
  EXPECT_EQ(lines[2], anna);
  // The configuration now asks for a login against that file, and the prompt will ask for a restart.
  EXPECT_NE(Conf().find("    AuthName \"Quorvex Web Server\"\n    AuthType Basic\n    AuthUserFile \"" + m_paths.serverRoot +
                        "/users/users\"\n    Require  valid-user\n"),
            std::string::npos);
  EXPECT_FALSE(Parsed().allowAll);
  // The new user and the switched flag went out with one Apply and count as one change, that of
  // the configuration.
  EXPECT_EQ(m_context->Changes(), 1u);
  EXPECT_FALSE(users.GetDlgItem(kUsersApply)->isEnabled());

  // An Apply without an allow-all change leaves the configuration alone.
  Select(users, "bert");
  Click(users.GetDlgItem(kDelete));
  Click(users.GetDlgItem(kUsersApply));
  EXPECT_EQ(m_context->Changes(), 1u);
  // Three users less bert. The users file was written, yet the change count stayed at one.
  EXPECT_EQ(ConfFile::SplitLines(ReadFile(m_paths.UsersFile())).size(), 2u);
}

TEST_F(ConfigurationSheet, RefusedUsersKeepTheDialogOpenAndAnEmptyPasswordKeepsTheOldOne) {
  std::string record, secret = "alpha";
  ASSERT_EQ(MakeUserRecord(record, "anna", secret), kUserRecordOk);
  WriteFile(m_paths.UsersFile(), record + "\n");
  // A configuration that asks for logins: the page opens with the list switched on.
  HttpdConfValues v = Parsed();
  v.allowAll = false;
  // The flag is set in the context as well as in the values, so that both agree when the file is
  // rewritten.
  m_context->SetAllowAll(false);
  ASSERT_TRUE(m_context->Rewrite(v).ok);
  // Takes out the change this preparation itself made.
  m_context->TakeChanges();

  CConfigurationSheet sheet(*m_context);
  ASSERT_TRUE(sheet.Open());
  ASSERT_TRUE(sheet.SetActivePage(1));
  CPropertyUsers& users = sheet.Users();
  EXPECT_EQ(users.IsDlgButtonChecked(kAllowAll), platform::BST_UNCHECKED);
  ASSERT_TRUE(users.GetDlgItem(kAdd)->isEnabled());

  // A second "anna", then a name with ':' are refused; the dialog stays until Cancel.
  int refusals = 0;
  // Runs while the refusal is on screen, with the dialog's OnOK still waiting below it. The next
  // input is therefore queued with Later, to arrive once the box has closed.
  m_boxes.whileShown = [&](const platform::MessageBoxRequest& r) {
    ++refusals;
    CUserDlg* dlg = servertest::ActiveModal<CUserDlg>();
    ASSERT_NE(dlg, nullptr) << r.text;
    // First box: the duplicate "anna", answered with the name "an:na". Second box: the colon,
    // answered with Cancel.
    if (refusals == 1) {
      EXPECT_EQ(r.text, "A user with this name already exists.");
      Later(0, [dlg] {
        dlg->SetDlgItemText(1016, "an:na");
        dlg->SetDlgItemText(1017, "x");
        Click(dlg->GetDlgItem(IDOK));
      });
    } else {
      EXPECT_EQ(r.text, "A user name must not contain ':' or control characters.");
      Later(0, [dlg] { Click(dlg->GetDlgItem(IDCANCEL)); });
    }
  };
  AnswerUserDialog("anna", "other");
  Click(users.GetDlgItem(kAdd));
  // The click returned only after the Cancel, so both refusals are counted by now.
  EXPECT_EQ(refusals, 2);
  // The function refers to the local counter, and m_boxes outlives this test body.
  m_boxes.whileShown = nullptr;
  EXPECT_EQ(ListNames(users), std::vector<std::string>{"anna"});
  // Refused entries leave the list unchanged, so Apply has nothing to write.
  EXPECT_FALSE(users.GetDlgItem(kUsersApply)->isEnabled());

  // Edit without typing a password: the stored hash stays, so the account is not opened to all.
  Select(users, "anna");
  // The name stays the same too; an edit may keep its own name without counting as a duplicate.
  AnswerUserDialog("anna", "");
  Click(users.GetDlgItem(kEdit));
  Click(users.GetDlgItem(kUsersApply));
  // The whole file is compared: a newly made hash would have another salt and so differ even for
  // the same password.
  EXPECT_EQ(ReadFile(m_paths.UsersFile()), record + "\n");
  EXPECT_TRUE(UserRecordMatches(record, "alpha"));
}

}  // namespace
