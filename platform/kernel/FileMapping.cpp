/*
 * Creates or opens named shared memory through the object table and maps it into the process. A
 * FileMapping is the handle, and MapView makes views that hold their own reference to the object,
 * so either may go first.
 */
#include "platform/kernel/FileMapping.h"

#include <utility>

#include <sys/mman.h>

namespace platform {

MappedView::MappedView(MappedView&& other) noexcept
    : m_object(std::move(other.m_object)), m_base(other.m_base), m_size(other.m_size), m_access(other.m_access) {
  // Emptied so that the source's destructor does not unmap memory that now belongs to this view.
  other.m_base = nullptr;
  other.m_size = 0;
}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
  if (this != &other) {
    // The old view must go before its address and size are overwritten.
    Unmap();
    m_object = std::move(other.m_object);
    m_base = std::exchange(other.m_base, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_access = other.m_access;
  }
  return *this;
}

// Clearing the fields makes a second call do nothing.
void MappedView::Unmap() {
  if (m_base) ::munmap(m_base, m_size);
  m_base = nullptr;
  m_size = 0;
  m_object.Reset();
}

LONG FileMapping::Create(std::string_view name, std::uint64_t size) {
  Close();
  if (size == 0 || size > kMaxSize) return ERROR_INVALID_PARAMETER;
  const auto result = detail::CreateObject(detail::ObjectKind::Mapping, name, size, nullptr);
  m_object = detail::ObjectRef(result.object);
  m_existed = result.existed;
  m_access = ViewAccess::ReadWrite;
  return result.error;
}

LONG FileMapping::Open(std::string_view name, ViewAccess access) {
  Close();
  const auto result = detail::OpenObject(detail::ObjectKind::Mapping, name);
  m_object = detail::ObjectRef(result.object);
  m_existed = result.existed;
  m_access = access;
  return result.error;
}

MappedView FileMapping::MapView(ViewAccess access, LONG* error) const {
  auto fail = [error](LONG code) {
    if (error) *error = code;
    return MappedView();
  };
  if (!m_object) return fail(ERROR_INVALID_HANDLE);
  // A view may ask for less than the handle allows, never more.
  if (access == ViewAccess::ReadWrite && m_access != ViewAccess::ReadWrite) return fail(ERROR_ACCESS_DENIED);
  const auto size = static_cast<std::size_t>(m_object->DataSize());
  const int prot = access == ViewAccess::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  // The offset skips the header page, so Data() starts at the content and the object's bookkeeping
  // stays outside the view.
  void* base = ::mmap(nullptr, size, prot, MAP_SHARED, m_object->Fd(), static_cast<off_t>(detail::kHeaderPage));
  // mmap reports failure with MAP_FAILED, which is not null.
  if (base == MAP_FAILED) return fail(ERROR_NOT_ENOUGH_MEMORY);
  MappedView view;
  view.m_object = m_object;
  view.m_base = base;
  view.m_size = size;
  view.m_access = access;
  if (error) *error = ERROR_SUCCESS;
  return view;
}

}  // namespace platform
