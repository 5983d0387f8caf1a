/*
 * Turns what is stored for one capture device and video input into the values its stream is made
 * with. ReadWebcastSettings first fills in defaults from the installation's bandwidth figures,
 * then finds the source's node once and reads each setting through ReadSourceValue, which falls
 * back from the node to the device's key to the default. QualityFromCompression and
 * PeriodFromSetting then hold stored and default numbers to the same ranges.
 */
#include "frameprograms/WebcastSettings.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/InstallationSettings.h"
#include "common/RegKeyTree.h"
#include "mediasource/CaptureDeviceText.h"

using platform::DWORD;

namespace {

// The relay lies in the installation's programs folder.
constexpr int kSettingsLevelsUp = 1;

// The node of (device, video): the source "Source<video>" of the media source whose capture
// device is `device`; empty when there is none.
std::string SourceNode(CRegKeyTree& settings, int device, int video) {
  // A media source that matches the device but lacks the wanted input does not end the search; the
  // next one is tried. The first full match in enumeration order wins.
  std::vector<std::string> keys;
  settings.EnumSubkeys(nullptr, keys);
  for (const std::string& key : keys) {
    if (key.size() <= 11 || key.compare(0, 11, "MediaSource") != 0) continue;
    std::string text;
    if (settings.GetString(key.c_str(), "CaptureDevice", text, "") != platform::ERROR_SUCCESS) continue;
    CaptureDeviceFields fields;
    if (ParseCaptureDevice(text, fields) != CaptureDeviceParse::Ok || fields.number != device) continue;
    std::vector<std::string> sources;
    settings.EnumSubkeys(key.c_str(), sources);
    for (const std::string& source : sources) {
      if (source.size() > 6 && (source.compare(0, 6, "Source") == 0 || source.compare(0, 6, "source") == 0) &&
          std::strtol(source.c_str() + 6, nullptr, 10) == video) {
        return key + "\\" + source;
      }
    }
  }
  return {};
}

// The node's DWORD, else the device's "CapDevice<n>" string read as a number, else the default.
long long ReadSourceValue(CRegKeyTree& settings, const std::string& node, int device, const char* name,
                          long long defaultValue) {
  // A zero stored on the node counts as an answer, so it hides the device's string. An empty
  // device string counts as not stored, while one without leading digits reads as 0.
  DWORD value = 0;
  if (!node.empty() && settings.GetDword(node.c_str(), name, &value, 0) == platform::ERROR_SUCCESS) return value;
  const std::string capDevice = "CapDevice" + std::to_string(device);
  std::string text;
  if (settings.GetString(capDevice.c_str(), name, text, nullptr) == platform::ERROR_SUCCESS && !text.empty()) {
    return static_cast<long long>(std::strtoul(text.c_str(), nullptr, 10));
  }
  return defaultValue;
}

}  // namespace

int QualityFromCompression(long long compression) {
  // The inner clamp comes first so that the subtraction cannot overflow on an extreme value.
  // Compression 0 gives 100, held to 95; compression 100 gives 0, raised to 5.
  return static_cast<int>(std::clamp<long long>(100 - std::clamp<long long>(compression, 0, 100), 5, 95));
}

int PeriodFromSetting(long long period, int ceilingKbps) {
  // A ceiling of 128 gives 77000 / 128 = 601 ms; one of 2000 gives 38, raised to 66. A ceiling of
  // 0 or less divides by 1 and ends at 1000 ms.
  const long long ms = period > 0 ? period : 77000 / std::max(ceilingKbps, 1);
  return static_cast<int>(std::clamp<long long>(ms, kStreamMinPeriodMs, 1000));
}

WebcastSettings ReadWebcastSettings(int device, int video) {
  WebcastSettings s;
  CRegKeyTree settings(kSettingsLevelsUp, platform::KEY_READ);
  const std::string installDir = settings.HasRoot() ? settings.GetStringDefault("", "Installed Dir", "") : std::string();
  const int ceiling = installDir.empty() ? kDefaultCeilingKbps : InstallationSettings::BandwidthCeiling(installDir);
  const int starting = installDir.empty() ? kDefaultBudgetKbps : InstallationSettings::StartingBandwidth(installDir);
  // These must be set before the early return below, which hands them out as they are when there
  // is no settings root.
  s.periodMs = PeriodFromSetting(0, ceiling);
  s.form.quality = QualityFromCompression(kDefaultCompression);
  s.budgetKbps = std::min(starting, ceiling);
  if (!settings.HasRoot()) return s;
  const std::string node = SourceNode(settings, device, video);
  s.form.quality = QualityFromCompression(ReadSourceValue(settings, node, device, "Compression Rate", kDefaultCompression));
  s.form.grey = ReadSourceValue(settings, node, device, "Output BW", 0) != 0;
  s.form.fullFrame = ReadSourceValue(settings, node, device, "Full Frame", 0) != 0;
  s.periodMs = PeriodFromSetting(ReadSourceValue(settings, node, device, "Period", 0), ceiling);
  // Clamped while still a long long, so the cast to int cannot cut off a large stored number; 0
  // stays 0, meaning no limit.
  s.maxViewingMinutes = static_cast<int>(
      std::clamp<long long>(ReadSourceValue(settings, node, device, "Max Viewing Time", kDefaultMaxViewingMinutes), 0, 1000000));
  // Without an installation folder the budget set above stands, even though the node's other
  // settings were read.
  if (!installDir.empty()) s.budgetKbps = std::max(InstallationSettings::ViewersBudget(settings, installDir), 1);
  return s;
}
