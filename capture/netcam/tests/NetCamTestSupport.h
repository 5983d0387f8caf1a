/*
 * Builds the registry contents the network camera tests run on and reads back what the code under
 * test stored. Each helper takes a full key path, opens the key, does one thing and closes it
 * again, so no handle is left between calls. The setters go through CreateKey and make a missing
 * key on the way, while the readers only open, so looking at a key never creates it. Tests call
 * UseProductKey first, then MakeCamera, and change single values afterwards.
 */
#pragma once
// Store fixtures of the network camera tests: the product key, a media source and its camera
// keys with their values and NetCamSourcePrivate records.

#include <string>
#include <vector>

#include "common/ProductRegistry.h"
#include "mediasource/PrivateStruct.h"
#include "platform/registry/Registry.h"

namespace netcamtest {

inline constexpr char kProduct[] = "Software\\Quorvex, Inc.\\Tamrel\\1";
inline constexpr int kNetCamDevice = 31;

inline std::string MediaKey(int mediaSource = 1) { return std::string(kProduct) + "\\MediaSource" + std::to_string(mediaSource); }

// The caller owns the handle and must close it. An existing key is opened with its values intact,
// which lets tests add to a camera made earlier.
inline platform::HKEY CreateKey(const std::string& path) {
  platform::HKEY key = nullptr;
  platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr);
  return key;
}

inline void SetText(const std::string& path, const char* name, const std::string& text) {
  platform::HKEY key = CreateKey(path);
  // The size counts the terminating zero, which a REG_SZ value is expected to include.
  platform::RegSetValue(key, name, platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(text.c_str()),
                        static_cast<platform::DWORD>(text.size() + 1));
  platform::RegCloseKey(key);
}

inline void SetRaw(const std::string& path, const char* name, platform::DWORD type, const std::string& bytes) {
  platform::HKEY key = CreateKey(path);
  // The bytes go in exactly as given, with no zero added.
  platform::RegSetValue(key, name, type, reinterpret_cast<const platform::BYTE*>(bytes.data()),
                        static_cast<platform::DWORD>(bytes.size()));
  platform::RegCloseKey(key);
}

inline void SetDword(const std::string& path, const char* name, platform::DWORD value) {
  platform::HKEY key = CreateKey(path);
  platform::RegSetValue(key, name, platform::REG_DWORD, reinterpret_cast<const platform::BYTE*>(&value), sizeof value);
  platform::RegCloseKey(key);
}

inline void SetRecord(const std::string& path, const NetCamSourcePrivate& record) {
  const PrivateStructBytes bytes = record.Encode();
  platform::HKEY key = CreateKey(path);
  platform::RegSetValue(key, "PrivateStruct", platform::REG_BINARY, bytes.data(), static_cast<platform::DWORD>(bytes.size()));
  platform::RegCloseKey(key);
}

// The two marker texts keep a missing key apart from a missing value.
inline std::string GetText(const std::string& path, const char* name) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ, &key) != 0) return "<no key>";
  char buffer[4096] = {};
  // One byte is held back in the zeroed buffer, so the text ends in a zero even if the stored
  // value has none.
  platform::DWORD size = sizeof buffer - 1;
  platform::DWORD type = 0;
  const bool read = platform::RegQueryValue(key, name, &type, reinterpret_cast<platform::BYTE*>(buffer), &size) == 0;
  platform::RegCloseKey(key);
  return read ? std::string(buffer) : "<none>";
}

inline NetCamSourcePrivate ReadRecordOf(const std::string& path) {
  platform::HKEY key = nullptr;
  // Decode gets 256 bytes in any case; for a missing key they are all zero, so a test sees an
  // empty record and no error.
  std::vector<platform::BYTE> bytes(256);
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ, &key) == 0) {
    platform::DWORD size = 256, type = 0;
    platform::RegQueryValue(key, "PrivateStruct", &type, bytes.data(), &size);
    platform::RegCloseKey(key);
  }
  return NetCamSourcePrivate::Decode(bytes);
}

// A camera key with a record of the given host, port and picture size.
inline void MakeCamera(const std::string& path, const std::string& host, platform::DWORD port,
                       const std::string& uri = "/video", platform::DWORD kind = 1) {
  // Fields not set here keep the defaults of NetCamSourcePrivate. Type 1 with subtype 257 is the
  // pair the dialog test's catalogue describes.
  NetCamSourcePrivate record;
  record.kind = kind;
  record.cameraType = 1;
  record.cameraSubtype = 257;
  record.host = host;
  record.port = port;
  SetRecord(path, record);
  SetText(path, "URI", uri);
  SetText(path, "Title", "Camera");
}

inline void UseProductKey() { SetProductKey(kProduct); }

}  // namespace netcamtest
