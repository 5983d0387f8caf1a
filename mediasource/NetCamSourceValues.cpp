/*
 * Reads a network camera from its registry key in two layers. The binary record is decoded first,
 * then separate values replace its address and credentials where they are present and not empty or
 * zero. The helpers turn every failure into an empty or zero result, so a missing value and an
 * unusable one both leave the record's field alone.
 */
#include "mediasource/NetCamSourceValues.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

using platform::BYTE;
using platform::DWORD;
using platform::HKEY;

namespace {

// Longest values read: a record, and a text (far beyond any host name or credential).
constexpr DWORD kRecordMax = 64 * 1024;
constexpr DWORD kTextMax = 4096;

// Asks for the size first, then for the data. An absent, empty or over-long value gives no bytes,
// and the limit is checked before anything is allocated. The final resize fits the result to the
// size the second query reported.
std::vector<BYTE> ReadBytes(HKEY key, const char* name, DWORD& type, DWORD limit) {
  DWORD size = 0;
  if (platform::RegQueryValue(key, name, &type, nullptr, &size) != platform::ERROR_SUCCESS) return {};
  if (size == 0 || size > limit) return {};
  std::vector<BYTE> bytes(size);
  if (platform::RegQueryValue(key, name, &type, bytes.data(), &size) != platform::ERROR_SUCCESS) return {};
  bytes.resize(std::min<std::size_t>(size, bytes.size()));
  return bytes;
}

std::string ReadText(HKEY key, const char* name) {
  DWORD type = 0;
  const std::vector<BYTE> bytes = ReadBytes(key, name, type, kTextMax);
  if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) return {};
  // The text ends at the first zero byte, or at the end of the data if there is none.
  return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), BYTE{0}));
}

DWORD ReadDword(HKEY key, const char* name) {
  DWORD type = 0;
  const std::vector<BYTE> bytes = ReadBytes(key, name, type, sizeof(DWORD));
  // Zero stands for a missing or mistyped value, so a stored port of 0 cannot replace the record's
  // port.
  if (type != platform::REG_DWORD || bytes.size() != sizeof(DWORD)) return 0;
  return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16 |
         static_cast<DWORD>(bytes[3]) << 24;
}

}  // namespace

NetCamSourcePrivate ReadNetCamSource(HKEY sourceKey) {
  DWORD type = 0;
  NetCamSourcePrivate camera = NetCamSourcePrivate::Decode(ReadBytes(sourceKey, "PrivateStruct", type, kRecordMax));
  if (std::string host = ReadText(sourceKey, "Host"); !host.empty()) camera.host = std::move(host);
  if (const DWORD port = ReadDword(sourceKey, "Port"); port != 0) camera.port = port;
  if (std::string user = ReadText(sourceKey, "Username"); !user.empty()) camera.user = std::move(user);
  if (std::string password = ReadText(sourceKey, "Password"); !password.empty()) camera.password = std::move(password);
  return camera;
}
