#pragma once
// The system calls a V4L2 device makes, behind a seam so that a device of the tests' own can
// stand in for the kernel driver. SystemV4l2Io() is the real one.

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace platform {

class V4l2Io {
 public:
  virtual ~V4l2Io() = default;
  // open(2) of the node, non-blocking and close-on-exec: a descriptor that poll(2) reports
  // frames on, or -1 with errno set.
  virtual int Open(const std::string& path) = 0;
  virtual void Close(int fd) = 0;
  // ioctl(2): 0, or -1 with errno set (EINTR is retried by the caller).
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  // mmap(2) of a stream buffer, shared and writable: MAP_FAILED on failure.
  virtual void* Map(int fd, std::size_t length, off_t offset) = 0;
  virtual void Unmap(void* start, std::size_t length) = 0;
  // True for the real system calls (the converter then looks the node up itself).
  virtual bool IsSystem() const { return false; }
};

V4l2Io& SystemV4l2Io();

}  // namespace platform
