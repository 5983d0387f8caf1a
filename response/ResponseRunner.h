#pragma once
// CResponseRunner: the run mode of the response program. It takes requests (profile id, action
// mask), starts each action that may run on a worker thread of its own, counts the workers and
// says when the program may end: when no worker runs and no request waits.
//
// Every action can run in run mode; each request is judged by its own profile: an action runs
// when its bit is in the request's mask, the profile has its page ("_Response Mask"; the sound
// page always), it is active and its run gate passes (RunGate.h).
//
// Threads: every member is called on the user-interface thread, except that a worker calls the
// host's PostActionDone when it ends. Once the runner has decided to end (Finish), it refuses
// new requests, so a request is never taken by a runner that will not run it: the sender then
// runs it itself.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "platform/base/Win32.h"
#include "response/ResponseActionMask.h"
#include "response/ResponseProfile.h"

// One started action: the copies of the profile's values it works on.
struct ActionJob {
  int profileId = 0;
  ResponseAction action = ResponseAction::Sound;
  ResponseProfile profile;
};

// Runs one action to its end; called on the action's worker thread.
using ActionExecutor = std::function<void(const ActionJob& job)>;
// Seconds since 1970.
using RunClock = std::function<std::int64_t()>;
std::int64_t SystemSeconds();

class IRunnerHost {
 public:
  virtual ~IRunnerHost() = default;
  // Any thread: WM_RESP_ACTION_DONE(0, token) to the runner's window, for OnActionDone.
  virtual void PostActionDone(platform::DWORD token) = 0;
  // UI thread: OnPump() soon, from the message loop (a message the window posts itself).
  virtual void SchedulePump() = 0;
  // UI thread: OnIdleCheck() after delayMs, from the message loop.
  virtual void ScheduleIdleCheck(int delayMs) = 0;
  // UI thread, once: the runner has ended: close the instance mutex, then end the program.
  virtual void Finish() = 0;
};

class CResponseRunner {
 public:
  // The pause before an idle runner ends, for requests that are on their way.
  static constexpr int kIdleDelayMs = 100;

  CResponseRunner(IRunnerHost& host, ActionExecutor executor, RunClock clock = SystemSeconds);
  ~CResponseRunner();  // waits for the workers still running
  CResponseRunner(const CResponseRunner&) = delete;
  CResponseRunner& operator=(const CResponseRunner&) = delete;

  // Queues a request (a mask of 0 means all) and schedules its processing. False when the
  // runner has ended: the request is not taken.
  bool Accept(int profileId, ResponseActionMask mask);
  // Starts the actions of every queued request.
  void OnPump();
  // A worker has ended: it is joined and forgotten; the runner ends when nothing is left.
  void OnActionDone(platform::DWORD token);
  // The idle pause is over: the runner ends unless work came meanwhile.
  void OnIdleCheck();

  bool Ended() const { return m_ended; }
  std::size_t RunningWorkers() const { return m_workers.size(); }
  std::size_t QueuedRequests() const { return m_queue.size(); }

 private:
  struct Request {
    int profileId;
    ResponseActionMask mask;
  };

  void StartActions(const Request& request);
  platform::DWORD StartWorker(ActionJob job);
  bool Idle() const { return m_workers.empty() && m_queue.empty(); }
  void End();

  IRunnerHost& m_host;
  ActionExecutor m_executor;
  RunClock m_clock;
  std::deque<Request> m_queue;
  std::map<platform::DWORD, std::thread> m_workers;
  platform::DWORD m_nextToken = 1;
  bool m_pumpScheduled = false;
  bool m_ended = false;
};
