/*
 * Forwards device calls straight to the operating system and keeps no state of its own, so errno
 * stays as the system call left it for the caller to read.
 */
#include "platform/video/V4l2Io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

class SystemIo final : public V4l2Io {
 public:
  int Open(const std::string& path) override { return open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
  void Close(int fd) override { close(fd); }
  int Ioctl(int fd, unsigned long request, void* arg) override { return ioctl(fd, request, arg); }
  void* Map(int fd, std::size_t length, off_t offset) override {
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  void Unmap(void* start, std::size_t length) override { munmap(start, length); }
  bool IsSystem() const override { return true; }
};

}  // namespace

V4l2Io& SystemV4l2Io() {
  // Built on the first call and alive until program exit, which lets devices keep a reference.
  static SystemIo io;
  return io;
}

}  // namespace platform
