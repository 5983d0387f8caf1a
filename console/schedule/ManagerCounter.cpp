#include "console/schedule/ManagerCounter.h"

#include <string>

#include "common/ProductRegistry.h"
#include "common/RegKeyEntry.h"
#include "platform/registry/Registry.h"

int AllocateManagerId(const char* counterName) {
  const char* product = GetProductKey();
  const std::string path = std::string(product ? product : "") + "\\Manager";
  CRegKeyEntry key;
  if (key.Create(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS) != platform::ERROR_SUCCESS) {
    return -1;
  }
  platform::DWORD last = 1;
  key.QueryDword(counterName, &last, 1);
  // A counter at its end (or a damaged value) gives no id rather than a negative one.
  if (last >= 0x7FFFFFFF) return -1;
  const platform::DWORD next = last + 1;
  if (key.SetDword(counterName, next) != platform::ERROR_SUCCESS) return -1;
  return static_cast<int>(next);
}
