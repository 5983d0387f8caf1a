// The capture thread: runs on demand, the idle end, Stop, the bounded quit, dependents.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FakeCaptureDevice.h"
#include "TestSupport.h"
#include "capture/device/CaptureMessages.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"

namespace {

using capturetest::FakeCaptureDevice;
using capturetest::FakeControl;
using capturetest::MakeSourceKey;
using platform::DWORD;
using tamrel::testing::WaitUntil;

constexpr char kKey0[] = "Software\\CaptureTest\\MediaSource1\\Source0";
constexpr char kKey1[] = "Software\\CaptureTest\\MediaSource1\\Source1";
constexpr int kWait = 20000;

// An owner with its thread running and one registered client.
struct Running {
  explicit Running(int width = 8, int height = 4) : device(12, 0, Key(), &clients, width, height) {
    device.SetCaptureOwner(&device);
    control.devices.push_back(&device);
    device.SetControl(&control);
    started = device.StartThread();
    id = device.AddClient(kClientTagMainProgram);
  }
  ~Running() {
    device.Release();
    device.QuitThread(CCaptureDevice::kQuitWaitMs);
  }
  static const char* Key() {
    MakeSourceKey(kKey0);
    return kKey0;
  }
  bool WaitState(CaptureThreadState state) {
    return WaitUntil([&] { return device.ThreadState() == state; }, kWait);
  }
  // Asks until a reply with the client id comes.
  bool WaitForFrame() {
    return WaitUntil([&] { return IsCaptureClientReply(device.RequestFrame(id)); }, kWait);
  }

  CaptureClientList clients;
  FakeControl control;
  FakeCaptureDevice device;
  bool started = false;
  DWORD id = 0;
};

TEST(CaptureThread, TheFirstRequestStartsARunAndALaterOneFindsTheFrame) {
  Running r;
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.WaitState(CaptureThreadState::Waiting));
  EXPECT_EQ(r.device.opens, 1);
  EXPECT_EQ(r.device.RequestFrame(r.id + 1), kCaptureUnknownClient);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(r.device.ThreadState(), CaptureThreadState::Waiting);  // an unknown client starts nothing
  EXPECT_EQ(r.device.begins, 0);

  r.device.Hold();  // the grab waits, so the reply cannot find its frame yet
  EXPECT_EQ(r.device.RequestFrame(r.id), kCaptureNoFrame);
  r.device.Release();
  ASSERT_TRUE(r.WaitForFrame());
  EXPECT_EQ(r.device.begins, 1);
  EXPECT_GE(r.device.grabs, 1);

  // One SET_SIZE flags exactly one following reply; the quality flag likewise.
  r.device.SetClientSize(r.id, 200);
  EXPECT_EQ(r.device.RequestFrame(r.id), r.id | kCaptureFlagSizeChanged);
  EXPECT_EQ(r.device.RequestFrame(r.id), r.id);
  r.device.SetClientQuality(r.id, 50);
  r.device.SetClientSize(r.id, 100);
  EXPECT_EQ(r.device.RequestFrame(r.id), r.id | kCaptureFlagSizeChanged | kCaptureFlagQualityChanged);
  EXPECT_EQ(r.device.RequestFrame(r.id), r.id);

  // The frame is in the channel, as the grab wrote it.
  CFrameChannel reader(FrameChannelRole::Reader);
  ASSERT_TRUE(reader.Open(12, 0));
  std::vector<std::uint8_t> out(1024);
  DWORD stamp = 0;
  int width = 0, height = 0, rowBytes = 0;
  ASSERT_TRUE(reader.Read(out.data(), out.size(), stamp, width, height, rowBytes));
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 4);
  EXPECT_NE(out[0], 0);
}

TEST(CaptureThread, ARunEndsAfterTheIdleLimitWithoutRequests) {
  platform::TestClock clock(5000);
  Running r;
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.WaitForFrame());
  ASSERT_EQ(r.device.ThreadState(), CaptureThreadState::Running);
  clock.Advance(CCaptureDevice::kIdleLimitMs);  // not more than the limit yet
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(r.device.ThreadState(), CaptureThreadState::Running);
  clock.Advance(1);
  ASSERT_TRUE(r.WaitState(CaptureThreadState::Waiting));
  EXPECT_EQ(r.device.ends, 1);
  EXPECT_FALSE(r.device.HasFrame());
  const int grabs = r.device.grabs;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(r.device.grabs, grabs);  // no grabbing between runs
  // The next request after the pause starts a new run and first answers "no frame yet".
  r.device.Hold();  // the grab waits, so the reply cannot find its frame yet
  EXPECT_EQ(r.device.RequestFrame(r.id), kCaptureNoFrame);
  r.device.Release();
  ASSERT_TRUE(r.WaitForFrame());
  EXPECT_EQ(r.device.begins, 2);
}

TEST(CaptureThread, StopEndsTheRunAndLeavesNoEventSet) {
  Running r;
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.WaitState(CaptureThreadState::Waiting));
  // A stop while no run is on wakes the thread once, which then waits again without spinning.
  EXPECT_TRUE(r.device.Stop());
  ASSERT_TRUE(r.WaitState(CaptureThreadState::Waiting));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int ends = r.device.ends;
  EXPECT_LE(ends, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(r.device.ends, ends);

  ASSERT_TRUE(r.WaitForFrame());
  EXPECT_TRUE(r.device.Stop());
  EXPECT_FALSE(r.device.HasFrame());
  r.device.Hold();  // the grab waits, so the reply cannot find its frame yet
  EXPECT_EQ(r.device.RequestFrame(r.id), kCaptureNoFrame);  // the stop was taken back: a run starts
  r.device.Release();
  ASSERT_TRUE(r.WaitForFrame());
  EXPECT_EQ(r.control.Notified().back(), kDependentClearFrame);
}

TEST(CaptureThread, AFailedBeginStartsNoRunAndAFailedGrabIsRetriedEachPass) {
  Running r;
  ASSERT_TRUE(r.started);
  r.device.failBegin = true;
  EXPECT_EQ(r.device.RequestFrame(r.id), kCaptureNoFrame);
  ASSERT_TRUE(WaitUntil([&] { return r.device.begins >= 1 && r.device.ends >= 1; }, kWait));
  EXPECT_EQ(r.device.grabs, 0);
  r.device.failBegin = false;
  r.device.failGrab = true;
  EXPECT_EQ(r.device.RequestFrame(r.id), kCaptureNoFrame);
  ASSERT_TRUE(WaitUntil([&] { return r.device.grabs >= 3; }, kWait));
  // Passes stay paced while the source stays pending: no more than one grab per pass.
  const int before = r.device.grabs;
  std::this_thread::sleep_for(std::chrono::milliseconds(330));
  EXPECT_LE(r.device.grabs - before, 12);
  EXPECT_FALSE(r.device.HasFrame());
  r.device.failGrab = false;
  ASSERT_TRUE(r.WaitForFrame());
}

TEST(CaptureThread, BetweenRequestsARunWakesOnlyEveryIdlePassAndAQuietStreamIsCaughtUpBeforeAGrab) {
  Running r;
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.WaitForFrame());
  // No empty pass right behind a grab: the served request leaves nothing pending.
  const int idle = r.device.idleGrabs;
  const auto quiet = std::chrono::milliseconds(4 * CCaptureDevice::kIdlePassMs);
  std::this_thread::sleep_for(quiet);
  EXPECT_LE(r.device.idleGrabs - idle, 4 + 1);  // before: one every other pass of 33 ms
  EXPECT_GE(r.device.idleGrabs - idle, 1);      // the stream is still kept flowing

  // A request after a quiet stretch wakes the thread at once. The stream first drops what it
  // held since the last pass, then the grab follows; back-to-back requests need no drop.
  const int seen = r.device.idleGrabs;
  ASSERT_TRUE(WaitUntil([&] { return r.device.idleGrabs > seen; }, kWait));
  r.device.ClearCalls();
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * CCaptureDevice::kPassMs));  // quiet: over two passes
  const int grabs = r.device.grabs;
  r.device.RequestFrame(r.id);
  ASSERT_TRUE(WaitUntil([&] { return r.device.grabs > grabs; }, kWait));
  EXPECT_EQ(r.device.Calls(), "ig");
  // Requests that keep coming (a request made during a grab is served by it) find the stream
  // read a pass ago: no drop.
  r.device.ClearCalls();
  ASSERT_TRUE(WaitUntil([&] {
    r.device.RequestFrame(r.id);
    return r.device.grabs > grabs + 2;
  }, kWait));
  EXPECT_EQ(r.device.Calls().find('i'), std::string::npos) << r.device.Calls();
}

TEST(CaptureThread, QuitIsBoundedAndAThreadThatHangsIsReportedNotJoined) {
  Running r;
  ASSERT_TRUE(r.started);
  r.device.Hold();
  EXPECT_EQ(r.device.RequestFrame(r.id), kCaptureNoFrame);
  ASSERT_TRUE(WaitUntil([&] { return r.device.held >= 1; }, kWait));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(r.device.QuitThread(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(r.device.IsThreadRunning());
  r.device.Release();
  EXPECT_TRUE(r.device.QuitThread(kWait));
  EXPECT_FALSE(r.device.IsThreadRunning());
  EXPECT_EQ(r.device.ThreadState(), CaptureThreadState::Ended);
  EXPECT_EQ(r.device.closes, 1);
  EXPECT_EQ(r.device.RequestFrame(r.id), kCaptureStopped);
  EXPECT_TRUE(r.device.Stop());  // nothing to stop
}

TEST(CaptureThread, TheOwnerGrabsForItsDependentsWhichFollowItsState) {
  MakeSourceKey(kKey0);
  MakeSourceKey(kKey1);
  CaptureClientList clients;
  FakeControl control;
  FakeCaptureDevice owner(21, 0, kKey0, &clients);
  FakeCaptureDevice dependent(21, 1, kKey1, &clients, 6, 2);
  owner.SetCaptureOwner(&owner);
  dependent.SetCaptureOwner(&owner);
  control.devices = {&owner, &dependent};
  capturetest::ThreadGuard guard({&owner, &dependent});
  owner.SetControl(&control);
  dependent.SetControl(&control);
  ASSERT_TRUE(dependent.StartThread());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(dependent.opens, 0);  // waits for the owner's open
  ASSERT_TRUE(owner.StartThread());
  ASSERT_TRUE(WaitUntil([&] { return dependent.opens == 1; }, kWait));

  const DWORD id = dependent.AddClient(kClientTagMotionDetector);
  owner.Hold();  // the grab waits, so the reply cannot find its frame yet
  EXPECT_EQ(dependent.RequestFrame(id), kCaptureNoFrame);
  owner.Release();
  ASSERT_TRUE(WaitUntil([&] { return IsCaptureClientReply(dependent.RequestFrame(id)); }, kWait));
  EXPECT_FALSE(owner.HasFrame());  // only the dependent was asked for
  EXPECT_EQ(dependent.grabs, 0);   // a dependent never grabs
  CFrameChannel reader(FrameChannelRole::Reader);
  ASSERT_TRUE(reader.Open(21, 1));
  int width = 0, height = 0, rowBytes = 0;
  ASSERT_TRUE(reader.GetInfo(width, height, rowBytes));
  EXPECT_EQ(width, 6);

  // SET_PARAM 9 on the owner stops it and its dependents; the end of its run clears theirs.
  EXPECT_EQ(owner.SetParam(9, 0), 0);
  EXPECT_FALSE(dependent.HasFrame());
  const std::vector<int> notified = control.Notified();
  EXPECT_NE(std::find(notified.begin(), notified.end(), kDependentStop), notified.end());
  EXPECT_TRUE(dependent.QuitThread(kWait));
  EXPECT_TRUE(owner.QuitThread(kWait));
}

TEST(CaptureThread, ADependentWhoseOwnerNeverOpensStillQuits) {
  MakeSourceKey(kKey0);
  MakeSourceKey(kKey1);
  CaptureClientList clients;
  FakeCaptureDevice owner(21, 0, kKey0, &clients);
  FakeCaptureDevice dependent(21, 1, kKey1, &clients);
  owner.SetCaptureOwner(&owner);
  dependent.SetCaptureOwner(&owner);
  capturetest::ThreadGuard guard({&owner, &dependent});
  ASSERT_TRUE(dependent.StartThread());
  ASSERT_TRUE(WaitUntil([&] { return dependent.ThreadState() == CaptureThreadState::Opening; }, kWait));
  EXPECT_TRUE(dependent.QuitThread(CCaptureDevice::kQuitWaitMs));
  EXPECT_EQ(dependent.opens, 0);
  EXPECT_EQ(dependent.closes, 1);
}

// Posted messages of the calling thread's queue, taken until `count` came or time ran out.
std::vector<platform::MSG> TakePosted(std::size_t count) {
  std::vector<platform::MSG> taken;
  WaitUntil(
      [&] {
        platform::MSG msg;
        while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) taken.push_back(msg);
        return taken.size() >= count;
      },
      2000);
  return taken;
}

TEST(CaptureDeviceParams, ConfigureAndFormatChangesAreAnnounced) {
  MakeSourceKey(kKey0);
  const platform::HWND window = platform::CreateWindow("TestCapture", "capture", platform::DefWindowProc);
  ASSERT_NE(window, 0u);
  CaptureClientList clients;
  FakeControl control;
  control.controlWindow = window;
  control.controllerWindow = window;
  FakeCaptureDevice device(21, 0, kKey0, &clients);
  device.SetControl(&control);

  device.SetFormat(320, 240, 4);
  device.SetFormat(320, 240, 1);  // the same size
  device.SetFormat(0, 0, 4);      // no size
  std::vector<platform::MSG> posted = TakePosted(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, WM_TAMREL_UPDATE_PROFILE.Get());
  EXPECT_EQ(posted[0].wParam, 1u);
  EXPECT_EQ(posted[0].lParam, 21);

  EXPECT_EQ(device.SetParam(1, 0x30000), 0);  // nothing to configure: nothing posted
  EXPECT_EQ(device.lastDialog, 3);
  device.configureResult = 1;
  EXPECT_EQ(device.SetParam(10, 0x10000), 1);
  posted = TakePosted(2);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message, WM_TAMREL_SET_PARAM.Get());
  EXPECT_EQ(posted[0].wParam, 9u);
  EXPECT_EQ(posted[0].lParam, 0);
  EXPECT_EQ(posted[1].message, WM_TAMREL_UPDATE_PROFILE.Get());
  EXPECT_EQ(device.GetParam(3), 0);
  EXPECT_EQ(device.SetParam(77, 1), 0);

  // Title is read again on code 11.
  MakeSourceKey(kKey0, "Back yard");
  EXPECT_EQ(device.SetParam(11, 0), 0);
  EXPECT_EQ(device.Title(), "Back yard");
  platform::DestroyWindow(window);
}

}  // namespace
