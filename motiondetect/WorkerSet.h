#pragma once
// The short worker threads of one owner (an event recorder's sheet writer, clip watchers and
// pruners): started, counted and joined, so that the owner never frees what a worker still uses.

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CWorkerSet {
 public:
  CWorkerSet() = default;
  // Joins every worker.
  ~CWorkerSet() { JoinAll(); }
  CWorkerSet(const CWorkerSet&) = delete;
  CWorkerSet& operator=(const CWorkerSet&) = delete;

  // Any thread: runs `work` on a new thread named `name` (at most 15 characters). Workers that
  // have finished are joined first. False when no thread can be made (the work is not run).
  bool Start(const char* name, std::function<void()> work);
  // Workers still running.
  int Count() const;
  // Waits for every worker, including those started meanwhile. Never call it from a worker.
  void JoinAll();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<bool> done;  // guarded by m_mutex
  };
  void JoinFinishedLocked(std::list<std::thread>& finished);

  mutable std::mutex m_mutex;
  std::list<Worker> m_workers;
};
