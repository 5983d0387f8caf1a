#include "capture/vidcap/CaptureSourceSetup.h"

#include <vector>

#include "capture/device/CaptureSourceKeys.h"
#include "mediasource/CaptureDeviceText.h"
#include "platform/registry/Registry.h"

using platform::BYTE;
using platform::DWORD;
using platform::HKEY;

namespace {

class OpenKey {
 public:
  explicit OpenKey(const std::string& path) {
    if (path.empty() ||
        platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ, &m_key) != platform::ERROR_SUCCESS) {
      m_key = nullptr;
    }
  }
  ~OpenKey() {
    if (m_key) platform::RegCloseKey(m_key);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

bool ReadDeviceText(HKEY key, std::string& text) {
  char buffer[kCaptureDeviceValueMax + 1] = {};
  DWORD size = kCaptureDeviceValueMax;
  DWORD type = 0;
  if (platform::RegQueryValue(key, "CaptureDevice", &type, reinterpret_cast<BYTE*>(buffer), &size) != platform::ERROR_SUCCESS ||
      (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ)) {
    return false;
  }
  buffer[size < kCaptureDeviceValueMax ? size : kCaptureDeviceValueMax] = '\0';
  text = buffer;
  return true;
}

// At most the first 256 bytes of the record; a longer value is read whole and cut, so the
// record never holds bytes the store did not give.
bool ReadRecord(HKEY key, PrivateStructBytes& record) {
  std::vector<BYTE> bytes(kPrivateStructSize);
  DWORD size = static_cast<DWORD>(bytes.size());
  platform::LONG rc = platform::RegQueryValue(key, "PrivateStruct", nullptr, bytes.data(), &size);
  if (rc == platform::ERROR_MORE_DATA && size <= platform::kRegMaxValueDataSize) {
    bytes.resize(size);
    rc = platform::RegQueryValue(key, "PrivateStruct", nullptr, bytes.data(), &size);
  }
  if (rc != platform::ERROR_SUCCESS) return false;
  record = PrivateStructFromBytes(std::span<const BYTE>(bytes.data(), size < bytes.size() ? size : bytes.size()));
  return true;
}

}  // namespace

DWORD CaptureSourceSetup::ClassKey() const {
  const DWORD type = ReadLeU32(privateStruct, private_struct::kType);
  const DWORD subtype = ReadLeU32(privateStruct, private_struct::kSubtype);
  return ((subtype & 0xFFFF) << 16) | (type & 0xFFFF);
}

int ReadCaptureSource(int mediaSource, std::string_view directShowKind, CaptureSourceSetup& setup) {
  const OpenKey key(MediaSourceKeyPath(mediaSource));
  if (!key.Get()) return kSetUpNoMediaSource;
  std::string text;
  if (!ReadDeviceText(key.Get(), text)) return kSetUpNoCaptureDevice;
  CaptureDeviceFields fields;
  const CaptureDeviceParse parsed = ParseCaptureDevice(text, fields);
  if (parsed != CaptureDeviceParse::Ok) return static_cast<int>(parsed);
  setup.deviceNumber = fields.number;
  setup.kind = fields.kind;
  setup.detail = fields.detail;
  setup.titleText = CaptureDeviceTitle(fields);
  if (!ReadRecord(key.Get(), setup.privateStruct)) return kSetUpNoPrivateStruct;
  if (fields.kind == directShowKind) {
    NormalizePrivateStruct(&setup.privateStruct, kDShowPrivate.type, kDShowPrivate.subtype);
  } else if (PrivateStructVersion(setup.privateStruct) != kPrivateStructVersion) {
    return kSetUpOldRecord;
  }
  if (PrivateStructVersion(setup.privateStruct) != kPrivateStructVersion) return kSetUpBadVersion;
  if (ReadLeU32(setup.privateStruct, private_struct::kSize) != kPrivateStructSize) return kSetUpBadSize;
  return kSetUpDone;
}
