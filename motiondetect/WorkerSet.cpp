/*
 * Runs each piece of work on its own thread, listed with a shared flag that the thread sets under
 * m_mutex once the work returns. Start reaps flagged threads as it adds a new one, while JoinAll
 * waits for flagged and unflagged alike.
 */
#include "motiondetect/WorkerSet.h"

#include <pthread.h>

#include <system_error>

void CWorkerSet::JoinFinishedLocked(std::list<std::thread>& finished) {
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    if (*it->done) {
      finished.push_back(std::move(it->thread));
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
}

bool CWorkerSet::Start(const char* name, std::function<void()> work) {
  std::list<std::thread> finished;
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    JoinFinishedLocked(finished);
    auto done = std::make_shared<bool>(false);
    try {
      std::thread thread([this, done, name, work = std::move(work)] {
        ::pthread_setname_np(::pthread_self(), name);
        work();
        // Waits while Start holds m_mutex, so even instant work is listed before its flag is set.
        std::lock_guard<std::mutex> finish(m_mutex);
        *done = true;
      });
      m_workers.push_back(Worker{std::move(thread), done});
      started = true;
    } catch (const std::system_error&) {
      started = false;
    }
  }
  // A finished worker has only its return left: these joins are immediate.
  for (std::thread& thread : finished) thread.join();
  return started;
}

int CWorkerSet::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int running = 0;
  for (const Worker& worker : m_workers) running += *worker.done ? 0 : 1;
  return running;
}

void CWorkerSet::JoinAll() {
  for (;;) {
    std::list<Worker> workers;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Swapped out so the joins run unlocked: a worker needs m_mutex to finish, and joining under
      // it would deadlock.
      workers.swap(m_workers);
    }
    if (workers.empty()) return;
    for (Worker& worker : workers) worker.thread.join();
  }
}
