// The publishing dialogs as a user meets them in the real tamrel: the Web Pages dialog with the
// pages the suite wrote, the clip list with its recording dialog and the recorder, the video
// e-mail signature into the install folder's own "Email" folder. The dialogs are driven with
// xdotool on the suite's X server, as a user drives them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Journey.h"
#include "common/SuiteMessages.h"
#include "publishing/VideoMail.h"
#include "platform/bus/Bus.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;

class PublishingJourneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(suite.Install()) << suite.Error();
    suite.AddScreenSource();
  }

  // xdotool on the suite's display (the X server sets DISPLAY for this process); its output.
  static std::string XdoTool(const std::vector<std::string>& args) {
    std::string command = "/usr/bin/xdotool";
    for (const std::string& arg : args) {
      command += " '";
      for (const char c : arg) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
      command += "'";
    }
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
      char buffer[256];
      for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
      ::pclose(pipe);
    }
    return out;
  }
  // The X window of the shown top-level window with exactly this title; empty when none shows
  // within the time.
  static std::string FindWindow(const std::string& title, int timeoutMs = Journey::kWaitMs) {
    std::string id;
    WaitUntil([&] { return !(id = XdoTool({"search", "--onlyvisible", "--name", "^" + title + "$"})).empty(); }, timeoutMs);
    if (const auto end = id.find('\n'); end != std::string::npos) id.resize(end);
    return id;
  }
  // The main window once it shows (the splash screen, 550 x 250, goes by the same title).
  static std::string MainWindow() {
    std::string id;
    const bool shown = WaitUntil([&] {
      id = FindWindow("Tamrel", 1000);
      return !id.empty() && XdoTool({"getwindowgeometry", id}).find("Geometry: 550x250") == std::string::npos;
    }, Journey::kWaitMs);
    return shown ? id : std::string();
  }
  // Clicks the left button at a point of the window (window coordinates), as the mouse does.
  static void ClickAt(const std::string& window, int x, int y) {
    XdoTool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    ::usleep(300000);
  }
  // Keys to the window, focused first, as a user types them.
  static void Keys(const std::string& window, const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"windowfocus", "--sync", window, "key", "--delay", "60"};
    args.insert(args.end(), keys.begin(), keys.end());
    XdoTool(args);
    ::usleep(300000);
  }
  static void Type(const std::string& window, const std::string& text) {
    XdoTool({"windowfocus", "--sync", window, "type", "--delay", "40", text});
    ::usleep(300000);
  }
  // Selects the screen source "Desktop" in the main window's tree with the mouse, then runs a
  // main window command (as its menu does).
  void RunOnDesktop(platform::UINT command) {
    ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
    ASSERT_TRUE(suite.SelectConsoleRow(94, 41)) << "Desktop is not selected\n" << suite.Log();
    platform::PostMessage(suite.Console(), platform::WM_COMMAND, command, 0);
  }
  void Shot(const std::string& name) {
    const fs::path file = suite.Screenshot(name);
    ASSERT_FALSE(file.empty());
    std::error_code error;
    fs::create_directories("/tmp/shots/web", error);
    fs::copy_file(file, fs::path("/tmp/shots/web") / file.filename(), fs::copy_options::overwrite_existing, error);
  }
  // -1 while tamrel runs, else how it ended (128 + the signal that ended it).
  int TamrelStatus() {
    if (m_tamrelStatus == -1) m_tamrelStatus = suite.Tamrel().Wait(0);
    return m_tamrelStatus;
  }
  int m_tamrelStatus = -1;

  // The clips in the web root's clip folder (whatever the case of its name), by file name.
  std::vector<std::string> Clips() const {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(suite.InstallFolder() / "webcast", error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file(error) && (it->path().extension() == ".tmc" || it->path().extension() == ".tmp")) {
        names.push_back(it->path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string ReadIfThere(const fs::path& file) { return fs::exists(file) ? ReadFile(file) : std::string(); }
  bool Shown(const std::string& title) { return !FindWindow(title, 500).empty(); }
  bool HasBox(const std::string& box) {
    const auto boxes = suite.Boxes();
    return std::find(boxes.begin(), boxes.end(), box) != boxes.end();
  }
  // What the browser opener was last started with; empty when it was not started.
  std::string Opened(const fs::path& record) {
    if (!WaitUntil([&] { return fs::exists(record); }, 5000)) return {};
    std::string text = ReadFile(record);
    fs::remove(record);
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text;
  }

  Journey suite;
};

// The Web Pages dialog of the Create Web Page command: the user picks entries with the mouse.
// The installation stores no "DynIndex Name", so the index that tamrel serves is "index.html".
TEST_F(PublishingJourneyTest, WebPagesTakeTheMouseAndKnowTheDynamicIndex) {
  const fs::path web = suite.InstallFolder() / "webcast";
  const fs::path opened = suite.InstallFolder().parent_path() / "opened";
  const std::string marker = "<meta name=\"TMWBD\" content=\"Tamrel web page\">\n";
  tamrel::testing::WriteFile(web / "porch.html", marker + "<title>Porch</title>\n");
  ASSERT_TRUE(suite.StartTamrel({}, {"TAMREL_OPENER=" + (tamrel::testing::SourceDir() / "tests/fakes/record_argv.sh").string(),
                                     "ARGV_RECORD=" + opened.string(), "TAMREL_MESSAGEBOX_ANSWER=6"}))
      << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(web / "index.html"); }, Journey::kWaitMs));
  RunOnDesktop(32810);
  const std::string pages = FindWindow("Web Pages");
  ASSERT_FALSE(pages.empty()) << suite.Log();
  // Rows from the top: the dynamic index, then the pages by title; the buttons beside them.
  const auto row = [](int i) { return 47 + 14 * i; };
  constexpr int kRowX = 60, kButtonX = 353, kViewY = 77, kDeleteY = 105;

  ClickAt(pages, kRowX, row(1));
  Shot("webpages-porch-clicked");
  ClickAt(pages, kButtonX, kViewY);
  EXPECT_TRUE(Opened(opened).ends_with("/porch.html"));
  // The dynamic page opens under the writers' name.
  ClickAt(pages, kRowX, row(0));
  ClickAt(pages, kButtonX, kViewY);
  EXPECT_TRUE(Opened(opened).ends_with("/index.html"));
  // The served index is no page of the list: a click below Porch selects nothing to delete.
  ClickAt(pages, kRowX, row(2));
  ClickAt(pages, kButtonX, kDeleteY);
  EXPECT_TRUE(fs::exists(web / "index.html"));
  // Porch is deleted after the (answered) question.
  ClickAt(pages, kRowX, row(1));
  ClickAt(pages, kButtonX, kDeleteY);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(web / "porch.html"); }, 5000)) << suite.Log();
  EXPECT_TRUE(HasBox("Delete Web Page: Are you sure you want to delete Porch?"));
  EXPECT_TRUE(fs::exists(web / "index.html"));
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// The clip list's Create New Clip: the recording dialog takes input while the list is open, and
// records after the list has closed; tamrel keeps running throughout.
TEST_F(PublishingJourneyTest, ClipRecordingWorksWithTheListOpenAndAfterItCloses) {
  std::error_code error;
  fs::copy_file(tamrel::testing::BinaryDir() / "fakes" / "tmrec", suite.Programs() / "tmrec", error);
  ASSERT_FALSE(error) << error.message();
  const fs::path recorderLog = suite.InstallFolder().parent_path() / "tmrec.log";
  ASSERT_TRUE(suite.StartTamrel({}, {"TAMREL_FAKE_TMREC_LOG=" + recorderLog.string(), "TAMREL_FAKE_TMREC_FORMAT=tmc"}))
      << suite.Error();
  ASSERT_FALSE(MainWindow().empty());

  // With the list open.
  platform::PostMessage(suite.Console(), platform::WM_COMMAND, 32829, 0);
  std::string list = FindWindow("Video Clip Recordings");
  ASSERT_FALSE(list.empty()) << suite.Log();
  Keys(list, {"alt+c"});
  std::string record = FindWindow("Clip Recording Settings");
  ASSERT_FALSE(record.empty()) << suite.Log();
  Keys(record, {"alt+f", "ctrl+a"});
  Type(record, "porch");
  Keys(record, {"alt+l", "ctrl+a"});
  Type(record, "2");
  Shot("clip-typed-with-list-open");
  Keys(record, {"alt+r"});
  EXPECT_TRUE(WaitUntil([&] { return ReadIfThere(recorderLog).find("porch.tmc.tmp") != std::string::npos; }, 10000))
      << "the recorder did not start\n" << suite.Log();
  EXPECT_TRUE(WaitUntil([&] { return Clips() == std::vector<std::string>{"porch.tmc"}; }, 20000)) << suite.Log();
  EXPECT_TRUE(WaitUntil([&] { return !Shown("Clip Recording Settings"); }, 10000));
  Keys(list, {"Escape"});
  EXPECT_TRUE(WaitUntil([&] { return !Shown("Video Clip Recordings"); }, 10000));

  // After the list has closed.
  platform::PostMessage(suite.Console(), platform::WM_COMMAND, 32829, 0);
  list = FindWindow("Video Clip Recordings");
  ASSERT_FALSE(list.empty());
  Keys(list, {"alt+c"});
  record = FindWindow("Clip Recording Settings");
  ASSERT_FALSE(record.empty());
  Keys(list, {"Escape"});
  ASSERT_TRUE(WaitUntil([&] { return !Shown("Video Clip Recordings"); }, 10000));
  Keys(record, {"alt+f", "ctrl+a"});
  Type(record, "yard");
  Keys(record, {"alt+l", "ctrl+a"});
  Type(record, "1");
  Keys(record, {"alt+r"});
  EXPECT_TRUE(WaitUntil([&] { return Clips() == std::vector<std::string>{"porch.tmc", "yard.tmc"}; }, 20000))
      << suite.Log();
  EXPECT_EQ(TamrelStatus(), -1) << "tamrel ended";
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// Without the recorder program Record says so, and nothing else changes.
TEST_F(PublishingJourneyTest, ClipRecordingWithoutTheRecorderSaysSo) {
  std::error_code error;
  fs::remove(suite.Programs() / "tmrec", error);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_FALSE(MainWindow().empty());
  platform::PostMessage(suite.Console(), platform::WM_COMMAND, 32829, 0);
  const std::string list = FindWindow("Video Clip Recordings");
  ASSERT_FALSE(list.empty()) << suite.Log();
  Keys(list, {"alt+c"});
  const std::string record = FindWindow("Clip Recording Settings");
  ASSERT_FALSE(record.empty());
  Keys(record, {"alt+r"});
  EXPECT_TRUE(WaitUntil([&] { return HasBox("Tamrel Error: Unable to start clip record"); }, 10000)) << suite.Log();
  Shot("clip-no-recorder");
  EXPECT_EQ(Clips(), std::vector<std::string>{});
  // The dialog is back where it was: Record again says the same (the clip's lock is free).
  Keys(record, {"alt+r"});
  EXPECT_TRUE(WaitUntil([&] {
    const auto boxes = suite.Boxes();
    return std::count(boxes.begin(), boxes.end(), "Tamrel Error: Unable to start clip record") == 2;
  }, 10000)) << suite.Log();
  EXPECT_TRUE(Shown("Clip Recording Settings"));
  EXPECT_TRUE(Shown("Video Clip Recordings"));
  EXPECT_EQ(TamrelStatus(), -1) << "tamrel ended";
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// The proposed signature file lies in the install folder's "Email" folder, which a fresh install
// does not have; a file that cannot be written keeps the dialog open with the text.
TEST_F(PublishingJourneyTest, SignatureGoesIntoTheInstallsEmailFolder) {
  ASSERT_FALSE(fs::exists(suite.InstallFolder() / "Email"));
  suite.Store().SetString("Dynamic DNS", "Host Name", "mycam");
  suite.Store().SetString("Dynamic DNS", "Domain", "example.net");
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  constexpr int kTextX = 195, kTextY = 209;
  RunOnDesktop(32855);
  std::string signature = FindWindow("Create Video E-mail Signature");
  ASSERT_FALSE(signature.empty()) << suite.Log();
  ClickAt(signature, kTextX, kTextY);
  Type(signature, "Greetings from the porch");
  Shot("signature-typed");
  Keys(signature, {"alt+s"});
  EXPECT_TRUE(WaitUntil([&] { return HasBox("Create Video E-mail Signature: Video e-mail signature successfully created."); },
                        10000))
      << suite.Log();
  const fs::path file = suite.InstallFolder() / "Email" / "tamrel.html";
  ASSERT_TRUE(fs::exists(file)) << suite.Log();
  EXPECT_NE(ReadFile(file).find("Greetings from the porch"), std::string::npos);
  // Its picture is the screen's, at the public host name.
  EXPECT_NE(ReadFile(file).find("src=\"http://mycam.example.net"), std::string::npos) << ReadFile(file);
  EXPECT_NE(ReadFile(file).find("/cgi/nph-still.exe?-dev+12+-vid+0\""), std::string::npos) << ReadFile(file);
  EXPECT_TRUE(WaitUntil([&] { return !Shown("Create Video E-mail Signature"); }, 10000));

  // A folder of the user's that is not there: the box, and the dialog stays with the text.
  RunOnDesktop(32855);
  signature = FindWindow("Create Video E-mail Signature");
  ASSERT_FALSE(signature.empty());
  Keys(signature, {"alt+f", "ctrl+a"});
  Type(signature, (suite.InstallFolder() / "nowhere" / "sig.html").string());
  ClickAt(signature, kTextX, kTextY);
  Type(signature, "Still here");
  Keys(signature, {"alt+s"});
  EXPECT_TRUE(WaitUntil([&] { return HasBox("Create Video E-mail Signature: Unable to create video e-mail signature."); },
                        10000))
      << suite.Log();
  ::usleep(500000);
  EXPECT_TRUE(Shown("Create Video E-mail Signature"));
  Shot("signature-failed-stays");
  EXPECT_FALSE(fs::exists(suite.InstallFolder() / "nowhere"));
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// With no host name stored, a video e-mail or signature would carry addresses that no mail
// reader can load: Send and Save say so and offer the host-name box, and on "No" (the boxes are
// answered with Escape) nothing goes to the gateway, nothing is written, and the dialog stays.
TEST_F(PublishingJourneyTest, WithoutAHostNameNoVideoMailOrSignatureGoesOut) {
  const fs::path out = tamrel::testing::MakeTempDir("gateway");
  tamrel::testing::PythonPeer gateway;
  ASSERT_TRUE(gateway.Start("vmail_gateway/vmail_gateway_fake.py", {"--out", out.string()})) << gateway.Error();
  suite.Store().SetString("VideoEmail", "Gateway Host", "127.0.0.1");
  suite.Store().SetDword("VideoEmail", "Gateway Port", static_cast<platform::DWORD>(gateway.Port()));
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();

  RunOnDesktop(32854);
  const std::string mail = FindWindow("Send Video E-mail");
  ASSERT_FALSE(mail.empty()) << suite.Log();
  Keys(mail, {"alt+t"});
  Type(mail, "ann@example.net");
  Keys(mail, {"alt+s"});
  EXPECT_TRUE(WaitUntil([&] { return HasBox("Send Video E-mail: This video e-mail has no host name, so its picture cannot "
                                            "load: the recipient would see a broken picture. Set the host name now?"); },
                        10000))
      << suite.Log();
  Shot("mail-without-host-name");
  EXPECT_TRUE(Shown("Send Video E-mail"));
  EXPECT_FALSE(HasBox("Send Video E-mail: Tamrel Video E-mail sent."));
  EXPECT_FALSE(fs::exists(out / "to"));
  Keys(mail, {"Escape"});
  EXPECT_TRUE(WaitUntil([&] { return !Shown("Send Video E-mail"); }, 10000));

  RunOnDesktop(32855);
  const std::string signature = FindWindow("Create Video E-mail Signature");
  ASSERT_FALSE(signature.empty()) << suite.Log();
  Keys(signature, {"alt+s"});
  EXPECT_TRUE(WaitUntil([&] { return HasBox("Create Video E-mail Signature: This video e-mail signature has no host name, "
                                            "so its picture cannot load: every mail it goes with would show a broken "
                                            "picture. Set the host name now?"); },
                        10000))
      << suite.Log();
  EXPECT_TRUE(Shown("Create Video E-mail Signature"));
  EXPECT_FALSE(fs::exists(suite.InstallFolder() / "Email" / "tamrel.html"));
  Keys(signature, {"Escape"});
  EXPECT_TRUE(WaitUntil([&] { return !Shown("Create Video E-mail Signature"); }, 10000));
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// No gateway is stored: Send says so and the dialog stays; the user stores the gateway with
// tmreg, as the box says, and presses Send again: the mail goes. No dynamic DNS domain is stored:
// the mail's picture is loaded from the host name alone, not from "mycam." and an empty domain.
TEST_F(PublishingJourneyTest, AGatewayStoredWhileTheDialogIsOpenIsUsedAtTheNextSend) {
  const fs::path out = tamrel::testing::MakeTempDir("gateway");
  tamrel::testing::PythonPeer gateway;
  ASSERT_TRUE(gateway.Start("vmail_gateway/vmail_gateway_fake.py", {"--out", out.string()})) << gateway.Error();
  suite.Store().SetString("Dynamic DNS", "Host Name", "mycam");
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  RunOnDesktop(32854);
  const std::string mail = FindWindow("Send Video E-mail");
  ASSERT_FALSE(mail.empty()) << suite.Log();
  Keys(mail, {"alt+t"});
  Type(mail, "ann@example.net");
  Keys(mail, {"alt+s"});
  const std::string noGateway = std::string("Video E-mail Error: ") + kGatewayNotSetText;
  ASSERT_TRUE(WaitUntil([&] { return HasBox(noGateway); }, 10000)) << suite.Log();
  EXPECT_TRUE(Shown("Send Video E-mail"));

  const std::string key = "HKLM\\" + Journey::ProductKey() + "\\VideoEmail";
  for (const std::vector<std::string>& value : {std::vector<std::string>{"Gateway Host", "REG_SZ", "127.0.0.1"},
                                                {"Gateway Port", "REG_DWORD", std::to_string(gateway.Port())}}) {
    auto tmreg = tamrel::testing::SpawnProgram(
        {(suite.Programs() / "tmreg").string(), "add", key, "/v", value[0], "/t", value[1], "/d", value[2], "/f"}, {});
    ASSERT_EQ(tmreg.Wait(Journey::kWaitMs), 0) << value[0];
  }
  Keys(mail, {"alt+s"});
  EXPECT_TRUE(WaitUntil([&] { return HasBox("Send Video E-mail: Tamrel Video E-mail sent."); }, 10000)) << suite.Log();
  const auto boxes = suite.Boxes();
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), noGateway), 1);
  ASSERT_TRUE(fs::exists(out / "text")) << suite.Log();
  const std::string text = ReadFile(out / "text");
  EXPECT_NE(text.find("src=\"http://mycam/cgi/nph-still.exe"), std::string::npos) << text;
  EXPECT_EQ(text.find("mycam."), std::string::npos) << text;
  EXPECT_TRUE(WaitUntil([&] { return !Shown("Send Video E-mail"); }, 10000));
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// Eleven cameras that nobody answers for and the screen: the signature dialog waits for every
// still at once, so it comes within the one give-up time, and the main window answers all the
// while (a wait source by source held it for about 10 s each).
TEST_F(PublishingJourneyTest, SignatureDialogWithManySilentSourcesComesWhileTheConsoleAnswers) {
  for (int number = 2; number <= 12; ++number) suite.AddUnreachableCameraSource(number, "Camera " + std::to_string(number));
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  RunOnDesktop(32855);
  const auto asked = std::chrono::steady_clock::now();
  const auto waited = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  };
  // The main window is asked again and again while the stills are awaited; each time it answers
  // within 5 s (a machine under load may hold a reply a moment; a wait source by source held it
  // until the last source gave up).
  const auto answers = [&] {
    platform::DWORD_PTR reply = 0;
    return platform::SendMessageTimeout(suite.Console(), WM_TAMREL_GET_PARAM, kParamCaptureWindow, Journey::kScreenDevice,
                                        platform::SMTO_BLOCK, tamrel::testing::ScaledMs(5000), &reply) != 0;
  };
  int questions = 0, unanswered = 0;
  bool shotWhileWaiting = false;
  std::string signature;
  while (waited() < tamrel::testing::ScaledMs(25000) && (signature = FindWindow("Create Video E-mail Signature", 0)).empty()) {
    ++questions;
    if (!answers()) ++unanswered;
    if (!shotWhileWaiting && waited() > 3000) shotWhileWaiting = !suite.Screenshot("signature-awaited").empty();
    ::usleep(200000);
  }
  const long long shownAfter = waited();
  std::printf("the dialog came %lld ms after the command; %d questions, %d unanswered\n", shownAfter, questions, unanswered);
  ASSERT_FALSE(signature.empty()) << "no dialog " << shownAfter << " ms after the command";
  EXPECT_EQ(unanswered, 0) << "of " << questions << " questions the main window did not answer " << unanswered;
  EXPECT_GT(questions, 10);
  ::usleep(500000);
  Shot("signature-12-sources");
  Keys(signature, {"Escape"});
  EXPECT_TRUE(WaitUntil([&] { return !Shown("Create Video E-mail Signature"); }, 10000));
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

}  // namespace
