// The Configure sheet's General, Web Page and Dynamic DNS pages (offscreen) and the order in
// which its OK reaches the registry and the main window.
#include <map>
#include <string>
#include <vector>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include "common/RegKeyTree.h"
#include "console/sheets/SettingsDlg.h"
#include "console/sheets/SheetSupport.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string kRoot = "Software\\Quorvex, Inc.\\Tamrel\\1";
// Positions of the pages in the sheet, as GetPage and SetActivePage count them. The constructor's
// start page is numbered differently: start page 2 opens the page at index 3.
constexpr int kWebPage = 2;
constexpr int kDns = 3;

// Holds the settings store and context a sheet is built from. A test changes the context before it
// constructs the dialog or calls ApplySettings, and drives an open sheet through Run.
class ConfigureSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    platform::HKEY key = nullptr;
    // The root key is created before the store opens it.
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kRoot.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr);
    platform::RegCloseKey(key);
    ASSERT_TRUE(store.OpenRoot(kRoot.c_str(), platform::KEY_READ | platform::KEY_WRITE));
    // A temporary directory becomes the configuration home, which keeps a test away from the
    // user's own files. The variable holds for the whole process.
    config = tamrel::testing::MakeTempDir("xdg");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    context.settings = &store;
    context.installDir = tamrel::testing::InstallDir().string();
    context.bandwidthBudget = 100;
    context.dnsDomain = "dyn.example.net";
    // Message boxes are answered here instead of waiting for a user: the text is recorded and the
    // current answer returned.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return answer;
    });
  }
  // The hook captures this fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  // Runs the sheet on `startPage`, does `steps` inside it, and returns how it ended.
  platform::INT_PTR Run(CSettingsDlg& dlg, const std::function<void()>& steps) {
    // DoModal blocks, so the steps are queued first and run inside its event loop. A failed ASSERT
    // in the steps returns only from their lambda; a sheet still open afterwards, with a result of
    // -1, is cancelled so that the test does not hang.
    platform::uitest::Later(0, [&] {
      steps();
      if (dlg.Result() == -1) dlg.PressButton(platform::IDCANCEL);
    });
    return dlg.DoModal();
  }

  CRegKeyTree store;
  std::filesystem::path config;
  SettingsContext context;
  // Texts of the message boxes in the order they came up; a test may clear it to count afresh.
  std::vector<std::string> boxes;
  // Read at the moment a box comes up, so a test can change it between two steps of one run.
  int answer = platform::IDOK;
};

// Port 80 is left out of the address, and the page name appears only with the dynamic index on and
// a name other than "index". Without a host there is no address, and the result is empty.
TEST(PageAddressTest, HostDomainPortAndPageName) {
  struct Case {
    const char* host;
    int port;
    bool dynamicIndex;
    const char* page;
    const char* address;
  } cases[] = {
      {"cam", 8080, true, "mypage", "http://cam.dyn.example.net:8080/mypage.html"},
      {"cam", 8080, true, "index", "http://cam.dyn.example.net:8080/"},
      {"cam", 80, false, "mypage", "http://cam.dyn.example.net/"},
      {"", 80, true, "mypage", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageAddress(c.host, "dyn.example.net", c.port, c.dynamicIndex, c.page), c.address) << c.host << c.port;
  }
  EXPECT_TRUE(IsValidPageName("my_page-2"));
  // An empty name, a path in either slash style, a space and a dot are each refused.
  for (const char* bad : {"", "../index", "a b", "page.html", "p\\q"}) EXPECT_FALSE(IsValidPageName(bad)) << bad;
}

// The General page's two administrator fields are reached by their labels' access keys.
TEST_F(ConfigureSheetTest, TheAdministratorFieldsHaveAccessKeys) {
  CSettingsDlg dlg(nullptr, context, 0);
  Run(dlg, [&] {
    platform::PropertyPage* page = dlg.GetPage(0);
    ASSERT_NE(page, nullptr);
    // Maps a label's text, access key marker included, to the control id of its buddy. A label
    // that is missing reads as 0 below and fails the comparison.
    std::map<std::string, int> buddies;
    for (const QLabel* label : page->Widget()->findChildren<QLabel*>()) {
      if (label->buddy()) buddies[label->text().toStdString()] = label->buddy()->property("ctrlId").toInt();
    }
    EXPECT_EQ(buddies["Administrator &name:"], 1051);
    EXPECT_EQ(buddies["Administrator &e-mail:"], 1052);
  });
}

TEST_F(ConfigureSheetTest, WebPageShowsTheAddressAndRefusesAPathAsPageName) {
  store.SetString("Dynamic DNS", "Host Name", "cam");
  context.webServerPort = 8080;
  context.dynIndexName = "mypage";
  // Rate 2 is shown as "Low" below; choosing the list's first entry later turns it into 8.
  context.audioRate = 2;
  CSettingsDlg dlg(nullptr, context, 0);
  Run(dlg, [&] {
    ASSERT_TRUE(dlg.SetActivePage(kWebPage));
    platform::PropertyPage* page = dlg.GetPage(kWebPage);
    EXPECT_EQ(page->GetDlgItemText(1147), "http://cam.dyn.example.net:8080/mypage.html");
    EXPECT_EQ(page->GetDlgItemAs<QComboBox>(1065)->currentText().toStdString(), "Low");
    // Setting the text alone must refresh the address, with no click or page change in between.
    page->SetDlgItemText(1046, "index");
    EXPECT_EQ(page->GetDlgItemText(1147), "http://cam.dyn.example.net:8080/");
    // Without the dynamic index its controls are off.
    page->CheckDlgButton(1045, platform::BST_UNCHECKED);
    // CheckDlgButton changes the state without a notification, so the click is sent by hand to
    // make the page react.
    page->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(1045, platform::BN_CLICKED), 0);
    EXPECT_FALSE(page->GetDlgItem(1046)->isEnabled());
    page->CheckDlgButton(1045, platform::BST_CHECKED);
    page->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(1045, platform::BN_CLICKED), 0);
    page->SetDlgItemText(1046, "../../etc/x");
    // This OK must fail: one box comes up and the sheet stays open on the Web Page, which lets the
    // steps go on to correct the name and press OK again.
    dlg.PressButton(platform::IDOK);
    EXPECT_EQ(boxes.size(), 1u) << "a page name that leaves the web root is refused";
    EXPECT_EQ(dlg.GetActiveIndex(), kWebPage);
    page->SetDlgItemText(1046, "cams");
    page->GetDlgItemAs<QComboBox>(1065)->setCurrentIndex(0);
    dlg.PressButton(platform::IDOK);
  });
  EXPECT_EQ(dlg.Result(), platform::IDOK);
  // The values stay readable after the sheet has closed, and hold the corrected page name.
  EXPECT_EQ(dlg.Values().dynIndexName, "cams");
  EXPECT_EQ(dlg.Values().audioRate, 8);
}

// No host name is stored here, so PageAddress has nothing to build from and the address field
// carries the product's name and version.
TEST_F(ConfigureSheetTest, WebPageWithoutHostNameShowsTheProductName) {
  CSettingsDlg dlg(nullptr, context, 0);
  Run(dlg, [&] {
    ASSERT_TRUE(dlg.SetActivePage(kWebPage));
    EXPECT_EQ(dlg.GetPage(kWebPage)->GetDlgItemText(1147), "Tamrel 3.5");
  });
}

TEST_F(ConfigureSheetTest, HostNameButtonsShareOneRuleAndAnUnregisteredNameIsAskedAbout) {
  store.SetString("Dynamic DNS", "Host Name", "oldcam");
  std::vector<std::pair<std::string, platform::UINT>> sent;
  // Stands in for the name service with its three outcomes: -1 without text for a closed dialog, a
  // positive code with a reason for a refusal, and 0 for success. Success also stores the name,
  // which is how the page can tell that it is registered.
  context.updateHostName = [&](const std::string& name, platform::UINT text) {
    sent.emplace_back(name, text);
    if (name == "busy") return HostNameUpdateResult{-1, {}};
    if (name == "taken") return HostNameUpdateResult{3, "Host name is already in use."};
    store.SetString("Dynamic DNS", "Host Name", name.c_str());
    return HostNameUpdateResult{0, name + ".dyn.example.net = 192.0.2.7"};
  };
  CSettingsDlg dlg(nullptr, context, 2);
  Run(dlg, [&] {
    EXPECT_EQ(dlg.GetActiveIndex(), kDns) << "start page 2 is Dynamic DNS";
    platform::PropertyPage* page = dlg.GetPage(kDns);
    EXPECT_TRUE(page->GetDlgItem(1047)->isEnabled());
    // Button 1050 is enabled only while the field differs from the registered name, and at the
    // start the two are equal.
    EXPECT_FALSE(page->GetDlgItem(1050)->isEnabled());
    page->SetDlgItemText(1049, "OldCam");
    EXPECT_FALSE(page->GetDlgItem(1050)->isEnabled()) << "the registered name, in another case";
    // "tm" names with a dash are the service's own: refused by both buttons alike.
    for (int button : {1047, 1050}) {
      page->SetDlgItemText(1049, "tm-cam");
      page->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(button, platform::BN_CLICKED), 0);
    }
    page->SetDlgItemText(1049, "cam_1");
    page->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(1047, platform::BN_CLICKED), 0);
    // Two boxes from the loop, one for each button, and one for "cam_1".
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(sent.empty()) << "nothing is sent for an invalid name";
    // rfind with position 0 tests how the text begins, so the rest of the message may change
    // freely.
    EXPECT_EQ(boxes.at(0).rfind("The displayed host name is invalid.", 0), 0u);

    boxes.clear();
    page->SetDlgItemText(1049, "busy");
    page->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(1050, platform::BN_CLICKED), 0);
    EXPECT_TRUE(boxes.empty()) << "a closed busy dialog shows nothing";
    page->SetDlgItemText(1049, "taken");
    page->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(1050, platform::BN_CLICKED), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Host name is already in use.");

    // Leaving with an unregistered name asks; No stays.
    answer = platform::IDNO;
    // The page change fails because the box is answered with No; it is the second box since the
    // last clear, after the one for "taken".
    EXPECT_FALSE(dlg.SetActivePage(0));
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].rfind("A host name has been entered", 0), 0u);

    // The name is typed in mixed case but sent and stored in lower case, as the recorded calls
    // below show.
    page->SetDlgItemText(1049, "NewCam");
    EXPECT_TRUE(page->GetDlgItem(1050)->isEnabled());
    page->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(1050, platform::BN_CLICKED), 0);
    EXPECT_EQ(boxes.back(), "newcam.dyn.example.net = 192.0.2.7");
    EXPECT_FALSE(page->GetDlgItem(1050)->isEnabled());
    EXPECT_TRUE(dlg.SetActivePage(0)) << "the registered name leaves without a question";

    // Typed but not registered, then Yes: the registered name stays.
    ASSERT_TRUE(dlg.SetActivePage(kDns));
    page->SetDlgItemText(1049, "other");
    answer = platform::IDYES;
    dlg.PressButton(platform::IDOK);
  });
  EXPECT_EQ(dlg.Result(), platform::IDOK);
  // "busy", "taken" and "newcam" were sent. "other" is missing because OK answered with Yes drops
  // a typed name instead of registering it.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], std::make_pair(std::string("busy"), platform::UINT{2332}));
  EXPECT_EQ(sent[2], std::make_pair(std::string("newcam"), platform::UINT{2332}));
  EXPECT_EQ(store.GetStringDefault("Dynamic DNS", "Host Name", ""), "newcam");
}

// Records the main window's side of OK, with the registry as each step saw it.
class RecordingHost : public SettingsApplyHost {
 public:
  explicit RecordingHost(CRegKeyTree& store) : m_store(store) {}
  void SetDisplayMode(int mode) override { steps.push_back("display " + std::to_string(mode)); }
  void SetHideAdminInfo(bool hide) override {
    steps.push_back(std::string("admin ") + (hide ? "hidden " : "shown ") + m_store.GetStringDefault(nullptr, "AdminName", ""));
  }
  void SetFastPreview(bool on) override { steps.push_back(std::string("fast ") + (on ? "on" : "off")); }
  void RebuildSourceTree(bool hide) override {
    // The default 9 is a value no write produces here, so a missing HideHW would stand out in the
    // recorded line.
    steps.push_back("tree HideHW=" + std::to_string(m_store.GetDwordDefault("Manager", "HideHW", 9)) + (hide ? " hide" : " show"));
  }
  void SetStartupCopies(bool tws, bool mirror) override {
    steps.push_back("copies " + std::to_string(tws) + std::to_string(mirror));
  }
  void SetSupervisorWindow(platform::HWND window) override { steps.push_back("supervisor " + std::to_string(window)); }
  void SetBandwidthBudget(int kbps) override {
    // The stored number next to the one passed in shows that the budget was written before the
    // window was told.
    steps.push_back("budget " + std::to_string(kbps) + " stored " +
                    std::to_string(m_store.GetDwordDefault("Webcast", "Used Bandwidth", 0)));
  }
  void SetWebPageCopies(const SettingsValues& v) override { steps.push_back("pages " + v.dynIndexName); }
  bool SetDynamicHost(bool on) override {
    steps.push_back(std::string("notifier ") + (on ? "on" : "off"));
    // The result says whether the notifier runs afterwards; ApplySettings stores "Dynamic Host"
    // according to it.
    return on && notifierStarts;
  }
  bool notifierStarts = true;
  void UpdateWebPageAddress() override { steps.push_back("address"); }
  void SetHostNameCopy(const std::string& name) override { steps.push_back("host " + name); }
  void ShowHostNameDialog() override {
    steps.push_back("host dialog");
    // Plays the user who enters a name in the dialog, so that the steps after it find one stored.
    m_store.SetString("Dynamic DNS", "Host Name", "my-cam");
  }
  void WriteAllPages() override { steps.push_back("write pages"); }
  std::vector<std::string> steps;

 private:
  CRegKeyTree& m_store;
};

TEST_F(ConfigureSheetTest, OkAppliesInOrderAndAsksForAHostNameWhenNoneIsStored) {
  // The context holds the state before OK and the values the state wanted. Here they differ in
  // hardware display, display mode and bandwidth, and each difference causes its own step.
  context.hideHardware = true;
  context.supervisorWindow = 77;
  SettingsValues values = LoadSettings(context);
  EXPECT_TRUE(values.useTws) << "an absent Use TWS shows checked";
  EXPECT_TRUE(values.useMirror) << "so does an absent Use Mirror";
  values.adminName = "Operator";
  values.displayByModule = true;
  values.showHardware = true;
  values.useTws = true;
  values.bandwidth = 64;
  values.dynIndexName = "cams";
  values.dynamicHost = true;
  RecordingHost host(store);
  ApplySettings(store, values, context, host);
  // The address is updated a second time because the dialog has stored a name since the first. The
  // stored "my-cam" reaches SetHostNameCopy as "my_cam".
  const std::vector<std::string> expected = {
      "display 0", "admin shown Operator", "fast off", "tree HideHW=0 show", "copies 11", "supervisor 77",
      "budget 64 stored 64", "pages cams", "notifier on", "address", "host dialog", "address", "host my_cam",
      "write pages"};
  EXPECT_EQ(host.steps, expected);
  EXPECT_EQ(store.GetStringDefault("Dynamic DNS", "Dynamic Host", ""), "1");
  EXPECT_EQ(store.GetStringDefault("Manager", "DynIndex Name", ""), "cams");
  EXPECT_EQ(store.GetDwordDefault(nullptr, "Use TWS", 7), 1u);

  // Nothing changed: no display switch, no tree, no budget, no dialog.
  context.displayByModule = true;
  context.hideHardware = false;
  context.bandwidthBudget = 64;
  host.steps.clear();
  ApplySettings(store, values, context, host);
  const std::vector<std::string> unchanged = {"admin shown Operator", "fast off", "copies 11", "supervisor 77",
                                              "pages cams", "notifier on", "address", "host my_cam", "write pages"};
  EXPECT_EQ(host.steps, unchanged);

  // A notifier that cannot be started leaves the updates stored off.
  host.notifierStarts = false;
  // The values still ask for the dynamic host, but the host's refusal decides what is stored.
  ApplySettings(store, values, context, host);
  EXPECT_EQ(store.GetStringDefault("Dynamic DNS", "Dynamic Host", ""), "0");
}

TEST_F(ConfigureSheetTest, AStopOnThePageReachesTheMainWindowBeforeCancel) {
  // A supervisor the page knows but that is gone: the stop finds no window at once.
  context.supervisorWindow = 0x7FFFFF01;
  std::vector<platform::HWND> told;
  // Collects what the page reports while the sheet is open; 0 stands for no supervisor.
  context.supervisorChanged = [&](platform::HWND window) { told.push_back(window); };
  CSettingsDlg dlg(nullptr, context, 1);
  Run(dlg, [&] {
    platform::PropertyPage* page = dlg.GetPage(1);
    EXPECT_EQ(page->GetDlgItemText(1025), "Stop web server now");
    // The button's text follows the known supervisor, so it changes as soon as the stop finds no
    // window.
    page->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(1025, platform::BN_CLICKED), 0);
    EXPECT_EQ(page->GetDlgItemText(1025), "Start web server now");
    dlg.PressButton(platform::IDCANCEL);
  });
  EXPECT_EQ(dlg.Result(), platform::IDCANCEL);
  // Cancel does not take the stop back, so the report has to come from the page itself, exactly
  // once and with window 0.
  EXPECT_EQ(told, std::vector<platform::HWND>{0});
}

TEST(RunWithProgressTest, CancelStopsTheWorkWhichIsStillWaitedFor) {
  platform::uitest::Qt();
  // Atomic because the work polls it while the cancel callback sets it, possibly from another
  // thread.
  std::atomic<bool> stop{false};
  bool ended = false;
  // The dialog shows a moment after the work starts (later on a busy machine): it is looked for
  // until it shows, for at most 5 s.
  std::function<void(int)> look = [&](int triesLeft) {
    QProgressDialog* busy = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* p = qobject_cast<QProgressDialog*>(w)) busy = p;
    }
    if ((!busy || !busy->isVisible()) && triesLeft > 0) {
      platform::uitest::Later(100, [&look, triesLeft] { look(triesLeft - 1); });
      return;
    }
    QPushButton* cancel = busy ? busy->findChild<QPushButton*>() : nullptr;
    // Set before the ASSERT, which returns at once: the work would otherwise wait forever for a
    // cancel that cannot come.
    if (!cancel) stop = true;  // no hang when the button is missing
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(busy->isVisible()) << "the busy dialog shows while the work runs";
    cancel->click();
  };
  // The first look comes after 400 ms and up to 46 more follow at 100 ms each: 400 + 4600 = 5000
  // ms.
  platform::uitest::Later(400, [&look] { look(46); });
  const bool cancelled = sheets::RunWithProgress(
      nullptr, "Changing Host Name...",
      [&] {
        while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Reached only after the loop has seen stop, so finding it true after the call proves that
        // a cancelled run still waits for its work.
        ended = true;
      },
      [&] { stop = true; });
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(ended);
  // Without a cancel the dialog has no button and the work runs to its end.
  EXPECT_FALSE(sheets::RunWithProgress(nullptr, "Updating IP Address...", [] {}));
}

}  // namespace
