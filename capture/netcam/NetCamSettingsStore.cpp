/*
 * Connects the settings dialog to the disk catalogue and to the camera's source key. The stored
 * choices are read when the dialog opens; after OK, StoreNetCamSettings writes the texts and the
 * picture size under one transaction, which is committed only if no attempted write failed.
 */
#include "capture/netcam/NetCamSettingsStore.h"

#include <algorithm>
#include <vector>

#include "capture/device/CaptureSourceKeys.h"
#include "capture/netcam/ProfileFile.h"
#include "common/InstallPaths.h"
#include "common/ProductRegistry.h"
#include "mediasource/PrivateStruct.h"
#include "platform/registry/Registry.h"

using platform::DWORD;
using platform::HKEY;

namespace {

// The size counts the terminating zero, as REG_SZ data should include it; an empty text is thus
// stored as one byte.
bool WriteText(HKEY key, const char* name, const std::string& text) {
  return platform::RegSetValue(key, name, platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.size() + 1)) == platform::ERROR_SUCCESS;
}

}  // namespace

std::string NetCamCataloguePath() {
  char installed[kProductStringMax] = {};
  ReadProductString(nullptr, "Installed Dir", ".", installed, sizeof installed);
  return InstallPaths::Join(installed[0] ? installed : ".", "programs\\netcams.ini");
}

NetCamCameraType LoadNetCamCameraType(std::uint32_t cameraType, std::uint32_t cameraSubtype) {
  ProfileFile catalogue;
  if (!catalogue.Load(NetCamCataloguePath())) return {};
  return LoadCameraType(catalogue, cameraType, cameraSubtype);
}

std::optional<NetCamStoredChoices> ReadNetCamStoredChoices(const std::string& sourceKeyPath) {
  HKEY key = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, sourceKeyPath.c_str(), platform::KEY_READ, &key) !=
      platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The reads follow the member order of NetCamStoredChoices, which this initialiser relies on.
  NetCamStoredChoices stored{ReadSourceText(key, "URISize"), ReadSourceText(key, "URIQuality"),
                             ReadSourceText(key, "URIGray")};
  platform::RegCloseKey(key);
  return stored;
}

bool StoreNetCamSettings(const std::string& sourceKeyPath, const NetCamSettings& settings) {
  HKEY key = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, sourceKeyPath.c_str(),
                           platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE, &key) != platform::ERROR_SUCCESS) {
    return false;
  }
  platform::RegTransaction transaction;
  // The first write that fails stops the chain, and `ok` then also keeps the record from being
  // touched.
  bool ok = WriteText(key, "URISize", settings.stored.uriSize) && WriteText(key, "URIQuality", settings.stored.uriQuality) &&
            WriteText(key, "URIGray", settings.stored.uriGray) && WriteText(key, "URI", settings.uri);
  // A size of -1 skips the record, so the texts are stored and the old picture size stays.
  if (ok && settings.width > 0 && settings.height > 0) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks for the length alone. A record that is absent, empty or above 64 KiB is
    // left as it is, and `ok` stays true, so the texts are still committed.
    if (platform::RegQueryValue(key, "PrivateStruct", &type, nullptr, &size) == platform::ERROR_SUCCESS && size > 0 &&
        size <= 64 * 1024) {
      std::vector<platform::BYTE> record(size);
      if (platform::RegQueryValue(key, "PrivateStruct", &type, record.data(), &size) == platform::ERROR_SUCCESS) {
        // A short record grows to hold the two fields; its other bytes stay as they were.
        if (record.size() < netcam_private::kHeight + 4) record.resize(kPrivateStructSize, 0);
        // Both fields lie inside the record by now: the height ends at byte 220, and a record of,
        // say, 100 bytes has been grown first. The value goes back under the type it was read
        // with.
        WriteLeU32(record, netcam_private::kWidth, static_cast<DWORD>(settings.width));
        WriteLeU32(record, netcam_private::kHeight, static_cast<DWORD>(settings.height));
        ok = platform::RegSetValue(key, "PrivateStruct", type, record.data(), static_cast<DWORD>(record.size())) ==
             platform::ERROR_SUCCESS;
      }
    }
  }
  if (ok) transaction.Commit();
  platform::RegCloseKey(key);
  return ok;
}
