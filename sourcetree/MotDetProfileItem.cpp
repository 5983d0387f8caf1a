/*
 * Loads a motion-detection profile from its registry key into the node and writes its name back.
 * LoadFromRegistry opens the key and LoadFromKey reads value by value, so a missing or malformed
 * value leaves that member as it was instead of failing the load. The three response numbers are
 * resolved to display names through separate keys below "Response".
 */
#include "sourcetree/MotDetProfileItem.h"

#include <cmath>
#include <cstring>

#include "common/ProductRegistry.h"
#include "platform/registry/Registry.h"

namespace {

constexpr char kUnknownResponse[] = "[Unknown]";  // 2006
constexpr char kNoResponse[] = "None";            // 2044
constexpr char kNoneCreated[] = "None created";   // 2069
constexpr platform::DWORD kShortDescription = 256;
constexpr platform::DWORD kLongDescription = 768;

// A REG_SZ of at most `limit` bytes (its zero included) into text; false when it is missing,
// too long or not text.
bool ReadText(CRegKeyEntry& key, const char* name, platform::DWORD limit, std::string& text) {
  // The extra byte is not offered to the query, so the buffer ends in a zero even when the stored
  // text has none.
  std::vector<char> buffer(limit + 1, '\0');
  platform::DWORD type = 0;
  platform::DWORD size = limit;
  if (key.QueryValue(name, &type, buffer.data(), &size) != platform::ERROR_SUCCESS) return false;
  if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) return false;
  text.assign(buffer.data(), strnlen(buffer.data(), size));
  return true;
}

bool ReadDword(CRegKeyEntry& key, const char* name, int& out) {
  platform::DWORD value = 0;
  platform::DWORD type = 0;
  platform::DWORD size = sizeof value;
  // Only the size is checked, not the type. On failure out keeps its value, which is how defaults
  // survive.
  if (key.QueryValue(name, &type, &value, &size) != platform::ERROR_SUCCESS || size != sizeof value) return false;
  out = static_cast<int>(value);
  return true;
}

std::string ProductPath(const std::string& relative) {
  const char* product = GetProductKey();
  return std::string(product ? product : "") + "\\" + relative;
}

}  // namespace

CMotDetProfileItem::CMotDetProfileItem(const char* name, int image, int type, int id, CSourceNode* parent)
    : CInputNode(name, image, type, id, parent) {
  m_responses.fill(kUnknownResponse);
}

CMotDetProfileItem::~CMotDetProfileItem() = default;

int CMotDetProfileItem::GetSourceType() const {
  // The high 16 bits hold the device: 0x90001 gives 9, the screen. The initial -1 gives 0xFFFF and
  // so counts as video input.
  return ((static_cast<unsigned>(m_source) >> 16) & 0xFFFF) == 9 ? kNodeScreenCapture : kNodeVideoInput;
}

bool CMotDetProfileItem::Reload(CManagerDlg*) { return LoadFromRegistry(); }

std::string CMotDetProfileItem::KeyPath() const { return ProductPath("MotDet\\" + std::to_string(m_id)); }

bool CMotDetProfileItem::LoadFromRegistry() {
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, KeyPath().c_str(), platform::KEY_READ | platform::KEY_WRITE) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  return LoadFromKey(key);
}

bool CMotDetProfileItem::LoadFromKey(CRegKeyEntry& key) {
  if (!key.IsOpen()) return false;
  std::string text;
  if (ReadText(key, "Description", kShortDescription, text)) m_name = text;
  ReadDword(key, "Delay", m_delay);
  ReadDword(key, "Source", m_source);
  double sensitivity = 0;
  platform::DWORD type = 0;
  platform::DWORD size = sizeof sensitivity;
  if (key.QueryValue("Sensitivity", &type, &sensitivity, &size) == platform::ERROR_SUCCESS && size == sizeof sensitivity &&
      std::isfinite(sensitivity)) {
    // A stored 0.1 becomes (0.1 + 0.4) * 80 = 40, and -0.4 becomes 0; the cast drops any fraction.
    const double scaled = (sensitivity + 0.4) * 80.0;
    // Converting a double outside the int range is undefined, so such a value is ignored and the
    // old sensitivity stays.
    if (scaled > -2147483648.0 && scaled < 2147483648.0) m_sensitivity = static_cast<int>(scaled);
  }
  if (ReadText(key, "Description", kLongDescription, text)) m_name = text;
  for (int i = 1; i <= 3; ++i) {
    int response = 0;
    const std::string name = "Response_" + std::to_string(i);
    // Without the value the shown text stays, "[Unknown]" on a newly built node.
    if (!ReadDword(key, name.c_str(), response)) continue;
    std::string& shown = m_responses[static_cast<std::size_t>(i - 1)];
    // Set before the lookup, so a response whose key does not open or has no readable description
    // shows "None". A number of -1 shows "None created" without a lookup.
    shown = kNoResponse;
    if (response == -1) {
      shown = kNoneCreated;
      continue;
    }
    CRegKeyEntry responseKey;
    if (responseKey.Open(platform::HKEY_LOCAL_MACHINE, ProductPath("Response\\" + std::to_string(response)).c_str(),
                         platform::KEY_READ) != platform::ERROR_SUCCESS) {
      continue;
    }
    if (ReadText(responseKey, "_Description", kLongDescription, text)) shown = text;
  }
  return true;
}

bool CMotDetProfileItem::SaveName() {
  CRegKeyEntry key;
  if (key.Open(platform::HKEY_LOCAL_MACHINE, KeyPath().c_str(), platform::KEY_READ | platform::KEY_WRITE) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  return key.SetString("Description", m_name.c_str()) == platform::ERROR_SUCCESS;
}
