/*
 * Turns queued requests into worker threads and ends the program once nothing is left to do.
 * Accept only queues; OnPump later drains the queue, and each action that passes its gate gets a
 * thread filed in m_workers under a token. The thread posts that token when its executor returns,
 * and OnActionDone joins and erases the entry. Queue and map stay on the user-interface thread, so
 * neither needs a lock.
 */
#include "response/ResponseRunner.h"

#include <ctime>

#include "response/RunGate.h"

using namespace platform;

std::int64_t SystemSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

CResponseRunner::CResponseRunner(IRunnerHost& host, ActionExecutor executor, RunClock clock)
    : m_host(host), m_executor(std::move(executor)), m_clock(std::move(clock)) {}

CResponseRunner::~CResponseRunner() {
  // Destroying a joinable std::thread terminates the process, and the workers still use m_executor
  // and m_host.
  for (auto& [token, worker] : m_workers) {
    if (worker.joinable()) worker.join();
  }
}

bool CResponseRunner::Accept(int profileId, ResponseActionMask mask) {
  if (m_ended) return false;
  m_queue.push_back(Request{profileId, mask == 0 ? kActionAll : mask});
  // One pump drains the whole queue, so a burst of requests schedules just one.
  if (!m_pumpScheduled) {
    m_pumpScheduled = true;
    m_host.SchedulePump();
  }
  return true;
}

void CResponseRunner::OnPump() {
  m_pumpScheduled = false;
  if (m_ended) return;
  while (!m_queue.empty()) {
    const Request request = m_queue.front();
    m_queue.pop_front();
    StartActions(request);
  }
  // With no worker started, no OnActionDone will come to end the runner, so the idle check has to.
  if (m_workers.empty()) m_host.ScheduleIdleCheck(kIdleDelayMs);
}

void CResponseRunner::StartActions(const Request& request) {
  for (ResponseAction action : kAllActions) {
    if ((request.mask & ActionBit(action)) == 0) continue;
    ActionJob job;
    job.profileId = request.profileId;
    job.action = action;
    if (PassRunGate(request.profileId, action, m_clock(), job.profile) == GateResult::Run) {
      StartWorker(std::move(job));
    }
  }
}

DWORD CResponseRunner::StartWorker(ActionJob job) {
  DWORD token = m_nextToken++;
  // Tokens 0 and -1 mean "nothing started" to the window's message.
  if (m_nextToken == 0xFFFFFFFFu) m_nextToken = 1;
  m_workers.emplace(token, std::thread([this, token, job = std::move(job)] {
                      m_executor(job);
                      m_host.PostActionDone(token);
                    }));
  return token;
}

void CResponseRunner::OnActionDone(DWORD token) {
  const auto it = m_workers.find(token);
  if (it == m_workers.end()) return;
  if (it->second.joinable()) it->second.join();
  m_workers.erase(it);
  if (Idle()) End();
}

void CResponseRunner::OnIdleCheck() {
  if (Idle()) End();
}

void CResponseRunner::End() {
  if (m_ended) return;
  m_ended = true;
  m_host.Finish();
}
