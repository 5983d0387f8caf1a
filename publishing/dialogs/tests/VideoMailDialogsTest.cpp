// The Send Video E-mail and Create Video E-mail Signature dialogs over a real installation's
// templates: a mail of a clip through the fake gateway to a local SMTP server (aiosmtpd), a
// refused hand-over that keeps the dialog, the signature written, kept on "No" and failing into
// a missing folder, and the mail program's signature folder found on the desktop.
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "ClipWriter.h"
#include "DynDnsPeer.h"
#include "SolidJpeg.h"
#include "MainWindowStub.h"
#include "PageTestSupport.h"
#include "ShotSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "common/FrameSource.h"
#include "common/ProductRegistry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/NoPicture.h"
#include "platform/ui/Resources.h"
#include "publishing/DynDnsClient.h"
#include "publishing/DynDnsUpdate.h"
#include "publishing/ProductValues.h"
#include "publishing/dialogs/HostNameDlg.h"
#include "publishing/dialogs/MailClients.h"
#include "publishing/dialogs/SignatureDlg.h"
#include "publishing/dialogs/VideoMailDlg.h"
#include "sourcetree/MediaSourceNode.h"
#include "sourcetree/SwitchNode.h"
#include "tests/fakes/PythonPeer.h"

namespace {

namespace fs = std::filesystem;
using namespace cliptest;
using platform::uitest::Later;
using tamrel::testing::MakeTempDir;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// Registry key under which SetUp stores the clip folders.
constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5";

std::string Jpeg(int width, int height) { return SolidJpeg(width, height, QColor(40, 120, 200)); }

// A screen source whose capture program is not running, and the installation.
class Host : public IThumbHost {
 public:
  // Device 12 and the first input are what the still picture's address carries later on, as
  // "-dev+12+-vid+0".
  Host() {
    m_media->m_captureDevice = 12;
    m_media->AddChild(std::make_unique<CSwitchNode>("Desktop", 5, kNodeScreenCapture, 1, nullptr));
  }
  // The pointer refers to a child that m_media owns, so it is good only as long as this host
  // lives.
  std::vector<const CSourceNode*> CaptureSources() const override { return {m_media->ChildAt(0)}; }
  // No frame source for the screen: this is what brings up "Error capturing video." when a dialog
  // fills its list, the first box in the expected lists below.
  CFrameSource* FrameSource(int) override { return nullptr; }
  CaptureFrameReply CaptureFrameSize(int, int) override { return {}; }
  QIcon TreeImage(int) const override {
    QPixmap picture(16, 16);
    picture.fill(Qt::darkCyan);
    return QIcon(picture);
  }
  std::string InstallFolder() const override { return install; }
  // The fixture fills this in during SetUp, before a dialog asks for the folder.
  std::string install;

 private:
  std::unique_ptr<CMediaSourceNode> m_media = std::make_unique<CMediaSourceNode>("Screen", 2, kNodeMediaSource, 1);
};

void Click(platform::Dialog& dlg, int id) { dlg.GetDlgItemAs<QAbstractButton>(id)->click(); }

// Picks a combo entry as the user does.
void Pick(platform::Dialog& dlg, int id, int index) {
  auto* combo = dlg.GetDlgItemAs<QComboBox>(id);
  combo->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so a handler
  // connected to that signal needs it sent by hand.
  emit combo->activated(index);
}

// The tests queue their steps with Later before DoModal and run them in the dialog's own loop.
// Values are copied out there because the controls belong to the open dialog.
class VideoMailDialogTest : public pagetest::PageTest {
 protected:
  void SetUp() override {
    // The base setup comes first; the steps below build on the installation folder in m_install.
    PageTest::SetUp();
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.caption + ": " + r.text);
      // Planned answers are used up in order. With none left the box gets the answer Escape would
      // give, so a plain notice needs no entry in the queue.
      if (answers.empty()) return platform::EscapeResult(r.flags);
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    });
    fs::create_directories(m_install / "temp");
    fs::create_directories(m_install / "webcast/clips");
    m_host.install = m_install.string();
    Info info;
    info.title = "Porch at night";
    // One clip with a title and a single 64 x 48 picture. It becomes the second entry of the
    // source box, after the screen.
    WriteFile(m_install / "webcast/clips/porch.tmc",
              BuildClip({{1, 0, InfoChunk(info)}, {2, 0, VideoStream({FrameBlock(64, 48, Jpeg(64, 48)), EndBlock()})}}));
    const std::string web = (m_install / "webcast").string();
    // The webcast folder holds clips/porch.tmc, which the mail is expected to address as
    // /clips/porch.tmc and not by its full path on disk.
    ASSERT_TRUE(WriteProductStringCreate(kProduct, "Clip Dir", (web + ";*" + web + "/cgi").c_str()));
  }
  // The hook captures this fixture and must not outlive it.
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  // The public address that mails and signatures point to; the host name and domain give
  // mycam.example.net:8080.
  VideoMailPage Page() const { return MakeVideoMailPage("mycam", "example.net", "example.org", 8080); }

  Host m_host;
  MainWindowStub m_main;
  std::vector<std::string> boxes;
  // Answers for the coming message boxes, front first. Tests assign the whole queue just before
  // the press that raises the question.
  std::deque<int> answers;
};

// Send is pressed twice on one dialog, first with a gateway port that is closed and then with the
// live one, so the second mail is made from fields that survived the failure.
TEST_F(VideoMailDialogTest, AClipIsMailedThroughTheGatewayAndARefusalKeepsTheDialog) {
  const fs::path mail = MakeTempDir("mail");
  const fs::path out = MakeTempDir("gwout");
  tamrel::testing::PythonPeer smtp;
  tamrel::testing::PythonPeer gateway;
  ASSERT_TRUE(smtp.Start("smtp_sink.py", {"--dir", mail.string()})) << smtp.Error();
  // The gateway is told the SMTP sink's port, so the sink has to be running before it.
  ASSERT_TRUE(gateway.Start("vmail_gateway/vmail_gateway_fake.py",
                            {"--out", out.string(), "--reply", "200 sent", "--smtp-port", std::to_string(smtp.Port())}))
      << gateway.Error();
  tamrel::testing::PythonPeer closed;  // a port nobody answers on
  ASSERT_TRUE(closed.Start("vmail_gateway/vmail_gateway_fake.py", {"--out", out.string(), "--reply", "200 sent"}));
  // The port number is read before the peer is stopped. Having just been in use by our own peer,
  // it is one where nothing should be listening afterwards.
  const int closedPort = closed.Port();
  closed.Stop();

  CVideoMailDlg dlg(&m_main, m_host, Page());
  dlg.SetGateway({"127.0.0.1", closedPort, 0x1234, 0xA5A5A5A5});
  // A fixed clock, so the dialog sees the same time in each run.
  dlg.SetClock([] { return 0x11111111u; });
  std::vector<std::string> sources;
  bool sendAtStart = true;
  std::string initialMessage;
  std::string initialFrom;
  Later(0, [&] {
    auto* combo = dlg.GetDlgItemAs<QComboBox>(CVideoMailDlg::kSource);
    for (int i = 0; i < combo->count(); ++i) sources.push_back(combo->itemText(i).toStdString());
    sendAtStart = dlg.GetDlgItem(platform::IDOK)->isEnabled();
    initialMessage = dlg.GetDlgItemText(CVideoMailDlg::kMessage);
    initialFrom = dlg.GetDlgItemText(CVideoMailDlg::kFrom);
    // One recipient with a display name and one without, separated by a semicolon. The envelope
    // check at the end expects both as bare addresses.
    dlg.SetDlgItemText(CVideoMailDlg::kTo, "Ann <ann@example.net>; bob@example.org");
    dlg.SetDlgItemText(CVideoMailDlg::kFrom, "me@example.net");
    dlg.SetDlgItemText(CVideoMailDlg::kSubject, "Look");
    // Contains characters that HTML reserves and a line break, to be found escaped in the mail
    // that arrives.
    dlg.SetDlgItemText(CVideoMailDlg::kMessage, "a<b & c\nsecond");
    // Entry 0 is the screen, entry 1 the clip.
    Pick(dlg, CVideoMailDlg::kSource, 1);
    dlg.CheckRadioButton(CVideoMailDlg::kAutomaticPlay, CVideoMailDlg::kClickToPlay, CVideoMailDlg::kAutomaticPlay);
    KeepShot(dlg.Widget(), "276-VideoMail");
    Click(dlg, platform::IDOK);  // nobody answers: the dialog stays
    // The gateway is replaced while the dialog is open, and the next press uses the new one
    // without the fields being filled in again.
    dlg.SetGateway({"127.0.0.1", gateway.Port(), 0x1234, 0xA5A5A5A5});
    Click(dlg, platform::IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDOK);
  EXPECT_EQ(sources, (std::vector<std::string>{"Desktop", "Porch at night"}));
  // Send is disabled at first, before a recipient has been typed.
  EXPECT_FALSE(sendAtStart);
  EXPECT_EQ(initialMessage, CVideoMailDlg::kInitialMessage);
  EXPECT_EQ(initialFrom, CVideoMailDlg::kDefaultFrom);
  // The order tells the story: the screen's missing frame source while the list is filled, the
  // closed port, then the mail that went out.
  EXPECT_EQ(boxes, (std::vector<std::string>{"Tamrel: Error capturing video.",
                                             std::string("Video E-mail Error: ") + kGatewayFailedText,
                                             "Send Video E-mail: Tamrel Video E-mail sent."}));
  // The sender typed into the dialog is kept in the product's settings.
  EXPECT_EQ(ReadProductText("\\VideoEmail", "From Field", ""), "me@example.net");

  // The mail reaches the sink through another process, so the dialog closing with IDOK does not
  // mean that the file is there yet.
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return fs::exists(mail / "1.eml"); }, 60000));
  const std::string arrived = ReadFile(mail / "1.eml");
  EXPECT_NE(arrived.find("Subject: Look\r\n"), std::string::npos) << arrived;
  EXPECT_NE(arrived.find("Content-Type: text/html"), std::string::npos) << arrived;
  // "<" and "&" arrive as &lt; and &amp;, and the line break as <br> followed by CR LF.
  EXPECT_NE(arrived.find("a&lt;b &amp; c<br>\r\nsecond"), std::string::npos) << arrived;
  EXPECT_NE(arrived.find("nph-reel.exe?-file+/clips/porch.tmc+-loop+0"), std::string::npos) << arrived;
  EXPECT_NE(arrived.find("mycam.example.net:8080"), std::string::npos);
  // The envelope's sender is the gateway's own address, not the From typed in the dialog; the two
  // recipients follow, one to a line.
  EXPECT_EQ(ReadFile(mail / "1.env"), "gateway@localhost\nann@example.net\nbob@example.org\n");
}

TEST_F(VideoMailDialogTest, AnUntouchedMessageSendsNoText) {
  CVideoMailDlg dlg(&m_main, m_host, Page());
  std::string html;
  Later(0, [&] {
    // Built inside the loop, while the controls it reads from exist.
    html = dlg.BuildMailHtml();
    dlg.EndDialog(platform::IDCANCEL);
  });
  dlg.DoModal();
  ASSERT_FALSE(html.empty());
  // The text the message box starts with is a prompt. Left as it is, it must not reach the
  // recipient.
  EXPECT_EQ(html.find(CVideoMailDlg::kInitialMessage), std::string::npos);
  EXPECT_NE(html.find("nph-still.exe?-dev+12+-vid+0"), std::string::npos);  // the first entry: the screen
}

TEST_F(VideoMailDialogTest, SignatureIsWrittenKeptOnNoAndStaysOpenOnAFailure) {
  const fs::path signature = MakeTempDir("sig") / "tamrel.html";
  // The file has to exist already, or the overwrite question would not come up.
  WriteFile(signature, "old");
  // The last argument stands for the lookup of the mail program. An empty answer means none is
  // known, so the file under the installation's Email folder is proposed.
  CSignatureDlg dlg(&m_main, m_host, Page(), [] { return std::string(); });
  std::string proposed;
  Later(0, [&] {
    proposed = dlg.GetDlgItemText(CSignatureDlg::kFile);
    dlg.SetDlgItemText(CSignatureDlg::kFile, "");
    // Without a file name there is nothing to write to, so OK is disabled.
    EXPECT_FALSE(dlg.GetDlgItem(platform::IDOK)->isEnabled());
    dlg.SetDlgItemText(CSignatureDlg::kFile, signature.string());
    dlg.SetDlgItemText(CSignatureDlg::kText, "Tom & Jerry <home>\n\"cam\"");
    Pick(dlg, CSignatureDlg::kSource, 1);
    dlg.CheckRadioButton(CSignatureDlg::kAutomaticPlay, CSignatureDlg::kClickToPlay, CSignatureDlg::kAutomaticPlay);
    KeepShot(dlg.Widget(), "272-Signature");
    // "No" must leave both the old file and the open dialog; the second press, answered "Yes",
    // then goes through with the same fields.
    answers = {platform::IDNO};
    Click(dlg, platform::IDOK);
    EXPECT_EQ(ReadFile(signature), "old");
    answers = {platform::IDYES};
    Click(dlg, platform::IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDOK);
  EXPECT_EQ(proposed, (m_install / "Email/tamrel.html").string());
  const std::string overwrite = "Create Video E-mail Signature: " + signature.string() +
                                " already exists.\nAre you sure that you want to overwrite it?";
  // The overwrite question appears twice, once for each press of OK.
  EXPECT_EQ(boxes, (std::vector<std::string>{"Tamrel: Error capturing video.", overwrite, overwrite,
                                             "Create Video E-mail Signature: Video e-mail signature successfully created."}));
  // What the dialog wrote is the signature of the chosen clip, text and play mode.
  const fs::path expected = signature.parent_path() / "expected.html";
  // Describes by hand the source the dialog should have made of entry 1, with the size of the
  // clip's 64 x 48 picture.
  VideoMailSource clip{.kind = 4, .device = 0, .input = 0, .width = 64, .height = 48,
                       .path = (m_install / "webcast/clips/porch.tmc").string()};
  // The same page is written directly, without the dialog, and the two files are compared byte for
  // byte. The `true` matches the Automatic Play choice made above.
  ASSERT_TRUE(WriteVideoMailPage(m_install.string(), expected.string(), VideoMailBlock::Signature, clip, {},
                                 EscapeMailText("Tom & Jerry <home>\n\"cam\""), true, Page()));
  EXPECT_EQ(ReadFile(signature), ReadFile(expected));
  // Both files come from the same page writer, so a mistake in escaping could be in both. This
  // checks the escaped text against a literal.
  EXPECT_NE(ReadFile(signature).find("Tom &amp; Jerry &lt;home&gt;<br>"), std::string::npos);

  // Into a folder of the user's that does not exist: the user is told, and the dialog stays
  // open with the typed text. The proposed folder, which a fresh install does not have, is made.
  boxes.clear();
  // Removes the proposed folder, so that the last press has to create it.
  fs::remove_all(m_install / "Email");
  CSignatureDlg nowhere(&m_main, m_host, Page(), [] { return std::string(); });
  bool stayed = false;
  std::string kept;
  Later(0, [&] {
    const std::string proposedFile = nowhere.GetDlgItemText(CSignatureDlg::kFile);
    nowhere.SetDlgItemText(CSignatureDlg::kText, "kept text");
    // Only the last folder is missing; its parent exists. A folder the user typed is not created
    // for them, unlike the proposed one.
    nowhere.SetDlgItemText(CSignatureDlg::kFile, (signature.parent_path() / "missing/tamrel.html").string());
    Click(nowhere, platform::IDOK);
    // The widget may be gone if the press closed the dialog, so the pointer is tested first.
    stayed = nowhere.Widget() && nowhere.Widget()->isVisible();
    kept = nowhere.GetDlgItemText(CSignatureDlg::kText);
    EXPECT_EQ(boxes.back(), "Create Video E-mail Signature: Unable to create video e-mail signature.");
    EXPECT_FALSE(fs::exists(signature.parent_path() / "missing"));
    // Only the file name changes here. The text stays as typed, and its arrival in the file shows
    // that the failed attempt did not lose it.
    nowhere.SetDlgItemText(CSignatureDlg::kFile, proposedFile);
    Click(nowhere, platform::IDOK);
  });
  EXPECT_EQ(nowhere.DoModal(), platform::IDOK);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(kept, "kept text");
  EXPECT_EQ(boxes.back(), "Create Video E-mail Signature: Video e-mail signature successfully created.");
  EXPECT_NE(ReadFile(m_install / "Email/tamrel.html").find("kept text"), std::string::npos);
}

// Send with no gateway stored says so; with no host name it asks to set one: "No" sends
// nothing and keeps the dialog, "Yes" opens the host-name box, and the name set there is the
// one the mail's addresses carry. The signature asks the same before it writes.
TEST_F(VideoMailDialogTest, WithoutAGatewayOrAHostNameNothingHostlessGoesOut) {
  // The fake gateway writes what it receives into this folder, so a missing "to" file means that
  // no mail has reached it.
  const fs::path out = MakeTempDir("gwout");
  tamrel::testing::PythonPeer gateway;
  ASSERT_TRUE(gateway.Start("vmail_gateway/vmail_gateway_fake.py", {"--out", out.string(), "--reply", "200 sent"}))
      << gateway.Error();
  dyndnstest::DynDnsPeer service;
  ASSERT_NO_FATAL_FAILURE(service.Start());
  ASSERT_TRUE(WriteProductStringCreate(dyndnstest::kDnsKey, "Domain", "example.net"));
  CDynDnsClient client(1, 0);
  CDynDnsUpdater updater(client);
  const VideoMailPage hostless = MakeVideoMailPage("", "example.net", "example.org", 8080);
  // The rest of the test depends on this page having no host; otherwise the question would not be
  // asked.
  ASSERT_TRUE(hostless.codeHost.empty());

  CVideoMailDlg dlg(&m_main, m_host, hostless);
  // The host-name box opened from this dialog runs its update through this updater, and so against
  // the fake service.
  dlg.SetHostNameUpdater(updater);
  dlg.SetGateway({});
  bool stayed = false;
  bool sentWhileAsking = true;
  // Waits for the host-name box by queueing itself again every 20 ms until the box is visible. It
  // is a std::function so that the lambda can name itself, and it is declared outside the steps so
  // that it still exists when they run.
  std::function<void()> setName = [&] {
    CHostNameDlg* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<CHostNameDlg*>(platform::Wnd::FromWidget(widget)); d && widget->isVisible()) box = d;
    }
    if (!box) {
      Later(20, setName);
      return;
    }
    // Taken before the name is set, while the question is still open: no mail may have left by
    // then.
    sentWhileAsking = fs::exists(out / "to");
    box->SetDlgItemText(CHostNameDlg::kName, "MyCam");
    Click(*box, CHostNameDlg::kSetHostName);
  };
  Later(0, [&] {
    dlg.SetDlgItemText(CVideoMailDlg::kTo, "ann@example.net");
    Click(dlg, platform::IDOK);  // no gateway
    // From here on the gateway is usable, so the next refusal can only be about the host name.
    dlg.SetGateway({"127.0.0.1", gateway.Port(), 0, 0});
    answers = {platform::IDNO};
    Click(dlg, platform::IDOK);  // no host name, and not now
    stayed = dlg.Widget()->isVisible() && !fs::exists(out / "to");
    answers = {platform::IDYES};
    // Queued before the press, because the press does not return until the host-name box has
    // closed.
    Later(0, setName);
    Click(dlg, platform::IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), platform::IDOK);
  EXPECT_TRUE(stayed);
  EXPECT_FALSE(sentWhileAsking);
  const std::string ask = std::string("Send Video E-mail: ") + CVideoMailDlg::kNoHostNameText;
  // With both the gateway and the host name missing, only the gateway is reported: it is checked
  // first. The host-name question then comes once for "No" and once for "Yes".
  EXPECT_EQ(boxes, (std::vector<std::string>{"Tamrel: Error capturing video.",
                                             std::string("Video E-mail Error: ") + kGatewayNotSetText, ask, ask,
                                             "Tamrel Update IP: mycam.example.net = 203.0.113.5",
                                             "Send Video E-mail: Tamrel Video E-mail sent."}));
  EXPECT_EQ(dyndnstest::Stored("Host Name"), "mycam");
  // An absent file gives an empty text, so the next check fails with a message instead of the read
  // going wrong.
  const std::string text = fs::exists(out / "text") ? ReadFile(out / "text") : std::string();
  // The dialog was built with a hostless page, so the name in this address comes from the box
  // opened on the way.
  EXPECT_NE(text.find("http://mycam.example.net:8080/cgi/nph-still.exe?-dev+12+-vid+0"), std::string::npos)
      << text;

  // The signature: "No" writes nothing and keeps the dialog.
  boxes.clear();
  const fs::path signature = MakeTempDir("sig") / "tamrel.html";
  // "mycam" is stored by now, yet this dialog still asks: the question depends on the page it was
  // given, which has no host.
  CSignatureDlg sig(&m_main, m_host, hostless, [] { return std::string(); });
  sig.SetHostNameUpdater(updater);
  bool sigStayed = false;
  Later(0, [&] {
    sig.SetDlgItemText(CSignatureDlg::kFile, signature.string());
    answers = {platform::IDNO};
    Click(sig, platform::IDOK);
    sigStayed = sig.Widget()->isVisible();
    // The dialog is still open after "No", so it has to be ended by hand.
    sig.EndDialog(platform::IDCANCEL);
  });
  sig.DoModal();
  EXPECT_TRUE(sigStayed);
  EXPECT_FALSE(fs::exists(signature));
  EXPECT_EQ(boxes, (std::vector<std::string>{"Tamrel: Error capturing video.",
                                             std::string("Create Video E-mail Signature: ") + CSignatureDlg::kNoHostNameText}));
}

// A camera whose capture program gives no frames, under a name of the user's choosing.
class SilentCameraHost : public IThumbHost {
 public:
  explicit SilentCameraHost(const std::string& name) {
    m_media->m_captureDevice = 21;
    m_media->AddChild(std::make_unique<CSwitchNode>(name.c_str(), 4, kNodeVideoInput, 1, nullptr));
    // The source is started but nothing delivers to it, so it exists and gives no pictures.
    m_source.Start(1);
  }
  ~SilentCameraHost() override { m_source.Stop(); }
  std::vector<const CSourceNode*> CaptureSources() const override { return {m_media->ChildAt(0)}; }
  // Unlike the host above, this one does have a frame source. A still that fails to come is then
  // not an error, and no message box appears.
  CFrameSource* FrameSource(int device) override { return device == 21 ? &m_source : nullptr; }
  CaptureFrameReply CaptureFrameSize(int, int) override { return {}; }
  QIcon TreeImage(int) const override { return {}; }
  std::string InstallFolder() const override { return install; }
  std::string install;

 private:
  CFrameSource m_source{21};
  std::unique_ptr<CMediaSourceNode> m_media = std::make_unique<CMediaSourceNode>("Cameras", 2, kNodeMediaSource, 1);
};

// Both dialogs with a short and a long source name: the column the user types in keeps its
// width, and so does the source box, and a camera that gives no picture says so in the preview.
TEST_F(VideoMailDialogTest, LongSourceNamesKeepTheTypingColumnAndNoPictureIsSaid) {
  const std::string longName =
      "Back garden camera over the shed door, looking towards the gate at the end of the lawn";
  struct Case {
    bool signature;
    const char* shot;
  };
  const Case cases[] = {{false, "276-VideoMail-long"}, {true, "272-Signature-long"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    // Index 0 holds the width measured with the short name, index 1 the one with the long name.
    int typing[2] = {0, 0};
    int box[2] = {0, 0};
    bool saysNoPicture = false;
    for (int round = 0; round < 2; ++round) {
      // Declared before the dialog so that it is destroyed after it; the dialog is given the host
      // by name and asks it for its sources.
      SilentCameraHost host(round == 0 ? "Porch" : longName);
      host.install = m_install.string();
      // Held by the base class, so one set of steps serves both dialogs.
      std::unique_ptr<CVideoSourceDlg> dlg;
      if (c.signature) {
        dlg = std::make_unique<CSignatureDlg>(&m_main, host, Page(), [] { return std::string(); });
      } else {
        dlg = std::make_unique<CVideoMailDlg>(&m_main, host, Page());
      }
      // The camera never gives a picture, so a short limit saves waiting out the normal one for
      // each of the four dialogs.
      dlg->Thumbs().SetGiveUpMs(200);
      // Once the box is filled (the stills are awaited in a loop of their own).
      std::function<void()> look = [&, round] {
        // An empty box means that filling has not finished, so the step looks again 20 ms later.
        // Measuring now would miss the effect of the long name.
        if (dlg->GetDlgItemAs<QComboBox>(CVideoSourceDlg::kSource)->count() == 0) {
          Later(20, look);
          return;
        }
        // The typing column is a multi-line edit in one dialog and a single-line one in the other;
        // the cast gives both branches a common type.
        QWidget* column = c.signature ? static_cast<QWidget*>(dlg->GetDlgItemAs<QPlainTextEdit>(CSignatureDlg::kText))
                                      : dlg->GetDlgItemAs<QLineEdit>(CVideoMailDlg::kTo);
        typing[round] = column->width();
        box[round] = dlg->GetDlgItem(CVideoSourceDlg::kSource)->width();
        if (round == 1) {
          auto* preview = dlg->GetDlgItemAs<QLabel>(CVideoSourceDlg::kPreview);
          const QImage shown = preview->pixmap().toImage();
          const QImage noPicture = platform::NoPictureImage(preview->size(), preview->font());
          // Images of different formats do not compare equal in Qt even with the same picture, so
          // the format is matched first. A null pixmap counts as nothing said.
          saysNoPicture = !shown.isNull() && shown.convertToFormat(noPicture.format()) == noPicture;
          KeepShot(dlg->Widget(), c.shot);
        }
        dlg->EndDialog(platform::IDCANCEL);
      };
      Later(0, look);
      dlg->DoModal();
    }
    // A lower bound, so that the equality below cannot pass on two columns that are both squeezed,
    // or on two zeros that were never measured.
    EXPECT_GT(typing[0], 250);
    EXPECT_EQ(typing[1], typing[0]);
    EXPECT_EQ(box[1], box[0]);
    EXPECT_TRUE(saysNoPicture);
  }
  EXPECT_TRUE(boxes.empty());  // the silent camera is no error
}

// Points the desktop's search folders at temporary ones, so the mail programs found are those the
// test puts there and not those of the machine it runs on.
class MailClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    // The old values have to be saved before the variables are changed. PATH is saved as well,
    // because one test replaces it.
    Keep("HOME");
    Keep("XDG_DATA_HOME");
    Keep("XDG_DATA_DIRS");
    Keep("PATH");
    ::setenv("HOME", m_home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", m_system.c_str(), 1);
    fs::create_directories(m_system / "applications");
    // In the system-wide folder, so Claws Mail counts as installed in each test.
    WriteFile(m_system / "applications/claws-mail.desktop", "[Desktop Entry]\nName=Claws Mail\n");
  }
  void TearDown() override {
    for (const auto& [name, value] : m_kept) {
      // A variable that did not exist before is removed again, not left behind as an empty one.
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void Keep(const char* name) {
    const char* value = std::getenv(name);
    // An empty optional records "not set", which differs from being set to an empty text. The
    // value is copied because getenv's pointer may not survive a later setenv.
    m_kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  fs::path m_home = MakeTempDir("home");
  fs::path m_system = MakeTempDir("share");
  std::vector<std::pair<std::string, std::optional<std::string>>> m_kept;
};

TEST_F(MailClientTest, TheMailtoHandlersFolderIsProposedWhenItIsKnown) {
  struct Case {
    const char* handler;
    std::string proposed;
  };
  // The handler's name is matched without regard to case. A handler that is not among the entries
  // found, or none at all, leads to the file in the installation's Email folder.
  const Case cases[] = {
      {"claws-mail.desktop", (m_home / "tamrel.txt").string()},
      {"Claws-Mail.Desktop", (m_home / "tamrel.txt").string()},
      {"thunderbird.desktop", "/opt/tamrel/Email/tamrel.html"},
      {"", "/opt/tamrel/Email/tamrel.html"},
  };
  for (const Case& c : cases) {
    const MailClients clients = FindMailClients("/opt/tamrel", c.handler);
    ASSERT_EQ(clients.entries.size(), 2u);  // Evolution is not installed
    EXPECT_EQ(clients.entries[0].name, "Claws Mail");
    EXPECT_EQ(clients.entries[0].kind, "\x02");
    EXPECT_EQ(clients.entries[1].name, "Other");
    EXPECT_EQ(clients.ProposedFile(), c.proposed) << c.handler;
  }
  // A user's own desktop entry counts as installed.
  fs::create_directories(m_home / "data/applications");
  // The file is spelled with a capital E and asked for below in lower case, so the match ignores
  // case here too.
  WriteFile(m_home / "data/applications/org.gnome.Evolution.desktop", "[Desktop Entry]\n");
  const MailClients clients = FindMailClients("/opt/tamrel", "org.gnome.evolution.desktop");
  ASSERT_EQ(clients.entries.size(), 3u);
  // The signature folder is taken from XDG_DATA_HOME, which SetUp points at "data" in the
  // temporary home.
  EXPECT_EQ(clients.ProposedFile(), (m_home / "data/evolution/signatures/tamrel.html").string());
}

TEST_F(MailClientTest, TheHandlerIsAskedOfTheDesktop) {
  const fs::path bin = MakeTempDir("bin");
  WriteFile(bin / "xdg-mime",
            "#!/bin/sh\n[ \"$*\" = \"query default x-scheme-handler/mailto\" ] && echo claws-mail.desktop\n");
  // The script must be executable to be run from PATH.
  fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  // echo ends its output with a line break, which must not be part of the name returned.
  EXPECT_EQ(QueryMailtoHandler(), "claws-mail.desktop");
  WriteFile(bin / "xdg-mime", "#!/bin/sh\nexit 4\n");
  // A failing xdg-mime and, below, a PATH without one both come back as "", the same as no
  // handler.
  EXPECT_EQ(QueryMailtoHandler(), "");
  ::setenv("PATH", MakeTempDir("empty").c_str(), 1);
  EXPECT_EQ(QueryMailtoHandler(), "");
}

}  // namespace
