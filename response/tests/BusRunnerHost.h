#pragma once
// A runner on the bus for multi-process tests: a top-level window that answers the probe and
// takes requests as the response dialog does in run mode, driven by a plain message loop with
// the idle pause as a loop time-out.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "platform/bus/Bus.h"
#include "response/ResponseRunner.h"
#include "common/InstanceProbe.h"
#include "common/SuiteMessages.h"
#include "response/RunnerHandover.h"

namespace tamrel::testing {

class BusRunnerHost : public IRunnerHost {
 public:
  BusRunnerHost(SingleInstance& instance, ActionExecutor executor)
      : m_instance(instance), m_runner(*this, std::move(executor)) {}

  // Creates the window, takes the first request and runs until the runner ends.
  void Run(int profileId, ResponseActionMask mask) {
    m_hwnd = platform::CreateWindow("QuorRespTest", "Tamrel Response",
                                    [this](platform::HWND, platform::UINT message, platform::WPARAM wParam,
                                           platform::LPARAM lParam) { return Handle(message, wParam, lParam); });
    m_runner.Accept(profileId, mask);
    while (!m_finished) {
      platform::DWORD timeout = 1000;
      if (m_idleAt) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*m_idleAt - Clock::now()).count();
        timeout = static_cast<platform::DWORD>(std::max<long long>(0, left));
      }
      platform::MsgWaitForDescriptors({}, timeout);
      platform::MSG msg;
      while (!m_finished && platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
      if (m_idleAt && Clock::now() >= *m_idleAt) {
        m_idleAt.reset();
        m_runner.OnIdleCheck();
      }
    }
    platform::DestroyWindow(m_hwnd);
  }

  void PostActionDone(platform::DWORD token) override {
    platform::PostMessage(m_hwnd, WM_RESP_ACTION_DONE, 0, static_cast<platform::LPARAM>(token));
  }
  void SchedulePump() override { platform::PostMessage(m_hwnd, WM_RESP_PUMP, 0, 0); }
  void ScheduleIdleCheck(int delayMs) override { m_idleAt = Clock::now() + std::chrono::milliseconds(delayMs); }
  void Finish() override {
    m_instance.Release();
    m_finished = true;
  }

 private:
  using Clock = std::chrono::steady_clock;

  platform::LRESULT Handle(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    if (message == WM_RESP_FINDOTHER) return m_runner.Ended() ? 0 : WM_RESP_FINDOTHER.Get();
    if (message == WM_RESP_STARTPROFILE) {
      return m_runner.Accept(static_cast<int>(wParam), static_cast<ResponseActionMask>(lParam)) ? kRequestTaken
                                                                                                : kRequestRefused;
    }
    if (message == WM_RESP_ACTION_DONE) m_runner.OnActionDone(static_cast<platform::DWORD>(lParam));
    if (message == WM_RESP_PUMP) m_runner.OnPump();
    return 0;
  }

  SingleInstance& m_instance;
  CResponseRunner m_runner;
  platform::HWND m_hwnd = 0;
  std::optional<Clock::time_point> m_idleAt;
  bool m_finished = false;
};

// An executor that leaves a file "<id>-<action>" in `folder` for each job; with a release file,
// only once that file exists (waiting at most 60 s).
inline ActionExecutor RecordingExecutor(const std::filesystem::path& folder, const std::string& releaseFile = {}) {
  return [folder, releaseFile](const ActionJob& job) {
    if (!releaseFile.empty()) WaitUntil([&] { return std::filesystem::exists(releaseFile); }, 60000);
    WriteFile(folder / (std::to_string(job.profileId) + "-" + std::to_string(static_cast<int>(job.action))),
              std::to_string(::getpid()));
  };
}

}  // namespace tamrel::testing
