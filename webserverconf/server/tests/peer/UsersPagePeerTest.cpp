// The users page against the system's Apache: a user added on the configuration sheet (offscreen)
// logs in to the document root once the server reloads, and nobody gets in without a login.
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "webserverconf/ServerContext.h"
#include "webserverconf/server/ConfigurationSheet.h"
#include "webserverconf/server/UserDlg.h"
#include "webserverconf/server/tests/ServerUiTestSupport.h"
#include "webserverconf/tests/peer/WebServerPeer.h"

namespace {

using tamrel::testing::WaitUntil;
using webserverpeer::Get;
using webserverpeer::WebServerPeer;

constexpr int kAdd = 1010;
constexpr int kAllowAll = 1013;
constexpr int kUsersApply = 1018;
constexpr int kUserName = 1016;
constexpr int kUserPassword = 1017;

TEST_F(WebServerPeer, AUserAddedOnTheUsersPageLogsInOnceTheServerReloads) {
  ASSERT_EQ(Get(m_port, "/index.html").status, 200) << Log();  // everybody may enter at first
  const pid_t pid = m_control->ServerPid();

  servertest::ScriptedBoxes boxes;
  CServerContext context(m_paths);
  context.SetCurrentPort(m_port);
  context.SetAllowAll(m_values.allowAll);
  CConfigurationSheet sheet(context);
  ASSERT_TRUE(sheet.Open());
  ASSERT_TRUE(sheet.SetActivePage(1));
  CPropertyUsers& users = sheet.Users();

  servertest::Click(users.GetDlgItem(kAllowAll));  // untick: logins from now on
  platform::uitest::Later(30, [] {
    CUserDlg* dlg = servertest::ActiveModal<CUserDlg>();
    ASSERT_NE(dlg, nullptr);
    dlg->SetDlgItemText(kUserName, "viewer");
    dlg->SetDlgItemText(kUserPassword, "s3cret pass");
    servertest::Click(dlg->GetDlgItem(platform::IDOK));
  });
  servertest::Click(users.GetDlgItem(kAdd));
  ASSERT_EQ(users.Users().Entries().size(), 1u);
  servertest::Click(users.GetDlgItem(kUsersApply));
  EXPECT_TRUE(boxes.asked.empty()) << boxes.Texts().front();
  ASSERT_EQ(context.Changes(), 1u);  // the configuration gained the login lines
  AppendListen();

  // What the supervisor does when the restart prompt is answered with Yes.
  const WebServerSignalResult restart = m_control->SignalWebServer(true);
  ASSERT_EQ(restart.result, WebServerSignal::Signalled) << restart.messages;
  ASSERT_TRUE(WaitUntil([&] { return Get(m_port, "/index.html").status == 401; }, 60000)) << Log();
  const auto in = Get(m_port, "/index.html", "viewer:s3cret pass");
  EXPECT_EQ(in.status, 200) << Log();
  EXPECT_EQ(in.body, "camera page\n");
  EXPECT_EQ(Get(m_port, "/index.html", "viewer:wrong").status, 401);
  EXPECT_EQ(m_control->ServerPid(), pid);
}

}  // namespace
