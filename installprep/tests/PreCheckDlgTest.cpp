// The progress dialog: its steps on the timer, the questions each machine is asked and the
// result it ends with; and the program on its command line, with its report on stdout.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ExitCodes.h"
#include "installprep/PreCheckApp.h"
#include "installprep/PreCheckDlg.h"
#include "installprep/PreCheckResult.h"
#include "installprep/ProxyBypass.h"
#include "common/ProductRegistry.h"
#include "platform/registry/Registry.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "platform/ui/MessageBox.h"

namespace {

using platform::uitest::Qt;

// Stands in for the machine's devices with fixed lists and a fixed version, so a test's result
// does not depend on the hardware it runs on.
class FixedDevices final : public PreCheckDevices {
 public:
  FixedDevices(std::vector<std::string> video, std::vector<std::string> mixers, platform::DWORD version)
      : m_video(std::move(video)), m_mixers(std::move(mixers)), m_version(version) {}
  std::vector<std::string> VideoDevices() override { return m_video; }
  std::vector<std::string> Mixers() override { return m_mixers; }
  platform::DWORD DirectXVersion() override { return m_version; }

 private:
  std::vector<std::string> m_video, m_mixers;
  platform::DWORD m_version;
};

struct DialogRun {
  // -1 is none of the results the tests expect, so a run that set no result fails its comparison.
  int result = -1;
  std::vector<std::string> questions;  // the first words of each box asked
  std::vector<std::string> report;
};

// Runs the dialog to its end with the answers given in order.
DialogRun RunDialog(std::unique_ptr<PreCheckDevices> devices, std::vector<int> answers, const std::string& folder = "") {
  Qt();
  DialogRun run;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& request) {
    // Keeps the text up to the first colon or line break; without either, find_first_of gives npos
    // and the whole text is kept.
    run.questions.push_back(request.text.substr(0, request.text.find_first_of(":\n")));
    // A question beyond the given answers is recorded and then cancelled, so an unexpected box
    // shows up in the list of questions instead of blocking the test.
    if (answers.empty()) return platform::IDCANCEL;
    const int answer = answers.front();
    // Answers are used up from the front of this function's own copy, so the caller's list stays
    // whole.
    answers.erase(answers.begin());
    return answer;
  });
  CPreCheckDlg dialog(folder, std::move(devices), {200, 5, 20});
  dialog.SetReport([&](const std::string& line) { run.report.push_back(line); });
  run.result = static_cast<int>(dialog.DoModal());
  // The hook refers to run and answers, which end with this function, so it must be removed before
  // the return.
  platform::SetMessageBoxHook(nullptr);
  return run;
}

// Lower than the 0x800 the other cases use, which is what brings up the DirectX question.
constexpr platform::DWORD kOld = 0x700;
constexpr char kOnlyScreen[] = "No video capture device and no audio device were found on this computer";
constexpr char kNoAudio[] = "A video capture device was found, but no audio device";
constexpr char kNoVideo[] = "An audio device was found, but no video capture device";
constexpr char kDirectX[] = "Your system does not have DirectX 8 or above installed.";

// The result adds 1 for a video device and 2 for a mixer, so a camera and a mixer give 3. Yes to
// the DirectX question adds 100: a camera alone on the old version ends with 101. No to it leaves
// the sum as it is, and Cancel ends the run before the closing question is asked.
TEST(PreCheckDlg, EachMachineGetsItsQuestionsAndResult) {
  struct Case {
    std::vector<std::string> video, mixers;
    platform::DWORD version;
    std::vector<int> answers;
    int result;
    std::vector<std::string> questions;
  };
  using platform::IDCANCEL, platform::IDNO, platform::IDYES;
  const std::vector<Case> cases = {
      // This machine's answer too: no device at all is a valid state.
      {{}, {}, 0x800, {IDYES}, 0, {kOnlyScreen}},
      {{}, {}, 0x800, {IDNO}, kPreCheckCancelled, {kOnlyScreen}},
      {{"USB Camera"}, {}, 0x800, {IDYES}, 1, {kNoAudio}},
      {{}, {"HDA Intel"}, 0x800, {IDYES}, 2, {kNoVideo}},
      {{"USB Camera", "TV Card"}, {"HDA Intel"}, 0x800, {}, 3, {}},
      // An older media stack asks first; the Linux stack never is one.
      {{"USB Camera"}, {}, kOld, {IDYES, IDYES}, 101, {kDirectX, kNoAudio}},
      {{"USB Camera"}, {}, kOld, {IDCANCEL}, kPreCheckCancelled, {kDirectX}},
      {{"USB Camera"}, {"HDA Intel"}, kOld, {IDNO}, 3, {kDirectX}},
  };
  for (const Case& c : cases) {
    const DialogRun run = RunDialog(std::make_unique<FixedDevices>(c.video, c.mixers, c.version), c.answers);
    // The device counts and the version are printed on failure, since the loop gives no other hint
    // of which case it was.
    EXPECT_EQ(run.result, c.result) << c.video.size() << c.mixers.size() << c.version;
    std::vector<std::string> expected;
    // The expected texts are cut the same way as RunDialog cuts the recorded ones, so both sides
    // stay comparable if a constant gains a colon or a line break.
    for (const std::string& q : c.questions) expected.push_back(q.substr(0, q.find_first_of(":\n")));
    EXPECT_EQ(run.questions, expected);
  }
}

// The first run has both devices and a current version, so no question is due and the answer list
// is empty; a box that came up would be cancelled and the result would not be 3.
TEST(PreCheckDlg, DevicesAreReportedAndCancelAsksFirst) {
  DialogRun run = RunDialog(std::make_unique<FixedDevices>(std::vector<std::string>{"USB Camera"},
                                                     std::vector<std::string>{"HDA Intel"}, 0x800),
                      {});
  EXPECT_EQ(run.result, 3);
  EXPECT_NE(std::find(run.report.begin(), run.report.end(), "video capture device: USB Camera"), run.report.end());
  EXPECT_NE(std::find(run.report.begin(), run.report.end(), "audio mixer: HDA Intel"), run.report.end());

  // Escape while the steps run: No goes on, Yes ends with "cancelled".
  Qt();
  // Each round builds a new dialog, because an answer of Yes ends it.
  for (const int answer : {platform::IDNO, platform::IDYES}) {
    std::vector<std::string> asked;
    platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
      asked.push_back(r.text);
      return answer;
    });
    CPreCheckDlg dialog("", std::make_unique<FixedDevices>(std::vector<std::string>{"Cam"}, std::vector<std::string>{"Mix"}, 0x800));
    // The timer is set before DoModal but fires only once the event loop runs, so the cancel
    // command reaches a dialog that is already showing.
    QTimer::singleShot(0, [&] { dialog.SendMessage(platform::WM_COMMAND, platform::IDCANCEL, 0); });
    const platform::INT_PTR result = dialog.DoModal();
    platform::SetMessageBoxHook(nullptr);
    // Exactly one box is expected: both devices are present, so after a No the steps run on
    // without a closing question.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Do you want to cancel Tamrel Installation process?");
    // After No the run finishes as if it had not been interrupted, with 1 for the camera plus 2
    // for the mixer.
    EXPECT_EQ(result, answer == platform::IDYES ? kPreCheckCancelled : 3);
  }
}

// Runs the dialog three times against the same settings: with no list, with the list the first run
// left, and with a list of other hosts. Each run depends on what the one before wrote, so the
// order matters.
TEST(PreCheckDlg, TheServiceHostJoinsTheBypassListOnce) {
  const auto folder = tamrel::testing::MakeTempDir("install");
  const std::string instance = std::string(kProductBaseKey) + "\\3.5";
  // The instance key names the same folder that is handed to the dialog below, and its "Dynamic
  // DNS" subkey holds the host expected in the list.
  ASSERT_TRUE(WriteProductStringCreate(instance.c_str(), "Installed Dir", folder.c_str()));
  ASSERT_TRUE(WriteProductStringCreate((instance + "\\Dynamic DNS").c_str(), "Service Host", "dns.example.net"));
  // Reads the stored list back. A missing key and a missing value get texts of their own, so
  // neither can be mistaken for an empty list.
  const auto proxyList = [] {
    platform::HKEY key = nullptr;
    if (platform::RegOpenKey(platform::HKEY_CURRENT_USER, kInternetSettingsKey, platform::KEY_READ, &key) != 0) return std::string("<no key>");
    char data[1024] = {};
    platform::DWORD size = sizeof data, type = 0;
    const auto rc = platform::RegQueryValue(key, kProxyOverrideValue, &type, reinterpret_cast<platform::BYTE*>(data), &size);
    platform::RegCloseKey(key);
    return rc == 0 ? std::string(data) : std::string("<no value>");
  };
  const auto run = [&] {
    return RunDialog(std::make_unique<FixedDevices>(std::vector<std::string>{"Cam"}, std::vector<std::string>{"Mix"}, 0x800), {},
                     folder.string());
  };
  // The Internet settings key is made when it is missing.
  ASSERT_EQ(proxyList(), "<no key>");
  DialogRun first = run();
  // The closing ';' comes from AddProxyBypassHost, which puts the host and a separator in front of
  // a list that was empty.
  EXPECT_EQ(proxyList(), "dns.example.net;");
  EXPECT_NE(std::find(first.report.begin(), first.report.end(), "proxy bypass list: dns.example.net added"), first.report.end());
  DialogRun second = run();
  // The host is found as the first entry, so the list is neither doubled nor rewritten in another
  // form.
  EXPECT_EQ(proxyList(), "dns.example.net;");
  EXPECT_NE(std::find(second.report.begin(), second.report.end(), "proxy bypass list: already holds dns.example.net"),
            second.report.end());
  // A list that holds other hosts keeps them behind the service's.
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegOpenKey(platform::HKEY_CURRENT_USER, kInternetSettingsKey, platform::KEY_SET_VALUE, &key), 0);
  const std::string other = "intranet.example;*.lan";
  // The size includes the terminator: 22 characters are stored as 23 bytes.
  platform::RegSetValue(key, kProxyOverrideValue, platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(other.c_str()),
                        static_cast<platform::DWORD>(other.size() + 1));
  platform::RegCloseKey(key);
  run();
  EXPECT_EQ(proxyList(), "dns.example.net;intranet.example;*.lan");
}

// A path with a blank may come as one argument or split into two; the pieces are joined with a
// blank again. Without an argument the folder is empty, which SecureProductFolders takes as a
// request to check the store only.
TEST(PreCheckApp, TheInstallFolderArrivesWholeWithoutQuotes) {
  EXPECT_EQ(CPreCheckApp::InstallDirFromArguments({"prepkit", "/opt/Tamrel 3.5"}), "/opt/Tamrel 3.5");
  EXPECT_EQ(CPreCheckApp::InstallDirFromArguments({"prepkit", "/opt/Tamrel", "3.5"}), "/opt/Tamrel 3.5");
  EXPECT_EQ(CPreCheckApp::InstallDirFromArguments({"prepkit"}), "");
  // A folder name of 300 characters is cut to the limit when the dialog is built, without running
  // it.
  CPreCheckDlg dialog(std::string(300, 'a'));
  EXPECT_EQ(dialog.InstallDir().size(), kInstallDirMax);
}

// The program itself: the test devices it is given, this machine's mixers, its report and its
// exit status.
TEST(PrepkitProgram, ReportsWhatItFoundAndEndsWithTheCodeThroughTheTable) {
  // The folder does not exist yet and has a blank in its name, so the test covers both its
  // creation and its passage through the command line.
  const auto folder = tamrel::testing::MakeTempDir("inst") / "Tamrel Install";
  const auto out = tamrel::testing::MakeTempDir("out") / "stdout";
  const std::string program = (tamrel::testing::BinaryDir() / "programs" / "prepkit").string();
  // The paths are passed as "$0", "$1" and "$2" instead of being written into the script, so the
  // shell does not split them at blanks. With exec the program replaces the shell, and the status
  // waited for is its own. Answer 6 is IDYES.
  auto child = tamrel::testing::SpawnProgram(
      {"/bin/sh", "-c", "exec \"$0\" \"$1\" > \"$2\"", program, folder.string(), out.string()},
      {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=6", "TAMREL_TEST_VIDEO_DEVICES=USB Camera;TV Card"});
  const int status = child.Wait(60000);
  const std::string text = tamrel::testing::ReadFile(out);
  // A machine with sound cards adds bit 1; this one may have none, which is a valid answer.
  const bool mixers = text.find("prepkit: audio mixer: ") != std::string::npos;
  // The two test cameras set bit 0. A mixer sets bit 1, so the code is 1 or 3 depending on the
  // machine.
  const int code = 1 | (mixers ? 2 : 0);
  EXPECT_EQ(status, ExitCodes::Encode(ExitCodes::Program::prepkit, code)) << text;
  // Both lines stand in one search text, so their order and that nothing comes between them are
  // checked too.
  EXPECT_NE(text.find("prepkit: video capture device: USB Camera\nprepkit: video capture device: TV Card\n"), std::string::npos);
  EXPECT_NE(text.find(mixers ? "prepkit: audio mixer: " : "prepkit: no audio mixer\n"), std::string::npos);
  EXPECT_NE(text.find("prepkit: " + folder.string() + ": owned by this user, writable by no one else\n"), std::string::npos);
  EXPECT_NE(text.find("prepkit: result " + std::to_string(code) + "\n"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "quorvex"));

  // No: the installation is cancelled, 1024 on stdout, its own status.
  auto refused = tamrel::testing::SpawnProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" > \"$2\"", program, folder.string(), out.string()},
                                               {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=7",
                                                "TAMREL_TEST_VIDEO_DEVICES="});
  const int refusedStatus = refused.Wait(60000);
  const std::string refusedText = tamrel::testing::ReadFile(out);
  // The checks hold only without a mixer: then no device is found at all and the closing question
  // is answered with 7, IDNO.
  if (refusedText.find("prepkit: audio mixer: ") == std::string::npos) {
    // An exit status keeps only 8 bits, and the low 8 bits of 1024 are 0, which would read as
    // success; the code therefore goes through Encode, while stdout shows it in full.
    EXPECT_EQ(refusedStatus, ExitCodes::Encode(ExitCodes::Program::prepkit, kPreCheckCancelled));
    EXPECT_NE(refusedText.find("prepkit: no video capture device\n"), std::string::npos);
    EXPECT_NE(refusedText.find("prepkit: result 1024\n"), std::string::npos);
  }
}

// A folder that is not an absolute path, or that still holds the quotes of a command line, is
// refused before anything is made: a clear line on stderr and the "cancelled" status.
TEST(PrepkitProgram, AFolderThatIsNotAnAbsolutePathIsRefused) {
  // An empty folder to start the program in: a relative install path would be made under it, which
  // the check at the end of the loop would notice.
  const auto work = tamrel::testing::MakeTempDir("cwd");
  const auto quoted = tamrel::testing::MakeTempDir("inst") / "Tamrel";
  const auto out = tamrel::testing::MakeTempDir("out");
  const std::string program = (tamrel::testing::BinaryDir() / "programs" / "prepkit").string();
  // Two relative paths, one path wrapped in double quotes and one absolute path with an
  // apostrophe. The last starts with '/', so only the search for quote characters can refuse it.
  for (const std::string& folder : {std::string("Tamrel Install"), std::string("./Tamrel"), "\"" + quoted.string() + "\"",
                                    quoted.string() + "'s"}) {
    SCOPED_TRACE(folder);
    // The program starts only if cd succeeds, so it cannot run in the test's own folder. The
    // redirections empty both files, so each round reads only its own output.
    auto child = tamrel::testing::SpawnProgram(
        {"/bin/sh", "-c", "cd \"$3\" && exec \"$0\" \"$1\" > \"$2/stdout\" 2> \"$2/stderr\"", program, folder,
         out.string(), work.string()},
        {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=6", "TAMREL_TEST_VIDEO_DEVICES=USB Camera"});
    const int status = child.Wait(60000);
    EXPECT_EQ(status, ExitCodes::Encode(ExitCodes::Program::prepkit, kPreCheckCancelled));
    EXPECT_NE(status, 0);
    const std::string errors = tamrel::testing::ReadFile(out / "stderr");
    EXPECT_NE(errors.find("prepkit: " + folder + ": not an install folder: give its absolute path, without quote characters\n"),
              std::string::npos)
        << errors;
    // The whole of stdout is compared, so a line about devices or folders would fail here: the
    // refusal comes before those steps.
    EXPECT_EQ(tamrel::testing::ReadFile(out / "stdout"), "prepkit: result 1024\n");
    EXPECT_TRUE(std::filesystem::is_empty(work)) << "nothing is made under the working folder";
    EXPECT_FALSE(std::filesystem::exists(quoted));
  }
}

}  // namespace
