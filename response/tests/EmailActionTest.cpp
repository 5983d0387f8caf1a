// The e-mail action and Test against aiosmtpd on 127.0.0.1: the event picture attached only
// when it is an event file of the profile, no mail when the record cannot be read.
#include "response/EmailAction.h"

#include <gtest/gtest.h>

#include "response/tests/ResponseFixture.h"
#include "tests/fakes/PythonPeer.h"

namespace {

using namespace tamrel::testing;
namespace fs = std::filesystem;

class EmailActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestProduct();
    m_inbox = MakeTempDir("inbox");
    ASSERT_TRUE(m_server.Start("smtp_sink.py", {"--dir", m_inbox.string()})) << m_server.Error();
  }

  EmailJob Job(bool attach) const {
    EmailJob job;
    job.profileId = 7;
    job.settings = EmailSettings{"127.0.0.1", "cam@example.com", "a@example.com; b@example.com", "Motion",
                                 "<p>front door</p>", static_cast<platform::DWORD>(m_server.Port()), attach, true};
    job.owner = "Quorvex Motion Detector";
    job.connectTimeoutMs = 10000;
    job.replyTimeoutMs = 20000;
    return job;
  }

  std::string Mail(int n) const {
    const fs::path file = m_inbox / (std::to_string(n) + ".eml");
    return WaitUntil([&] { return fs::exists(file); }, 30000) ? ReadFile(file) : "";
  }

  std::vector<std::string> boxes;
  SmtpMessageBox Box() {
    return [this](const std::string& text, const std::string&) { boxes.push_back(text); };
  }

  fs::path m_inbox;
  PythonPeer m_server;
};

TEST_F(EmailActionTest, AttachesTheEventPicture) {
  const fs::path picture = MotionProfileFolder(3, 7) / "2024_05_01__12_00_00.jpg";
  WriteFile(picture, std::string("\xFF\xD8\xFF\xE0 picture bytes", 19));
  ProfileWriter(7).Text(ResponseValue::kEmailFile, picture.string());
  ASSERT_EQ(RunEmailAction(Job(true), Box()), SMTP_OK);
  const std::string mail = Mail(1);
  EXPECT_NE(mail.find("Subject: Motion"), std::string::npos);
  EXPECT_NE(mail.find("\"Quorvex Motion Detector\" <cam@example.com>"), std::string::npos) << mail;
  EXPECT_NE(mail.find("2024_05_01__12_00_00.jpg"), std::string::npos);
  EXPECT_EQ(ReadFile(m_inbox / "1.env"), "cam@example.com\na@example.com\nb@example.com\n");
  EXPECT_TRUE(boxes.empty());
}

// A path that is not an event file of this profile, or a missing picture: no mail, and the
// mailer's "Unable to open attachment". No file named, or no attach flag: the alert goes out
// without attachment.
TEST_F(EmailActionTest, AFileThatCannotBeAttachedIsSaidAndNeverSent) {
  const fs::path secret = MakeTempDir("home") / "id_rsa";
  WriteFile(secret, "PRIVATE KEY");
  MotionProfileFolder(3, 7);
  struct Case {
    std::string file;
    bool attach;
    bool sent;
  };
  const Case cases[] = {
      {secret.string(), true, false},
      {(InstallDir() / "webcast/motdet/profile3/missing.jpg").string(), true, false},
      {"", true, true},
      {secret.string(), false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    boxes.clear();
    ProfileWriter(7).Text(ResponseValue::kEmailFile, c.file);
    ASSERT_EQ(RunEmailAction(Job(c.attach), Box()), c.sent ? SMTP_OK : SMTP_ATTACH_OPEN) << c.file;
    if (!c.sent) {
      EXPECT_EQ(boxes, std::vector<std::string>{"Unable to open attachment"}) << c.file;
      continue;
    }
    const std::string mail = Mail(++n);
    EXPECT_NE(mail.find("Subject: Motion"), std::string::npos) << c.file;
    EXPECT_EQ(mail.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(mail.find("UFJJVkFURSBLRVk"), std::string::npos);  // nor in base64
    EXPECT_EQ(mail.find("Content-Disposition"), std::string::npos) << c.file;
    EXPECT_TRUE(boxes.empty()) << c.file;
  }
  // Only the two alerts that may go out reached the server.
  EXPECT_FALSE(WaitUntil([&] { return fs::exists(m_inbox / "3.eml"); }, 300));
}

TEST_F(EmailActionTest, NoMailWhenTheRecordCannotBeRead) {
  EXPECT_EQ(RunEmailAction(Job(true), Box()), kEmailNoProfileKey);  // profile 7 has no key
  EXPECT_FALSE(WaitUntil([&] { return fs::exists(m_inbox / "1.eml"); }, 300));
}

// Test sends with the values given (those on screen), and a failure goes to the message box.
TEST_F(EmailActionTest, TestSendsWithTheGivenValuesAndShowsFailures) {
  EmailSettings settings = Job(false).settings;
  ASSERT_EQ(SendTestEmail(settings, "", Box()), SMTP_OK);
  EXPECT_NE(Mail(1).find("<p>front door</p>"), std::string::npos);
  settings.port = static_cast<platform::DWORD>(FreeTcpPort());
  EXPECT_NE(SendTestEmail(settings, "", Box()), SMTP_OK);
  ASSERT_EQ(boxes.size(), 1u);
}

}  // namespace
