/*
 * Uses an eventfd counter as a flag: Set adds one, Clear reads the counter back to zero, and IsSet
 * polls with a zero timeout, which leaves the count untouched.
 */
#include "platform/video/VideoStopSignal.h"

#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

// Non-blocking, so that Clear on a signal that is not set returns at once instead of waiting for a
// Set.
VideoStopSignal::VideoStopSignal() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

VideoStopSignal::~VideoStopSignal() {
  if (m_fd >= 0) close(m_fd);
}

void VideoStopSignal::Set() {
  if (m_fd < 0) return;
  const std::uint64_t one = 1;
  // A full counter is still readable, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t n = write(m_fd, &one, sizeof one);
}

void VideoStopSignal::Clear() {
  if (m_fd < 0) return;
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = read(m_fd, &value, sizeof value);
}

bool VideoStopSignal::IsSet() const {
  if (m_fd < 0) return false;
  pollfd p{m_fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace platform
