// The connected viewers dialog as the control window opens it: made on the first
// WM_TAMREL_EDIT_PROFILE over the window's clients and devices, kept up to date as clients come
// and go, disconnecting through the window, and hidden and shown by the main program's commands.
#include "capture/vidcap/CaptureViewers.h"

#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VidCapTestSupport.h"
#include "capture/device/CaptureMessages.h"
#include "common/SuiteMessages.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using namespace vidcaptest;
using platform::DWORD;
using platform::HWND;
using platform::uitest::RunUntil;

constexpr int kMediaSource = 5;
constexpr int kDevice = 23;

DWORD Send(HWND hwnd, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
  return static_cast<DWORD>(platform::SendMessage(hwnd, message, w, l));
}

TEST(CaptureViewers, TheMainProgramOpensTheDialogOverTheWindowsClients) {
  platform::uitest::Qt();
  Recorder main("Tamrel");
  ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
  MakeMediaSource(kMediaSource, "23. DirectShow Device:Fake Card", PrivateStructBytes{});
  CCaptureDlg dlg(kMediaSource, main.Hwnd());
  dlg.SetPrototypeFactory([](DWORD key, int device, const std::string&, CaptureClientList* clients) {
    return key == 0x02010002 ? std::make_unique<FakeKind>(device, clients, 2) : nullptr;
  });
  dlg.SetViewersFactory(&CCaptureViewers::Make);
  ASSERT_TRUE(dlg.Create());
  const HWND hwnd = dlg.GetSafeHwnd();

  // Registered before the dialog exists: shown when it opens.
  const DWORD program = Send(hwnd, WM_CAPTURE_ADD_CLIENT, 0, kClientTagMainProgram);
  const DWORD early = Send(hwnd, WM_CAPTURE_ADD_CLIENT, 0, 0x0500A8C0);  // 192.168.0.5
  ASSERT_TRUE(IsCaptureClientReply(program) && IsCaptureClientReply(early));
  EXPECT_EQ(dlg.Viewers(), nullptr);
  EXPECT_EQ(platform::SendMessage(hwnd, WM_TAMREL_EDIT_PROFILE, 0, 0), 0);
  auto* viewers = dynamic_cast<CCaptureViewers*>(dlg.Viewers());
  ASSERT_NE(viewers, nullptr);
  CViewersDlg& dialog = viewers->Dialog();
  EXPECT_TRUE(dialog.IsWindowVisible());
  EXPECT_FALSE(dlg.ViewersClosed());
  EXPECT_EQ(dialog.GetWindowText(), "Connected Viewers - Fake Card (DirectShow Device)");
  ASSERT_EQ(dialog.RowCount(), 1);
  EXPECT_EQ(dialog.RowText(0, CViewersDlg::kAddressColumn), "192.168.0.5");
  EXPECT_EQ(dialog.RowText(0, CViewersDlg::kSourceColumn), "Input 0");

  // Later ones come at the top with their source's title; the motion detector stays out.
  const DWORD later = Send(hwnd, WM_CAPTURE_ADD_CLIENT, 1, 0x0600A8C0);
  ASSERT_TRUE(IsCaptureClientReply(Send(hwnd, WM_CAPTURE_ADD_CLIENT, 1, kClientTagMotionDetector)));
  ASSERT_EQ(dialog.RowCount(), 2);
  EXPECT_EQ(dialog.RowText(0, CViewersDlg::kAddressColumn), "192.168.0.6");
  EXPECT_EQ(dialog.RowText(0, CViewersDlg::kSourceColumn), "Input 1");
  EXPECT_EQ(dialog.GetDlgItemText(CViewersDlg::kViewerCount), "2");

  // A viewer that leaves loses its row; disconnecting the other goes through the window, which
  // tells the main program.
  EXPECT_EQ(Send(hwnd, WM_CAPTURE_REMOVE_CLIENT, early, 0), 0u);
  ASSERT_EQ(dialog.RowCount(), 1);
  auto* list = dialog.GetDlgItemAs<QTreeWidget>(CViewersDlg::kViewerList);
  ASSERT_NE(list, nullptr);
  list->topLevelItem(0)->setSelected(true);
  dialog.GetDlgItemAs<QPushButton>(CViewersDlg::kDisconnect)->click();
  ASSERT_TRUE(RunUntil([&] { return dialog.RowCount() == 0; }));
  EXPECT_EQ(Send(hwnd, WM_CAPTURE_GET_FRAME, later, 1), kCaptureUnknownClient);
  ASSERT_TRUE(RunUntil([&] { return main.Of(WM_TAMREL_DELUSER.Get()).size() == 2; }));
  EXPECT_EQ(main.Of(WM_TAMREL_DELUSER.Get())[1].lParam, 0x0600A8C0);

  // OK hides it for good until the main program opens it again.
  dialog.GetDlgItemAs<QPushButton>(platform::IDOK)->click();
  EXPECT_FALSE(dialog.IsWindowVisible());
  EXPECT_TRUE(dlg.ViewersClosed());
  platform::SendMessage(hwnd, WM_TAMREL_DISAPPEAR, 0, 0);
  EXPECT_FALSE(dialog.IsWindowVisible());
  platform::SendMessage(hwnd, WM_TAMREL_EDIT_PROFILE, 0, 0);
  EXPECT_EQ(dlg.Viewers(), viewers);  // the same dialog
  EXPECT_TRUE(dialog.IsWindowVisible());
  platform::SendMessage(hwnd, WM_TAMREL_DISAPPEAR, 1, 0);
  EXPECT_FALSE(dialog.IsWindowVisible());
  platform::SendMessage(hwnd, WM_TAMREL_DISAPPEAR, 0, 0);
  EXPECT_TRUE(dialog.IsWindowVisible());
  dlg.StopAllDevices();
}

}  // namespace
