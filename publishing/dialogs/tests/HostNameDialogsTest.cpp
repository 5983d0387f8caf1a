// The busy and host-name dialogs and Update IP Address against the fake dynamic DNS service
// (tests/fakes/dyndns) on 127.0.0.1: names refused and taken, the animation, a cancel while the
// service is silent, and the stored host name and address following the replies.
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

#include "DynDnsPeer.h"
#include "MainWindowStub.h"
#include "ShotSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "publishing/DynDnsClient.h"
#include "publishing/dialogs/BusyDlg.h"
#include "publishing/dialogs/HostNameDlg.h"

namespace {

using platform::uitest::Later;
using platform::uitest::RunUntil;

using dyndnstest::kAssigned;
using dyndnstest::kDnsKey;
using dyndnstest::Stored;
// Upper limit in milliseconds for the waits on the busy animation and on the updater becoming
// idle. Both waits are asserted, so running into it fails the test.
constexpr int kWaitMs = 60000;

// Gives a test access to a dialog that the code under test creates itself. It returns nullptr
// while no visible dialog of that type exists, so the caller has to check before using it.
template <class T>
T* OpenDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // dynamic_cast gives null both for a window of another class and for a null pointer, so such
    // widgets are passed over.
    if (auto* dlg = dynamic_cast<T*>(platform::Wnd::FromWidget(widget)); dlg && widget->isVisible()) return dlg;
  }
  return nullptr;
}

// QAbstractButton::click() does nothing on a disabled button. The tests also rely on the press
// being handled, nested dialog included, before this returns: they check boxes and requests on the
// lines after it.
void Click(platform::Dialog& dlg, int id) { dlg.GetDlgItemAs<QAbstractButton>(id)->click(); }

// DoModal blocks, so a test that opens a dialog queues its steps with Later first; they run inside
// the dialog's loop, and what they copy into locals is checked once DoModal has returned.
class HostNameDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    // Stands in for real message boxes, which would block the test. Each one is recorded and
    // answered as if Escape had been pressed.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.caption + ": " + r.text);
      return platform::EscapeResult(r.flags);
    });
    m_peer.Start();
    // A fatal failure inside Start() leaves only Start(), so without this check the setup would go
    // on with no service running.
    if (HasFatalFailure()) return;
    // The expected full names end in this domain: "mycam" becomes mycam.example.net.
    ASSERT_TRUE(WriteProductStringCreate(kDnsKey, "Domain", "example.net"));
    m_client = std::make_unique<CDynDnsClient>(1, 0);
    m_updater = std::make_unique<CDynDnsUpdater>(*m_client);
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    platform::SetMessageBoxHook(nullptr);
    // The updater was built on the client, so it goes first, while the client and the fake service
    // still exist.
    m_updater.reset();
  }

  void Plan(const std::string& json) { m_peer.Plan(json); }
  std::vector<std::string> Requests() const { return m_peer.Requests(); }
  // Types the name and presses Set Host Name.
  static void SetName(CHostNameDlg& dlg, const std::string& name) {
    // The text has to come first: Set Host Name is disabled while the name is empty, and pressing
    // it then would do nothing.
    dlg.SetDlgItemText(CHostNameDlg::kName, name);
    Click(dlg, CHostNameDlg::kSetHostName);
  }

  dyndnstest::DynDnsPeer m_peer;
  std::unique_ptr<CDynDnsClient> m_client;
  std::unique_ptr<CDynDnsUpdater> m_updater;
  MainWindowStub m_main;
  // "caption: text" of each message box in the order shown. Tests compare the whole list, so an
  // unexpected extra box fails them too.
  std::vector<std::string> boxes;
};

// One dialog takes six names in turn: four are refused locally, one is refused by the service, and
// the last is accepted and closes the dialog with IDOK.
TEST_F(HostNameDialogTest, RefusedTakenAndAcceptedNames) {
  CHostNameDlg dlg(&m_main, *m_updater);
  std::vector<std::string> afterEach;
  bool setEnabledAtStart = true;
  Later(0, [&] {
    setEnabledAtStart = dlg.GetDlgItem(CHostNameDlg::kSetHostName)->isEnabled();
    EXPECT_EQ(dlg.GetDlgItemText(CHostNameDlg::kDomain), ".example.net");
    dlg.SetDlgItemText(CHostNameDlg::kName, "x");
    EXPECT_TRUE(dlg.GetDlgItem(CHostNameDlg::kSetHostName)->isEnabled());
    KeepShot(dlg.Widget(), "199-HostName");
    // Refused before anything is sent: the dialog stays.
    for (const char* name : {"cam_1", "tm-cam", "-cam", "caf\xc3\xa9"}) SetName(dlg, name);
    EXPECT_TRUE(Requests().empty());
    // The HTTP status is 200 here; the refusal is the 404 that begins the body. The plan has to be
    // set before the press, because the request goes out during it.
    Plan(R"({"status": 200, "body": "404 x taken\n"})");
    SetName(dlg, "Taken");
    Plan(kAssigned);
    // The name travels and is stored in lower case: "MyCam" is sent as hname=mycam and kept as
    // "mycam".
    SetName(dlg, "MyCam");
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDOK);
  EXPECT_FALSE(setEnabledAtStart);
  const std::string invalid = std::string("Tamrel Update IP: ") + kInvalidHostNameText;
  EXPECT_EQ(boxes, (std::vector<std::string>{invalid, invalid, invalid, invalid,
                                             "Tamrel Update IP: Host name is already taken",
                                             "Tamrel Update IP: mycam.example.net = 203.0.113.5"}));
  EXPECT_EQ(dlg.HostName(), "mycam");
  const auto requests = Requests();
  // Fatal, because the next lines index both requests. Two is the count for "Taken" and "MyCam"
  // alone.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("hname=taken"), std::string::npos) << requests[0];
  EXPECT_NE(requests[1].find("hname=mycam"), std::string::npos) << requests[1];
  EXPECT_EQ(Stored("Host Name"), "mycam");
  EXPECT_EQ(Stored("Current IP"), "203.0.113.5");
}

// The domain after the name, or nothing at all while no domain is set (not a lone "."); the
// buttons are shown whole.
TEST_F(HostNameDialogTest, TheDomainFollowsTheNameOrNothingDoes) {
  struct Case {
    const char* domain;
    const char* shown;
  };
  const Case cases[] = {{"example.net", ".example.net"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    ASSERT_TRUE(WriteProductStringCreate(kDnsKey, "Domain", c.domain));
    // Client, updater and dialog are made anew for each case, after the domain is written, so none
    // of them can hold the domain of the case before.
    CDynDnsClient client(1, 0);
    CDynDnsUpdater updater(client);
    CHostNameDlg dlg(&m_main, updater);
    std::string shown;
    bool labelShown = false;
    int clipped = 0;
    Later(0, [&] {
      shown = dlg.GetDlgItemText(CHostNameDlg::kDomain);
      labelShown = dlg.GetDlgItem(CHostNameDlg::kDomain)->isVisible();
      for (int id : {static_cast<int>(CHostNameDlg::kSetHostName), static_cast<int>(platform::IDCANCEL)}) {
        QWidget* button = dlg.GetDlgItem(id);
        // Room around the text, as a button has, not a frame drawn through its letters.
        const QString text = static_cast<QAbstractButton*>(button)->text().remove('&');
        // The ampersand that marks the shortcut key is not drawn, so it was removed before
        // measuring. A text 90 pixels wide needs a button of at least 114.
        if (button->width() < QFontMetrics(button->font()).horizontalAdvance(text) + 24) ++clipped;
      }
      KeepShot(dlg.Widget(), std::string("199-HostName-") + (*c.domain ? "domain" : "nodomain"));
      dlg.EndDialog(platform::IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(shown, c.shown);
    // Without a domain the label must be hidden, not merely empty.
    EXPECT_EQ(labelShown, *c.domain != '\0');
    EXPECT_EQ(clipped, 0);
  }
}

// Three loops are nested here: the host-name dialog's, the busy dialog's inside it, and RunUntil
// inside that. The inner step is queued before SetName because SetName does not return until that
// step presses Cancel.
TEST_F(HostNameDialogTest, BusyDialogAnimatesAndACancelLeavesTheHostNameDialogOpen) {
  // Keeps the request pending, so the busy dialog stays up long enough for a full animation cycle.
  Plan(R"({"no_answer": true})");
  CHostNameDlg dlg(&m_main, *m_updater);
  std::vector<int> shown;
  int otherResult = 0;
  std::string otherText;
  Later(0, [&] {
    Later(0, [&] {
      // Inside the busy dialog's loop while the service is silent.
      CBusyDlg* busy = OpenDialog<CBusyDlg>();
      ASSERT_NE(busy, nullptr);
      EXPECT_EQ(busy->GetWindowText(), "Setting Host Name...");
      // Stored before the polling starts, so that shown.back() has an element to compare with.
      shown.push_back(busy->ShownImage());
      ASSERT_TRUE(RunUntil(
          [&] {
            // Only a change is recorded, so an image seen in several polls counts once. Up from 0
            // to 6 gives 7 entries and back down to 0 another 6, hence the 13 below.
            if (busy->ShownImage() != shown.back()) shown.push_back(busy->ShownImage());
            return shown.size() >= 13;
          },
          kWaitMs));
      EXPECT_FALSE(busy->GetDlgItemAs<QLabel>(CBusyDlg::kAnimation)->pixmap().isNull());
      KeepShot(busy->Widget(), "209-Busy");
      // A second update while this one runs is refused at once, without a dialog.
      CBusyDlg other(&m_main, kBusyModeDynDns, "", *m_updater);
      // Both busy dialogs share one updater, which is how the second finds that an update is
      // already running.
      otherResult = other.RunHostNameUpdate("second");
      otherText = other.GetResultText();
      Click(*busy, platform::IDCANCEL);
    });
    SetName(dlg, "mycam");
    // Cancelled: nothing is shown and the dialog stays; once the worker has let go, a new name
    // goes through.
    EXPECT_TRUE(boxes.empty());
    // Cancel closes the busy dialog while its worker may still be finishing. A new update started
    // before that could be refused as busy, like the one above.
    ASSERT_TRUE(m_updater->WaitIdle(kWaitMs));
    Plan(kAssigned);
    SetName(dlg, "tmcam");
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDOK);
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(otherResult, kBusyOtherUpdate);
  EXPECT_EQ(otherText, "DNS server busy.  Please try again.");
  EXPECT_EQ(boxes, std::vector<std::string>{"Tamrel Update IP: tmcam.example.net = 203.0.113.5"});
  EXPECT_EQ(Stored("Host Name"), "tmcam");
}

TEST_F(HostNameDialogTest, UpdateIpAddressReportsEachOutcome) {
  struct Case {
    const char* stored;
    const char* plan;
    const char* box;
    const char* address;  // "Current IP" afterwards
  };
  const Case cases[] = {
      {"", kAssigned, kNoHostNameText, "<none>"},
      {"mycam", kAssigned, "mycam.example.net = 203.0.113.5", "203.0.113.5"},
      {"mycam", R"({"status": 200, "body": "406 x\n"})", "Failed to update IP, try again", "203.0.113.5"},
      {"mycam", R"({"status": 200, "body": "200 . .\n"})",
       "Incorrect response from server, check proxy-server setting and try again", "203.0.113.5"},
      {"mycam", R"({"status": 200, "body": "200 . . 198.51.100.7\n", "delay_headers_ms": 600})",
       "mycam.example.net = 198.51.100.7", "198.51.100.7"},
  };
  // Requests() keeps growing over the cases, so this is a running total. The first case has no
  // host name and must send nothing, which leaves four at the end.
  std::size_t sent = 0;
  for (const Case& c : cases) {
    boxes.clear();
    Plan(c.plan);
    UpdateIpAddress(&m_main, c.stored, *m_updater);
    EXPECT_EQ(boxes, std::vector<std::string>{std::string("Tamrel Update IP: ") + c.box}) << c.plan;
    if (*c.stored) ++sent;
    EXPECT_EQ(Requests().size(), sent) << c.plan;
    EXPECT_EQ(Stored("Current IP"), c.address) << c.plan;
  }
}

TEST_F(HostNameDialogTest, WrongModeAndBackgroundStart) {
  CBusyDlg wrong(&m_main, 2, "", *m_updater);
  EXPECT_EQ(wrong.RunHostNameUpdate("mycam"), kBusyWrongMode);
  EXPECT_EQ(wrong.StartBackgroundUpdate(), kBusyWrongMode);
  EXPECT_EQ(wrong.GetResultText(), "Internal operation error.");
  // StartBackgroundUpdate takes no name, so the host name is stored for it beforehand.
  ASSERT_TRUE(WriteProductStringCreate(kDnsKey, "Host Name", "mycam"));
  {
    // The dialog object is destroyed at the end of this block, possibly before the worker has
    // finished; the updater outlives it and is what the test waits on.
    CBusyDlg background(&m_main, kBusyModeDynDns, "", *m_updater);
    EXPECT_EQ(background.StartBackgroundUpdate(), 0);
    EXPECT_EQ(background.Widget(), nullptr);  // never shown
  }
  ASSERT_TRUE(m_updater->WaitIdle(kWaitMs));
  EXPECT_EQ(m_updater->LastWorkerResult(), 0);
  // The single request belongs to the background start, so the two wrong-mode calls sent nothing.
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_NE(Requests()[0].find("&ip=CHECK"), std::string::npos);
}

TEST(BusyAnimationTest, SevenFramesForwardAndBack) {
  platform::uitest::Qt();
  std::vector<int> images;
  for (int frame = 0; frame < CBusyDlg::kFrameCount; ++frame) images.push_back(BusyAnimationImage(frame));
  // Twelve steps for seven images: the cycle ends on 1, not 0, so that image 0 is not shown twice
  // in a row when it starts again.
  EXPECT_EQ(images, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1}));
  const QPixmap strip = BusyAnimationStrip();
  // Seven frames of 143 pixels side by side make 1001.
  EXPECT_EQ(strip.size(), QSize(1001, 51));
  // The mask colour is see-through; each frame differs from the one before.
  const QImage image = strip.toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  // Frame i starts at x = i * 143, so frame 3 covers 429 to 571. The loop begins at 1 because
  // frame 0 has none before it.
  for (int i = 1; i < 7; ++i) {
    EXPECT_NE(image.copy(i * 143, 0, 143, 51), image.copy((i - 1) * 143, 0, 143, 51)) << i;
  }
}

}  // namespace
