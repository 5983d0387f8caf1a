#pragma once
// The storage of picture buffers. A picture of a big camera is hundreds of megabytes, and the
// first write into a fresh buffer takes a page fault per 4 KiB page: for an 8000 x 8000 picture
// that is 47,000 faults, which on a busy machine cost more than the decode or the copy that
// writes the buffer. Buffers of kPrefaultBytes and more are mapped with all their pages present
// in one call; smaller ones come from operator new. The sanitizer builds take every buffer from
// operator new, so that their checks see each one.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace platform {

namespace detail {
// Null when the system gives no such mapping.
void* MapPresentPages(std::size_t bytes);
void UnmapPresentPages(void* pages, std::size_t bytes);
}  // namespace detail

// GCC names a sanitizer with a macro, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAMREL_PIXELS_FROM_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TAMREL_PIXELS_FROM_NEW 1
#endif
#endif

template <typename T>
class PixelAllocator {
 public:
  using value_type = T;
#ifdef TAMREL_PIXELS_FROM_NEW
  static constexpr std::size_t kPrefaultBytes = static_cast<std::size_t>(-1);
#else
  static constexpr std::size_t kPrefaultBytes = std::size_t{8} << 20;
#endif

  PixelAllocator() noexcept = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kPrefaultBytes) return static_cast<T*>(::operator new(bytes));
    if (void* pages = detail::MapPresentPages(bytes)) return static_cast<T*>(pages);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kPrefaultBytes) {
      ::operator delete(p);
    } else {
      detail::UnmapPresentPages(p, bytes);
    }
  }

  template <typename U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

// The bytes of a picture.
using PixelBytes = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

}  // namespace platform
