#pragma once
// Shared memory by name, with the lifetime of a Windows file mapping: the content lives while a
// live process holds a handle or a view; a name whose every holder has ended starts afresh,
// zero-filled.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/Win32.h"
#include "platform/kernel/ObjectTable.h"

namespace platform {

enum class ViewAccess { Read, ReadWrite };

// A view of a whole mapping, unmapped on destruction; it keeps the mapping's content alive even
// after every handle has closed. Movable. Writing through a Read view faults, as on Windows.
class MappedView {
 public:
  MappedView() = default;
  MappedView(MappedView&& other) noexcept;
  MappedView& operator=(MappedView&& other) noexcept;
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  ~MappedView() { Unmap(); }

  bool IsValid() const { return m_base != nullptr; }
  const std::uint8_t* Data() const { return static_cast<const std::uint8_t*>(m_base); }
  // Null for a Read view.
  std::uint8_t* WritableData() const {
    return m_access == ViewAccess::ReadWrite ? static_cast<std::uint8_t*>(m_base) : nullptr;
  }
  std::size_t Size() const { return m_size; }
  ViewAccess Access() const { return m_access; }
  void Unmap();

 private:
  friend class FileMapping;
  detail::ObjectRef m_object;
  void* m_base = nullptr;
  std::size_t m_size = 0;
  ViewAccess m_access = ViewAccess::Read;
};

class FileMapping {
 public:
  // Largest size Create accepts (1 GiB); an opener never trusts a larger one.
  static constexpr std::uint64_t kMaxSize = detail::kMaxMappingSize;

  FileMapping() = default;
  FileMapping(FileMapping&&) noexcept = default;
  FileMapping& operator=(FileMapping&&) noexcept = default;

  // Creates the zero-filled mapping `name` of `size` bytes (empty name: unnamed) or opens the
  // live one of that name, which keeps its own size (see Size()); AlreadyExisted() tells which.
  // The handle allows read-write views. ERROR_INVALID_PARAMETER for a size of 0 or above
  // kMaxSize, ERROR_NOT_ENOUGH_MEMORY when the space cannot be reserved, else as
  // NamedMutex::Create.
  LONG Create(std::string_view name, std::uint64_t size);
  // Opens the live mapping `name` for views of at most `access`; ERROR_FILE_NOT_FOUND when no
  // live process holds it. Size() is then the creator's size.
  LONG Open(std::string_view name, ViewAccess access);
  void Close() { m_object.Reset(); }
  bool IsValid() const { return static_cast<bool>(m_object); }
  bool AlreadyExisted() const { return m_existed; }
  // Bytes in the mapping; 0 for an empty handle.
  std::uint64_t Size() const { return m_object ? m_object->DataSize() : 0; }

  // Maps the whole mapping. An invalid view, with *error set when given, for an empty handle
  // (ERROR_INVALID_HANDLE), ReadWrite on a handle opened for Read (ERROR_ACCESS_DENIED) or no
  // address space (ERROR_NOT_ENOUGH_MEMORY).
  MappedView MapView(ViewAccess access, LONG* error = nullptr) const;

 private:
  detail::ObjectRef m_object;
  ViewAccess m_access = ViewAccess::ReadWrite;
  bool m_existed = false;
};

}  // namespace platform
