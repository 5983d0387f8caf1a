#include "motiondetect/ResponseKeys.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/ProductRegistry.h"
#include "platform/registry/Registry.h"
#include "response/ProfileKey.h"

namespace {

std::string ResponseRoot() {
  const char* product = GetProductKey();
  return product ? std::string(product) + "\\Response" : std::string();
}

std::string ResponsePath(int id) { return ResponseRoot() + "\\" + std::to_string(id); }

bool Taken(platform::DWORD wait) { return wait == platform::WAIT_OBJECT_0 || wait == platform::WAIT_ABANDONED_0; }

// A mutex taken for one scope and released on every way out.
class ScopedMutex {
 public:
  ScopedMutex(const std::string& name, platform::DWORD waitMs) {
    if (m_mutex.Create(name) != 0) return;
    m_owned = Taken(m_mutex.Wait(waitMs));
  }
  ~ScopedMutex() {
    if (m_owned) m_mutex.Release();
  }
  bool Owned() const { return m_owned; }

 private:
  platform::NamedMutex m_mutex;
  bool m_owned = false;
};

}  // namespace

std::string ResponseKeyMutexName(int id) { return std::string(kProfileMutexBase) + ":" + std::to_string(id); }

bool CResponseKey::Acquire(int id, bool create) {
  Close();
  if (id < 0 || GetProductKey() == nullptr) return false;
  if (m_mutex.Create(ResponseKeyMutexName(id)) != 0) return false;
  if (!Taken(m_mutex.Wait(kResponseMutexWaitMs))) {
    m_mutex.Close();
    return false;
  }
  m_owned = true;
  const std::string path = ResponsePath(id);
  const platform::LONG result =
      create ? m_key.Create(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, nullptr)
             : m_key.Open(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_ALL_ACCESS);
  if (result != 0) {
    Close();
    return false;
  }
  return true;
}

bool CResponseKey::Open(int id) { return Acquire(id, false); }
bool CResponseKey::Create(int id) { return Acquire(id, true); }

void CResponseKey::Close() {
  m_key.Close();
  if (m_owned) m_mutex.Release();
  m_owned = false;
  m_mutex.Close();
}

bool ReadResponseDescription(int id, std::string& description) {
  CResponseKey key;
  if (!key.Open(id)) return false;
  if (key.Key().QueryValueSize("_Description") == 0) return false;
  std::string text;
  if (key.Key().QueryString("_Description", text, nullptr) != 0) return false;
  // The page's edit shows at most what the response program writes.
  if (text.size() > 768) text.resize(768);
  description = text;
  return true;
}

namespace {

// Copies the values of an open source key into an open target key.
bool CopyValues(CRegKeyEntry& source, CRegKeyEntry& target) {
  std::vector<std::string> names;
  source.EnumValues(names);
  if (source.ValueStatus() != 0 && source.ValueStatus() != platform::ERROR_NO_MORE_ITEMS) return false;
  for (const std::string& name : names) {
    if (name.size() > 768) return false;
    platform::DWORD type = 0;
    platform::DWORD size = 0;
    if (source.QueryValue(name.c_str(), &type, nullptr, &size) != 0) return false;
    std::vector<std::uint8_t> data(size);
    if (source.QueryValue(name.c_str(), &type, data.data(), &size) != 0) return false;
    if (target.SetValue(name.c_str(), type, data.data(), size) != 0) return false;
  }
  return true;
}

// The largest id among the numeric subkeys of "%s\Response"; 0 when there are none.
std::int64_t LargestProfileId(CRegKeyEntry& root) {
  std::vector<std::string> names;
  root.EnumSubkeys(names);
  std::int64_t largest = 0;
  for (const std::string& name : names) {
    if (name.empty() || name.size() > 10 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    largest = std::max<std::int64_t>(largest, std::stoll(name));
  }
  return largest;
}

}  // namespace

bool CopyResponseProfile(int source, int target) {
  if (source < 0 || target < 0 || source == target) return false;
  // Both keys are held at once, the lower id first, so that two copies never wait on each other.
  CResponseKey first;
  CResponseKey second;
  const bool sourceFirst = source < target;
  if (sourceFirst) {
    if (!first.Open(source) || !second.Create(target)) return false;
  } else {
    if (!first.Create(target) || !second.Open(source)) return false;
  }
  return sourceFirst ? CopyValues(first.Key(), second.Key()) : CopyValues(second.Key(), first.Key());
}

int CreateResponseProfile() {
  const std::string root = ResponseRoot();
  if (root.empty()) return -1;
  int lastId = -1;
  int id = -1;
  {
    ScopedMutex counter(kResponseIdMutexName, kResponseMutexWaitMs);
    if (!counter.Owned()) return -1;
    CRegKeyEntry key;
    if (key.Create(platform::HKEY_LOCAL_MACHINE, root.c_str(), 0, platform::KEY_ALL_ACCESS, nullptr) != 0) return -1;
    platform::DWORD value = 0;
    if (key.QueryDword("LastID", &value, static_cast<platform::DWORD>(-1)) == 0) lastId = static_cast<int>(value);
    // A fresh install has no counter yet: no response profile has been made, so the first id is
    // 1. The counter never hands out the id of a profile key that is already there, so that a
    // counter that was lost or lags behind cannot make a new level overwrite another's response.
    platform::DWORD maxId = 0;
    if (key.QueryDword("MaxID", &maxId, 0) != 0) maxId = 0;
    const std::int64_t last = std::max<std::int64_t>({static_cast<std::int32_t>(maxId), 0, LargestProfileId(key)});
    if (last >= 0x7FFFFFFF) return -1;
    id = static_cast<int>(last) + 1;
    if (key.SetDword("MaxID", static_cast<platform::DWORD>(id)) != 0) return -1;
  }
  // A new level starts as a copy of the response profile the response program used last.
  if (lastId >= 0) CopyResponseProfile(lastId, id);
  CResponseKey created;
  if (!created.Create(id)) return -1;
  CRegKeyEntry& key = created.Key();
  if (key.SetDword("_Response Mask", static_cast<platform::DWORD>(-1)) != 0 ||
      key.SetString("_Owner", "Quorvex Motion Detector") != 0 || key.SetDword("E-mail Can Attach", 1) != 0) {
    return -1;
  }
  return id;
}

bool DeleteResponseProfile(int id) {
  if (id < 0 || GetProductKey() == nullptr) return false;
  ScopedMutex hold(ResponseKeyMutexName(id), kResponseMutexWaitMs);
  if (!hold.Owned()) return false;
  CRegKeyEntry parent;
  if (parent.Open(platform::HKEY_LOCAL_MACHINE, ResponseRoot().c_str(), platform::KEY_ALL_ACCESS) != 0) return true;
  parent.DeleteSubkeyTree(std::to_string(id).c_str());
  CRegKeyEntry probe;
  return probe.Open(platform::HKEY_LOCAL_MACHINE, ResponsePath(id).c_str(), platform::KEY_READ) != 0;
}
