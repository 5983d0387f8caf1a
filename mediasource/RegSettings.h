#pragma once
// CRegSettings: the media-source code's access to the settings store. It keeps one base path
// under HKEY_LOCAL_MACHINE (the configuration key) and offers key and value operations
// relative to it; subpath arguments begin with a backslash and are appended to the base path
// for the one call. Records are read through field tables (RegFieldSpec rows): a read that
// finds nothing usable puts the row's default into the record's field.
//
// No operation throws or shows anything: failures are the false, empty or closed results
// below. Every key an operation opens for itself is closed before it returns. One object is
// used by one thread at a time.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/Win32.h"
#include "platform/registry/Registry.h"

// An open key of the store, closed when this object goes (or on Close). Move-only.
class ScopedRegKey {
 public:
  ScopedRegKey() = default;
  explicit ScopedRegKey(platform::HKEY key) : m_key(key) {}
  ~ScopedRegKey() { Close(); }
  ScopedRegKey(ScopedRegKey&& other) noexcept : m_key(other.m_key) { other.m_key = nullptr; }
  ScopedRegKey& operator=(ScopedRegKey&& other) noexcept;
  ScopedRegKey(const ScopedRegKey&) = delete;
  ScopedRegKey& operator=(const ScopedRegKey&) = delete;

  platform::HKEY Get() const { return m_key; }
  explicit operator bool() const { return m_key != nullptr; }
  void Close();

 private:
  platform::HKEY m_key = nullptr;
};

// One row of a field table: the value's name, the registry type a read must find (REG_SZ or
// REG_BINARY), the length of the record's field in bytes (a string's terminating zero
// included) and the default put into the field when the value is missing or of another type.
// Rows keep their order: a record reader reads its fields row by row.
struct RegFieldSpec {
  const char* name;
  platform::DWORD type;
  platform::WORD length;
  const platform::BYTE* defaultBytes;  // `length` bytes; a string default ends at its zero
};

// Result of one field read: the value was read with the row's type (1), it had another type
// (0), or it could not be read (2). In the last two cases the field holds the row's default.
enum class FieldStatus : int { WrongType = 0, Read = 1, Defaulted = 2 };

// The default base path when none is given.
inline constexpr char kDefaultSettingsBase[] = "Software\\Quorvex, Inc.";

// Access rights of OpenKey and OpenSubKey: read, create subkeys and set values (0x2001F).
inline constexpr platform::REGSAM kSettingsKeyAccess =
    platform::KEY_READ | platform::KEY_CREATE_SUB_KEY | platform::KEY_SET_VALUE;

class CRegSettings {
 public:
  // Size of the value buffer: a value longer than this does not read.
  static constexpr std::size_t kValueBufferSize = 1280;

  // SetBaseKey(path); an empty path is the default.
  explicit CRegSettings(std::string_view path = {});
  virtual ~CRegSettings() = default;
  CRegSettings(const CRegSettings&) = delete;
  CRegSettings& operator=(const CRegSettings&) = delete;

  // Sets the base path (the default when empty) and keeps it whether or not the key exists:
  // true when the key opens for reading, false otherwise (a later CreateKey("") can create it).
  bool SetBaseKey(std::string_view path);
  const std::string& BaseKey() const { return m_base; }

  // The full path (relative to HKEY_LOCAL_MACHINE) of base + subpath.
  std::string PathOf(std::string_view subpath) const;

  // Opens base + subpath with kSettingsKeyAccess; closed when it does not open.
  ScopedRegKey OpenKey(std::string_view subpath) const;
  // Opens the subkey `name` of an open key with the same access; closed when it does not open.
  ScopedRegKey OpenSubKey(platform::HKEY key, std::string_view name) const;
  // True when the subkey opens for reading (it is closed again at once).
  bool KeyExists(platform::HKEY key, std::string_view name) const;
  // Creates or opens base + subpath (KEY_ALL_ACCESS) and closes it: true when it was created
  // or already existed.
  bool CreateKey(std::string_view subpath) const;
  // Creates or opens a subkey of an open key (KEY_ALL_ACCESS); closed on failure.
  ScopedRegKey CreateSubKey(platform::HKEY key, std::string_view name) const;

  // Reads a value of the base key into `buffer`: at most buffer.size() bytes and at most the
  // stored size; a REG_SZ copy stops after its terminating zero. `type` is REG_SZ before the
  // read and receives the stored type. True when read; false when the key or the value could
  // not be read or the value is longer than kValueBufferSize, and then the buffer holds an
  // empty string (when it has room for one). `copied` (may be null) receives the bytes copied.
  bool ReadValue(std::string_view name, std::span<platform::BYTE> buffer, platform::DWORD& type,
                 std::size_t* copied = nullptr);
  // ReadValue on base + subpath.
  bool ReadValueAt(std::string_view subpath, std::string_view name, std::span<platform::BYTE> buffer,
                   platform::DWORD& type, std::size_t* copied = nullptr);
  // Writes a value of the base key (opened with KEY_ALL_ACCESS); true on success.
  bool WriteValue(std::string_view name, std::span<const platform::BYTE> data, platform::DWORD type);

  // The subkey at `index` of an open key. False when there is none or enumeration fails.
  // Otherwise true, and `name`, which holds a text on entry, receives the subkey's name when
  // that name contains the text anywhere (case-sensitive), or is emptied when it does not.
  bool EnumSubkey(platform::HKEY key, platform::DWORD index, std::string& name);

  // The field-table read of one value. When `unnumbered` the record is not read and the field
  // takes the default (Defaulted). Otherwise the value named by the row is read from
  // base + keyPath into the field (at most row.length bytes, which must equal field.size()).
  // Wrong type or failed read: the row's default is copied into the field, a string default
  // up to and including its zero. A REG_SZ value always ends with a zero inside its field (a
  // longer one is cut); a REG_BINARY value shorter than the field is padded with zeros.
  FieldStatus ReadFieldWithDefault(std::string_view keyPath, bool unnumbered, const RegFieldSpec& row,
                                   std::span<platform::BYTE> field);

 private:
  std::string m_base;
  std::array<platform::BYTE, kValueBufferSize> m_buffer{};
};

// Copies a row's default into a field (a string default up to and including its zero).
void CopyFieldDefault(const RegFieldSpec& row, std::span<platform::BYTE> field);
