/*
 * Maps anonymous private memory with its pages populated during the call and reports a failed
 * mapping as null, for PixelAllocator's large buffers.
 */
#include "platform/imaging/PixelBuffer.h"

#include <sys/mman.h>

namespace platform::detail {

void* MapPresentPages(std::size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void UnmapPresentPages(void* pages, std::size_t bytes) {
  if (pages) ::munmap(pages, bytes);
}

}  // namespace platform::detail
