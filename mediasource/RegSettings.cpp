/*
 * Keeps one base path and turns each call into short-lived key operations below it. A table-driven
 * read goes from ReadFieldWithDefault through ReadValueAt into the member m_buffer, then into a
 * local scratch array, and reaches the caller's field only once type and length are settled.
 * Otherwise CopyFieldDefault fills the field. Because reads share m_buffer, two of them must not
 * run at once on one object.
 */
#include "mediasource/RegSettings.h"

#include <algorithm>
#include <cstring>

using namespace platform;

// Closes the key held so far before taking over the other's, and empties the source so that one
// handle is never closed twice. The self-check matters: without it Close would drop the very key
// being moved.
ScopedRegKey& ScopedRegKey::operator=(ScopedRegKey&& other) noexcept {
  if (this != &other) {
    Close();
    m_key = other.m_key;
    other.m_key = nullptr;
  }
  return *this;
}

void ScopedRegKey::Close() {
  if (m_key) RegCloseKey(m_key);
  m_key = nullptr;
}

namespace {

// The error code is dropped here: a missing key and a refused one both come back as a closed
// ScopedRegKey.
ScopedRegKey Open(HKEY parent, const std::string& path, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKey(parent, path.c_str(), access, &key) != ERROR_SUCCESS) return {};
  return ScopedRegKey(key);
}

ScopedRegKey Create(HKEY parent, const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKey(parent, path.c_str(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS) {
    return {};
  }
  return ScopedRegKey(key);
}

}  // namespace

CRegSettings::CRegSettings(std::string_view path) { SetBaseKey(path); }

bool CRegSettings::SetBaseKey(std::string_view path) {
  m_base = path.empty() ? std::string(kDefaultSettingsBase) : std::string(path);
  return static_cast<bool>(Open(HKEY_LOCAL_MACHINE, m_base, KEY_READ));
}

std::string CRegSettings::PathOf(std::string_view subpath) const {
  // No separator is inserted: base "Base" with "\Cam" gives "Base\Cam", while "Cam" would give
  // "BaseCam", a different key beside the base.
  std::string path = m_base;
  path += subpath;
  return path;
}

ScopedRegKey CRegSettings::OpenKey(std::string_view subpath) const {
  return Open(HKEY_LOCAL_MACHINE, PathOf(subpath), kSettingsKeyAccess);
}

ScopedRegKey CRegSettings::OpenSubKey(HKEY key, std::string_view name) const {
  if (!key) return {};
  return Open(key, std::string(name), kSettingsKeyAccess);
}

bool CRegSettings::KeyExists(HKEY key, std::string_view name) const {
  return key && static_cast<bool>(Open(key, std::string(name), KEY_READ));
}

bool CRegSettings::CreateKey(std::string_view subpath) const {
  return static_cast<bool>(Create(HKEY_LOCAL_MACHINE, PathOf(subpath)));
}

ScopedRegKey CRegSettings::CreateSubKey(HKEY key, std::string_view name) const {
  if (!key) return {};
  return Create(key, std::string(name));
}

bool CRegSettings::ReadValue(std::string_view name, std::span<BYTE> buffer, DWORD& type, std::size_t* copied) {
  return ReadValueAt({}, name, buffer, type, copied);
}

bool CRegSettings::ReadValueAt(std::string_view subpath, std::string_view name, std::span<BYTE> buffer,
                               DWORD& type, std::size_t* copied) {
  type = REG_SZ;
  if (copied) *copied = 0;
  const ScopedRegKey key = Open(HKEY_LOCAL_MACHINE, PathOf(subpath), KEY_QUERY_VALUE);
  // Goes in as the capacity of m_buffer and comes back as the stored length, which the copy below
  // relies on.
  DWORD size = static_cast<DWORD>(m_buffer.size());
  const std::string valueName(name);
  if (!key || RegQueryValue(key.Get(), valueName.c_str(), &type, m_buffer.data(), &size) != ERROR_SUCCESS) {
    m_buffer[0] = 0;
    if (!buffer.empty()) buffer[0] = 0;
    return false;
  }
  // A value longer than the caller's buffer is cut without failing: 300 stored bytes read into 256
  // give true and a copied count of 256.
  std::size_t count = std::min<std::size_t>(buffer.size(), size);
  if (type == REG_SZ) {
    // The search covers only the bytes that fit. Stored bytes "ab", zero, "zz" give a count of 3.
    // With no zero among them the count stays and the copy is unterminated, which
    // ReadFieldWithDefault handles for its fields.
    if (const void* zero = std::memchr(m_buffer.data(), 0, count)) {
      count = static_cast<std::size_t>(static_cast<const BYTE*>(zero) - m_buffer.data()) + 1;
    }
  }
  std::copy_n(m_buffer.data(), count, buffer.data());
  if (copied) *copied = count;
  return true;
}

bool CRegSettings::WriteValue(std::string_view name, std::span<const BYTE> data, DWORD type) {
  // Opens but never creates, so writing below a base path that does not exist yet returns false
  // until CreateKey has made it.
  const ScopedRegKey key = Open(HKEY_LOCAL_MACHINE, m_base, KEY_ALL_ACCESS);
  const std::string valueName(name);
  return key && RegSetValue(key.Get(), valueName.c_str(), type, data.data(), static_cast<DWORD>(data.size())) ==
                    ERROR_SUCCESS;
}

bool CRegSettings::EnumSubkey(HKEY key, DWORD index, std::string& name) {
  char found[kValueBufferSize];
  DWORD length = sizeof found;
  if (!key || RegEnumKey(key, index, found, &length) != ERROR_SUCCESS) return false;
  const std::string_view subkey(found, length);
  // The name is both filter and result, so a caller looping over indexes must set the filter again
  // before each call. An empty filter matches every subkey, since an empty text is found at
  // position 0.
  if (subkey.find(name) == std::string_view::npos) {
    name.clear();
  } else {
    name.assign(subkey);
  }
  return true;
}

void CopyFieldDefault(const RegFieldSpec& row, std::span<BYTE> field) {
  const std::size_t length = std::min<std::size_t>(row.length, field.size());
  for (std::size_t i = 0; i < length; ++i) {
    field[i] = row.defaultBytes[i];
    // The zero itself is copied before stopping. Nothing behind it is read from the default, so a
    // default text may be shorter than row.length.
    if (row.type == REG_SZ && field[i] == 0) return;
  }
}

FieldStatus CRegSettings::ReadFieldWithDefault(std::string_view keyPath, bool unnumbered, const RegFieldSpec& row,
                                               std::span<BYTE> field) {
  FieldStatus status = FieldStatus::Defaulted;
  // Leaves the field untouched. It also guarantees a length of at least 1 below, without which
  // length - 1 would wrap.
  if (field.empty() || row.length == 0) return status;
  if (!unnumbered) {
    DWORD type = REG_SZ;
    std::size_t copied = 0;
    // Read into a scratch copy so that a value of the wrong type never reaches the field.
    std::array<BYTE, kValueBufferSize> scratch{};
    const std::size_t length = std::min({std::size_t{row.length}, field.size(), scratch.size()});
    std::copy_n(field.data(), length, scratch.data());
    if (ReadValueAt(keyPath, row.name, std::span<BYTE>(scratch.data(), length), type, &copied)) {
      // A wrong type is remembered in the status but still falls through to the default at the
      // end, so the caller can tell it from a value that could not be read.
      status = type == row.type ? FieldStatus::Read : FieldStatus::WrongType;
    }
    if (status == FieldStatus::Read) {
      std::size_t used = length;
      if (row.type == REG_SZ) {
        // A text without its zero, or one that fills the whole field, is cut so that the field
        // stays terminated; the bytes behind the zero keep what the field held.
        used = copied;
        if (!std::memchr(scratch.data(), 0, copied)) {
          // For an 8-byte field, "abc" stored without its zero has copied 3, so the zero goes to
          // index 3 and 4 bytes are used. Ten characters arrive as 8, the zero replaces index 7
          // and 7 characters remain.
          const std::size_t end = std::min(copied, length - 1);
          scratch[end] = 0;
          used = end + 1;
        }
      } else {
        // A short record is padded with zeros, never left with stale bytes.
        std::fill(scratch.begin() + static_cast<std::ptrdiff_t>(copied),
                  scratch.begin() + static_cast<std::ptrdiff_t>(length), BYTE{0});
      }
      std::copy_n(scratch.data(), used, field.data());
      return status;
    }
  }
  CopyFieldDefault(row, field);
  return status;
}
