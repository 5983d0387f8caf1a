#pragma once
// What the parts of CDShowDevice share: the bounded hold of the graph mutex.

#include <chrono>
#include <mutex>

#include "capture/dshow/DShowDevice.h"

class CDShowDevice::GraphLock {
 public:
  explicit GraphLock(const CDShowDevice& owner)
      : m_lock(owner.m_graphMutex, std::chrono::milliseconds(CDShowDevice::kGraphWaitMs)) {}
  explicit operator bool() const { return m_lock.owns_lock(); }

 private:
  std::unique_lock<std::timed_mutex> m_lock;
};
