// The control window in this process over fake devices: set-up, routing of the capture-window
// messages, the main program's announcements, enable and disable, and the sender check.
#include "capture/vidcap/CaptureDlg.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VidCapTestSupport.h"
#include "capture/device/CaptureMessages.h"
#include "common/SuiteMessages.h"
#include "platform/ui/BusPump.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

using namespace vidcaptest;
using platform::DWORD;
using platform::HWND;
using platform::LRESULT;
using platform::uitest::RunUntil;

constexpr int kMediaSource = 5;
constexpr int kDevice = 23;

// Capture replies are compared as DWORDs, so the result is narrowed here. The checks that expect
// -1 call platform::SendMessage directly and keep the sign.
DWORD Send(HWND hwnd, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
  return static_cast<DWORD>(platform::SendMessage(hwnd, message, w, l));
}

// A control window of media source 5 ("23. DirectShow Device:Fake Card") whose set-up makes
// `sources` fake devices.
struct Window {
  explicit Window(int sources = 2, HWND controller = 0) : dlg(kMediaSource, controller) {
    platform::uitest::Qt();
    platform::ResetQuitReceived();
    EXPECT_TRUE(SetProductKey(kProductKey.c_str()));
    MakeMediaSource(kMediaSource, "23. DirectShow Device:Fake Card", PrivateStructBytes{});
    // The DirectShow source with its empty record gets class key 0x02010002. Any other key gets no
    // prototype, so a wrongly read record makes the set-up fail.
    dlg.SetPrototypeFactory([sources](DWORD key, int device, const std::string&, CaptureClientList* clients) {
      return key == 0x02010002 ? std::make_unique<FakeKind>(device, clients, sources) : nullptr;
    });
    created = dlg.Create();
  }
  HWND Hwnd() const { return dlg.GetSafeHwnd(); }
  capturetest::FakeCaptureDevice* Device(DWORD source) {
    // The downcast relies on the factory above making FakeKind only; a null result stays null.
    return static_cast<capturetest::FakeCaptureDevice*>(dlg.FindDevice(source));
  }

  CCaptureDlg dlg;
  bool created = false;
};

TEST(CaptureDlg, SetsUpTheSourceAndAnswersEveryCaptureMessage) {
  // Declared before the window so that it is destroyed after it and can take messages until the
  // end.
  Recorder main("Tamrel");
  Window w(2, main.Hwnd());
  ASSERT_TRUE(w.created);
  ASSERT_EQ(w.dlg.DeviceCount(), 2u);
  EXPECT_EQ(w.dlg.DeviceNumber(), kDevice);
  EXPECT_EQ(w.dlg.TitleText(), "Fake Card (DirectShow Device)");
  EXPECT_EQ(platform::GetWindowText(w.Hwnd()), "tmVidcap - Fake Card (DirectShow Device)");
  EXPECT_FALSE(w.dlg.IsWindowVisible());
  // Source 0 is the capture owner of the whole card, and source 1 refers to it as well.
  EXPECT_EQ(w.dlg.CaptureOwner(), w.Device(0));
  EXPECT_EQ(w.Device(1)->CaptureOwner(), w.Device(0));

  // Only sources 0 and 1 exist, so 7 is refused and no client is registered or announced for it.
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_ADD_CLIENT, 7, kClientTagMainProgram), kCaptureUnknownSource);
  const DWORD program = Send(w.Hwnd(), WM_CAPTURE_ADD_CLIENT, 1, kClientTagMainProgram);
  // A viewer's tag is its IPv4 address with the first part in the lowest byte: C0, A8, 00, 05 is
  // 192.168.0.5.
  const DWORD viewer = Send(w.Hwnd(), WM_CAPTURE_ADD_CLIENT, 1, 0x0500A8C0);
  ASSERT_TRUE(IsCaptureClientReply(program));
  ASSERT_TRUE(IsCaptureClientReply(viewer));
  EXPECT_NE(program, viewer);
  // The announcements reach the recorder through the message loop, so they are waited for. They
  // keep the order of registration, which makes entry 1 the viewer.
  ASSERT_TRUE(RunUntil([&] { return main.Of(WM_TAMREL_ADDUSER.Get()).size() == 2; }));
  EXPECT_EQ(main.Of(WM_TAMREL_ADDUSER.Get())[1].wParam, MakeViewerWord(kDevice, 1));
  EXPECT_EQ(main.Of(WM_TAMREL_ADDUSER.Get())[1].lParam, 0x0500A8C0);

  // Frames: the first request starts capture, a later one finds the frame of source 1.
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_GET_FRAME, viewer, 9), kCaptureUnknownSource);
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_GET_FRAME, viewer + 100, 1), kCaptureUnknownClient);
  w.Device(0)->Hold();  // the owner's grab waits, so the reply cannot find its frame yet
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_GET_FRAME, viewer, 1), kCaptureNoFrame);
  w.Device(0)->Release();
  // The grab runs on the device's own thread, so the request is repeated until the reply is the
  // bare client id, which means a frame is there.
  ASSERT_TRUE(RunUntil([&] { return Send(w.Hwnd(), WM_CAPTURE_REQUEST_FRAME, viewer, 1) == viewer; }));
  // The height is in the high word and the width in the low one: a frame 8 wide and 4 high gives
  // 0x00040008.
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_FRAME_SIZE, 0, 1), (4u << 16) | 8u);
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_FRAME_SIZE, 0, 3), 0u);
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_CLIENT_COUNT, 0, 0), 2u);  // the clients of the whole process
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_CLIENT_COUNT, 0, 4), 0u);

  // Size and quality go to the client's device.
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_SET_SIZE, viewer, 0x20050), viewer);
  // The size set as 0x20050 reads back as 0x50, so the 0x20000 bit is not kept.
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_GET_SIZE, viewer, 0), 0x50u);
  // The reply is the client id and not the accepted value, so the upper limit shows only when
  // reading back: 150 becomes 99.
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_SET_QUALITY, viewer, 150), viewer);
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_GET_QUALITY, viewer, 0), 99u);
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_SET_SIZE, 0xBEEF, 1), 0u);
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_GET_QUALITY, 0xBEEF, 0), 0u);
  // The frame reply is the client id with flag bits or'ed in, here for both the size and the
  // quality set above. Comparing it with the bare id would miss this frame.
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_GET_FRAME, viewer, 1), viewer | kCaptureFlagSizeChanged | kCaptureFlagQualityChanged);

  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_REMOVE_CLIENT, viewer, 0), 0u);
  // A second removal of the same id is refused as an unknown source, while a frame request with it
  // is refused as an unknown client.
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_REMOVE_CLIENT, viewer, 0), kCaptureUnknownSource);
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_GET_FRAME, viewer, 1), kCaptureUnknownClient);
  ASSERT_TRUE(RunUntil([&] { return main.Of(WM_TAMREL_DELUSER.Get()).size() == 1; }));
  EXPECT_EQ(main.Of(WM_TAMREL_DELUSER.Get())[0].lParam, 0x0500A8C0);
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_CLIENT_COUNT, 0, 1), 1u);

  // Parameters go to the capture owner unless the value names another source.
  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_GET_PARAM, 3, 1), 0);
  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_SET_PARAM, 1, 0), 0);  // nothing to configure
  EXPECT_EQ(w.Device(0)->lastDialog, 0);
  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_SET_PARAM, 9, 0), 0);  // stops the card
  // The command went to the owner, source 0, yet source 1 loses its frame too.
  EXPECT_FALSE(w.Device(0)->HasFrame());
  EXPECT_FALSE(w.Device(1)->HasFrame());
  // Held again because the next request restarts capture; a quick grab could otherwise deliver a
  // frame before the reply is made.
  w.Device(0)->Hold();
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_GET_FRAME, program, 1), kCaptureNoFrame);
  w.Device(0)->Release();

  // Stopping removes the devices and with them the owner, so the same parameter 9 that was
  // answered with 0 above now gives -1.
  w.dlg.StopAllDevices();
  EXPECT_EQ(w.dlg.DeviceCount(), 0u);
  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_SET_PARAM, 9, 0), -1);  // no capture owner
  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_GET_PARAM, 3, 0), -1);
}

TEST(CaptureDlg, DisablingASourceDropsItsViewersButKeepsThePrograms) {
  Recorder main("Tamrel");
  Window w(2, main.Hwnd());
  ASSERT_TRUE(w.created);
  // Viewers stand first, in the middle and last among the clients of source 0, with the two
  // program tags between them, so removal is tried at each position.
  const DWORD tags[] = {0x0500A8C0, kClientTagMainProgram, 0x0600A8C0, kClientTagMotionDetector, 0x0700A8C0};
  for (DWORD tag : tags) ASSERT_TRUE(IsCaptureClientReply(Send(w.Hwnd(), WM_CAPTURE_ADD_CLIENT, 0, tag)));
  const DWORD other = Send(w.Hwnd(), WM_CAPTURE_ADD_CLIENT, 1, 0x0800A8C0);  // a viewer of source 1
  ASSERT_TRUE(IsCaptureClientReply(other));

  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_ENABLE, 0, 0), 0);
  EXPECT_FALSE(w.Device(0)->IsEnabled());
  std::vector<DWORD> left;
  for (const auto& client : w.dlg.Clients()) left.push_back(client->tag);
  // The clients that stay keep their order of registration, and the viewer of source 1 is
  // untouched.
  EXPECT_EQ(left, (std::vector<DWORD>{kClientTagMainProgram, kClientTagMotionDetector, 0x0800A8C0}));
  ASSERT_TRUE(RunUntil([&] { return main.Of(WM_TAMREL_DELUSER.Get()).size() == 3; }));
  // All three departures carry source 0 in their word; one for the viewer of source 1 would
  // differ.
  for (const platform::MSG& m : main.Of(WM_TAMREL_DELUSER.Get())) EXPECT_EQ(m.wParam, MakeViewerWord(kDevice, 0));

  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_ADD_CLIENT, 0, 0x0900A8C0), kCaptureStopped);  // refused while disabled
  // Program tags are still accepted on a disabled source; only viewers are turned away.
  EXPECT_TRUE(IsCaptureClientReply(Send(w.Hwnd(), WM_CAPTURE_ADD_CLIENT, 0, kClientTagMotionDetector)));
  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_ENABLE, 1, 0), 0);
  EXPECT_TRUE(IsCaptureClientReply(Send(w.Hwnd(), WM_CAPTURE_ADD_CLIENT, 0, 0x0900A8C0)));
  // An unknown source is answered with 0 as well, so the reply does not tell whether anything was
  // disabled.
  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_ENABLE, 0, 42), 0);  // no such source: nothing
}

TEST(CaptureDlg, TheControllerFollowsTheMainProgramAndQuitNeedsANonZeroWord) {
  Window w(1);
  ASSERT_TRUE(w.created);
  EXPECT_EQ(w.dlg.ControllerWindow(), 0u);
  Recorder main("Tamrel");
  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_IDENTIFY, 0, main.Hwnd()), 0);
  EXPECT_EQ(w.dlg.ControllerWindow(), main.Hwnd());
  Recorder newer("Tamrel");
  // A ping carries the sender's window just as IDENTIFY does, and the latest one replaces the
  // controller.
  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_PING_PONG, 0, newer.Hwnd()), 0);
  EXPECT_EQ(w.dlg.ControllerWindow(), newer.Hwnd());

  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_QUIT, 0, 0), 0);  // ignored
  EXPECT_EQ(w.dlg.DeviceCount(), 1u);
  EXPECT_FALSE(platform::QuitReceived());
  EXPECT_EQ(platform::SendMessage(w.Hwnd(), WM_TAMREL_QUIT, 0x8153, 0), 0);
  EXPECT_EQ(w.dlg.DeviceCount(), 0u);
  // The devices are gone when the quit message returns, but the quit itself arrives later through
  // the loop.
  ASSERT_TRUE(RunUntil([&] { return platform::QuitReceived(); }));
  // Clears the flag so that a later test does not find this quit.
  platform::ResetQuitReceived();
}

TEST(CaptureDlg, AFailedSetUpNamesItsStep) {
  platform::uitest::Qt();
  ASSERT_TRUE(SetProductKey(kProductKey.c_str()));
  MakeMediaSource(6, "12. Screen Capture Device", Record(4, 2));
  MakeMediaSource(7, "40. Other Device", Record(9, 9));
  struct Case {
    int mediaSource;
    int sources;
    int step;
  };
  // Source 6 has a matching key, 0x00020004, but its kind makes no devices (819). Source 7 has key
  // 0x00090009, for which the factory returns null (814). Source 8 was never written (701).
  for (const Case c : {Case{6, 0, 819}, Case{7, 1, 814}, Case{8, 1, 701}}) {
    SCOPED_TRACE(c.mediaSource);
    CCaptureDlg dlg(c.mediaSource, 0);
    // Capturing c by reference holds because dlg ends in the same pass of the loop.
    dlg.SetPrototypeFactory([&c](DWORD key, int device, const std::string&, CaptureClientList* clients) {
      return key == 0x00020004 ? std::make_unique<FakeKind>(device, clients, c.sources) : nullptr;
    });
    EXPECT_EQ(dlg.SetUpSource(), c.step);
    EXPECT_EQ(dlg.DeviceCount(), 0u);
  }
}

// args: control window. A process that is not the main program sends the main program's
// commands, then a frame client's; exit 0 when the client's were answered.
TAMREL_CHILD(Stranger) {
  const HWND hwnd = static_cast<HWND>(std::stoul(args.at(0), nullptr, 16));
  const HWND own = platform::CreateWindow("Stranger", "stranger", platform::DefWindowProc);
  platform::SendMessage(hwnd, WM_TAMREL_IDENTIFY, 0, own);
  platform::SendMessage(hwnd, WM_TAMREL_ENABLE, 0, 0);
  // A stranger's command is answered with 0 just like an accepted one, so the parent has to check
  // that nothing changed. The exit codes 2 to 5 name the step that failed.
  if (platform::SendMessage(hwnd, WM_TAMREL_SET_PARAM, 9, 0) != 0) return 2;
  platform::SendMessage(hwnd, WM_TAMREL_QUIT, 1, 0);
  const DWORD id = static_cast<DWORD>(platform::SendMessage(hwnd, WM_CAPTURE_ADD_CLIENT, 0, 0x0A00A8C0));
  if (!IsCaptureClientReply(id)) return 3;
  const DWORD reply = static_cast<DWORD>(platform::SendMessage(hwnd, WM_CAPTURE_GET_FRAME, id, 0));
  // Either reply is right, depending on whether the first grab ended before the request was
  // answered.
  if (reply != kCaptureNoFrame && reply != id) return 4;
  return platform::SendMessage(hwnd, WM_CAPTURE_REMOVE_CLIENT, id, 0) == 0 ? 0 : 5;
}

TEST(CaptureDlg, OnlyTheMainProgramsProcessMayCommand) {
  Recorder main("Tamrel");
  Window w(1, main.Hwnd());  // the "CP:" window is this process's: no server link is open
  ASSERT_TRUE(w.created);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", w.Hwnd());
  auto child = tamrel::testing::SpawnChild("Stranger", {hex});
  int code = -1;
  // Polls with Wait(0) so that the loop keeps running: the child's SendMessage calls are answered
  // by this thread, and a blocking wait would leave both processes waiting for each other.
  ASSERT_TRUE(RunUntil([&] { return (code = child.Wait(0)) != -1; }, 60000));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(w.dlg.ControllerWindow(), main.Hwnd());  // its IDENTIFY was ignored
  EXPECT_TRUE(w.Device(0)->IsEnabled());
  EXPECT_EQ(w.dlg.DeviceCount(), 1u);
  EXPECT_FALSE(platform::QuitReceived());
  // Its frame client came and went as any other.
  ASSERT_TRUE(RunUntil([&] { return main.Of(WM_TAMREL_DELUSER.Get()).size() == 1; }));
  EXPECT_EQ(main.Of(WM_TAMREL_ADDUSER.Get()).size(), 1u);
}

TEST(CaptureDlg, TheFrameSizeWaitsForAFormatThatComesLateAndGivesZeroOnlyAfterTenSeconds) {
  Window w(2);
  ASSERT_TRUE(w.created);
  // Both sources lose their format once their threads have opened them.
  ASSERT_TRUE(RunUntil([&] { return w.Device(0)->FrameWidth() > 0 && w.Device(1)->FrameWidth() > 0; }));
  // Done only after both threads have set a format, since opening a device later would overwrite
  // the zeros.
  for (DWORD source : {0u, 1u}) w.Device(source)->SetFormat(0, 0, 4);
  // The device itself answers 0 at once; the waiting is done by the window.
  EXPECT_EQ(w.Device(0)->GetFrameSize(), 0u);

  // Source 0's first frame comes while its size is asked for; another client of the process
  // is answered in the meantime.
  ASSERT_TRUE(IsCaptureClientReply(Send(w.Hwnd(), WM_CAPTURE_ADD_CLIENT, 1, kClientTagMainProgram)));
  std::atomic<bool> answered{false};
  std::thread late([&] {
    // This call can be answered only while the main thread is waiting for the frame size below. If
    // that wait did not handle messages, the format would not be set in time and the size would be
    // 0.
    answered = Send(w.Hwnd(), WM_CAPTURE_CLIENT_COUNT, 0, 0) == 1u;
    w.Device(0)->SetFormat(16, 8, 4);
  });
  // 16 wide and 8 high gives 0x00080010.
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_FRAME_SIZE, 0, 0), (8u << 16) | 16u);
  late.join();
  EXPECT_TRUE(answered);

  // Source 1's never comes: 0, and not before the wait is over.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(Send(w.Hwnd(), WM_CAPTURE_FRAME_SIZE, 0, 1), 0u);
  // Only the lower bound is checked, as the time beyond it depends on the load of the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(CCaptureDlg::kFrameSizeWaitMs));
}

}  // namespace
