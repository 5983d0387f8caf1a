// The shipped video e-mail template run as the mail and the signature run it: the page engine on
// "vmail.tpl" for the block Email or Signature, the applet engine on "framedapplet.tpl" at its
// sub point Applet.
#include <string>

#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "publishing/TemplateRuns.h"

namespace {

using namespace pagetest;

class VmailTemplateTest : public PageTest {
 protected:
  std::string Run(const char* block, const char* textVariable, bool live) {
    const std::string tpl = (m_install / "programs/templates").string();
    CTemplateEngine page(m_install.string());
    CTemplateEngine applet(m_install.string());
    page.SetMarkupVar(textVariable, "Hello &amp; welcome<br>\n");
    for (CTemplateEngine* e : {&page, &applet}) {
      e->SetVar("CGIName", "nph-still.exe");
      e->SetVar("CGIParams", "-vid+0");
      e->SetVar("PictureParams", "-dev+21+-vid+0");
    }
    page.SetVarInt("OutputWidth", 120);
    page.SetVarInt("OutputHeight", 90);
    applet.SetVarInt("CaptureWidth", 120);
    applet.SetVarInt("CaptureHeight", 90);
    page.SetVarInt("DeviceNum", 21);
    page.SetFlag("LiveVideo", live);
    page.SetFlag("StillFrame", !live);
    page.SetVar("HostName", "mycam");
    page.SetVar("CodeHost", "http://mycam.example.net:8080");
    page.SetVar("TmCodeHost", "http://mycam.example.org:8080");
    page.SetVarInt("TWSPort", 8080);
    applet.SetVar("Archive", "vmail");
    applet.SetVar("Class", "VideoMail");
    applet.SetVarInt("Compression", 65);
    applet.SetVarInt("FrameRate", 66);
    applet.SetVarInt("DeviceNum", 21);
    applet.SetVarInt("PrivacyVal", 0);
    applet.SetVar("CodeHost", "http://mycam.example.net:8080");
    applet.SetFlag("JScript", true);
    applet.SetFlag("NoLocalTime", true);
    const fs::path out = m_install / "mail.html";
    int applets = 0;
    const TemplateResult result = RunTemplate(page, out.string(), tpl + "/vmail.tpl", block, [&](CTemplateEngine& e, TemplateResult) {
      if (!e.IsStoppedAt("Applet")) return;
      ++applets;
      EXPECT_EQ(RunTemplateOnFile(applet, e.Output(), tpl + "/framedapplet.tpl", CTemplateEngine::kMainBlock),
                TemplateResult::Done);
    });
    EXPECT_EQ(result, TemplateResult::Done);
    EXPECT_EQ(applets, live ? 1 : 0);
    EXPECT_EQ(CheckHtml(out).complaints, "");
    return ReadFile(out);
  }
};

TEST_F(VmailTemplateTest, MailWithTheLiveApplet) {
  const std::string mail = Run("Email", "Text", true);
  EXPECT_NE(mail.find("<p>Hello &amp; welcome<br>\n</p>"), std::string::npos);
  EXPECT_NE(mail.find("archive=\"vmail.jar\" codebase=\"http://mycam.example.net:8080/quorvex\" code=\"VideoMail.class\""),
            std::string::npos);
  EXPECT_NE(mail.find("<param name=\"CGI_NAME\" value=\"nph-still.exe?-vid+0\">"), std::string::npos);
  // The picture in the applet's place, for mail readers without applets, names the device.
  EXPECT_NE(mail.find("<img class=\"still\" src=\"http://mycam.example.net:8080/cgi/nph-still.exe?-dev+21+-vid+0\""),
            std::string::npos) << mail;
  // In a mail the applet stands alone: no frame pictures, no block of the signature.
  EXPECT_EQ(mail.find("top.gif"), std::string::npos);
  EXPECT_EQ(mail.find("<div"), std::string::npos);
}

TEST_F(VmailTemplateTest, SignatureWithAStillFrame) {
  const std::string signature = Run("Signature", "SigText", false);
  EXPECT_EQ(signature.find("<html"), std::string::npos);
  EXPECT_EQ(signature.find("<applet"), std::string::npos);
  EXPECT_NE(signature.find("<img src=\"http://mycam.example.net:8080/cgi/nph-still.exe?-dev+21+-vid+0\" width=\"120\" height=\"90\""),
            std::string::npos);
}

}  // namespace
