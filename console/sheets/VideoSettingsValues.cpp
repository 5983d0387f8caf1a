/*
 * Moves one source's settings between the registry, a VideoSettingsValues and the running capture
 * process. LoadVideoSettings reads the stored values through a chain of fallbacks and asks the
 * capture window for two more; SaveVideoSettings goes the other way, registry first and messages
 * after. The helpers between them convert the stored forms, the "Window" text and "Period", to and
 * from what the sheet shows. No state is kept here: an empty nodeKey ends a load or save with
 * false, and a zero captureWindow skips the messages.
 */
#include "console/sheets/VideoSettingsValues.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/RegKeyTree.h"
#include "common/SuiteMessages.h"
#include "mediasource/CaptureDeviceText.h"
#include "platform/bus/Bus.h"

namespace {

constexpr std::size_t kMaxText = 767;

// Reads a long from `p`, advancing it; capped at the int range.
int ReadNumber(const char*& p, bool* found) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(p, &end, 10);
  *found = end != p;
  // Without digits strtoll leaves end at p, so p stays put and the later fields read as 0 too: "10
  // x 30" gives 10, 0, 0.
  p = end;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The DWORD, else the device's "CapDevice<n>" string read as a number, else the default.
platform::DWORD ReadSourceDword(CRegKeyTree& settings, const VideoSource& source, const char* name,
                                platform::DWORD defaultValue) {
  // Text without leading digits in the device's string counts as 0, not as the default; an absent
  // or empty string gives the default.
  platform::DWORD value = 0;
  if (settings.GetDword(source.nodeKey.c_str(), name, &value, 0) == platform::ERROR_SUCCESS) return value;
  const std::string device = "CapDevice" + std::to_string(source.captureDevice);
  std::string text;
  if (settings.GetString(device.c_str(), name, text, nullptr) == platform::ERROR_SUCCESS && !text.empty()) {
    return static_cast<platform::DWORD>(std::strtoul(text.c_str(), nullptr, 10));
  }
  return defaultValue;
}

void Notify(const VideoSource& source, platform::WPARAM code, platform::LPARAM value) {
  platform::SendNotifyMessage(source.captureWindow, WM_TAMREL_SET_PARAM, code, value);
}

// A DWORD above INT_MAX becomes INT_MAX instead of turning negative in the cast.
int AsInt(platform::DWORD value) { return static_cast<int>(std::min<platform::DWORD>(value, INT_MAX)); }

}  // namespace

ScreenWindow ParseWindowText(std::string_view text) {
  // The copy also supplies the terminating zero that strtoll needs and a string_view need not
  // have.
  const std::string cut(text.substr(0, std::min(text.size(), kMaxText)));
  const char* p = cut.c_str();
  ScreenWindow w;
  bool found = false;
  // The order must match FormatWindowText. Missing numbers become 0, not the struct's defaults:
  // "10 20 640 480" gives an output size of 0 x 0 with outputCapturedSize true.
  int* fields[] = {&w.left, &w.top, &w.width, &w.height, &w.outputWidth, &w.outputHeight};
  for (int* field : fields) *field = ReadNumber(p, &found);
  const int flag = ReadNumber(p, &found);
  w.outputCapturedSize = found ? flag != 0 : true;
  return w;
}

std::string FormatWindowText(const ScreenWindow& w) {
  return std::to_string(w.left) + " " + std::to_string(w.top) + " " + std::to_string(w.width) + " " +
         std::to_string(w.height) + " " + std::to_string(w.outputWidth) + " " + std::to_string(w.outputHeight) +
         " " + (w.outputCapturedSize ? "1" : "0");
}

int FrameRateFromPeriod(platform::DWORD period, int ceilingKbps) {
  // Adding 38 before dividing by 77 rounds to the nearest: a ceiling of 200 gives 238 / 77 = 3. A
  // period above 1000 divides to 0, which the clamp lifts to 1.
  const int rate = period == 0 ? (std::max(ceilingKbps, 0) + 38) / 77 : AsInt(1000 / period);
  return std::clamp(rate, 1, 30);
}

platform::DWORD PeriodFromFrameRate(int frameRate) {
  // Keeps zero out of the division below. Rates from 1 to 30 come back unchanged through
  // FrameRateFromPeriod, e.g. 30 is stored as 33 and 1000 / 33 is 30 again.
  if (frameRate <= 0) return 1000;
  return static_cast<platform::DWORD>(std::clamp(1000 / frameRate, 33, 1000));
}

void AdjustAspect(int width, int height, int& outputWidth, int& outputHeight, bool changeHeight) {
  // The ratios are compared by cross-multiplying in 64 bits, so int sizes cannot overflow and no
  // fraction is lost. With a capture of 320 x 240 and an output width of 640, the new height is
  // 640 * 240 / 320 = 480.
  const long long w = width, h = height, ow = outputWidth, oh = outputHeight;
  if (oh * w == ow * h) return;
  if (changeHeight) {
    if (w == 0) return;
    const long long value = ow * h / w;
    outputHeight = value < 2 ? 1 : static_cast<int>(std::min<long long>(value, INT_MAX));
  } else {
    if (h == 0) return;
    const long long value = oh * w / h;
    outputWidth = value < 2 ? 1 : static_cast<int>(std::min<long long>(value, INT_MAX));
  }
}

std::string DriverName(std::string_view captureDeviceText) {
  CaptureDeviceFields fields;
  if (ParseCaptureDevice(captureDeviceText, fields) != CaptureDeviceParse::Ok) return {};
  return CaptureDeviceTitle(fields);
}

std::vector<int> DriverSettingsEntries(platform::DWORD mask) {
  std::vector<int> entries;
  // Bits 0 and 31 are passed over: a mask of 7 yields 1 and 2.
  for (int bit = 1; bit <= 30; ++bit) {
    if (mask & (1u << bit)) entries.push_back(bit);
  }
  return entries;
}

bool LoadVideoSettings(CRegKeyTree& settings, const VideoSource& source, int ceilingKbps, VideoSettingsValues& v) {
  if (source.nodeKey.empty() || !settings.GetSubkey(source.nodeKey.c_str(), false)) return false;
  v.compression = AsInt(ReadSourceDword(settings, source, "Compression Rate", 65));
  v.outputBw = AsInt(ReadSourceDword(settings, source, "Output BW", 0));
  v.warningSound = AsInt(ReadSourceDword(settings, source, "Warning Sound", 0));
  v.maxViewingTime = AsInt(ReadSourceDword(settings, source, "Max Viewing Time", 30));
  v.fullFrame = AsInt(ReadSourceDword(settings, source, "Full Frame", 0));
  v.maxConnections = AsInt(ReadSourceDword(settings, source, "Max Connections", 5));
  // The ceiling matters only when "Period" is 0 or absent, since the default passed here is 0.
  v.frameRate = FrameRateFromPeriod(ReadSourceDword(settings, source, "Period", 0), ceilingKbps);
  // Without a capture window both fields keep what the caller had in them. Codes 4 and 3 are the
  // same ones SaveVideoSettings sends back.
  if (source.captureWindow) {
    v.precapture = static_cast<int>(platform::SendMessage(source.captureWindow, WM_TAMREL_GET_PARAM, 4, 0));
    v.switchingDelay = static_cast<int>(platform::SendMessage(source.captureWindow, WM_TAMREL_GET_PARAM, 3, 0));
  }
  if (source.screen) {
    v.window = ParseWindowText(settings.GetStringDefault(source.nodeKey.c_str(), "Window", kDefaultWindowText));
  }
  return true;
}

bool SaveVideoSettings(CRegKeyTree& settings, const VideoSource& source, VideoSettingsValues& v) {
  const char* key = source.nodeKey.c_str();
  if (source.nodeKey.empty() || !settings.GetSubkey(key, true)) return false;
  settings.SetDword(key, "Compression Rate", static_cast<platform::DWORD>(std::clamp(v.compression, 0, 100)));
  settings.SetDword(key, "Output BW", v.outputBw ? 1 : 0);
  settings.SetDword(key, "Warning Sound", v.warningSound ? 1 : 0);
  settings.SetDword(key, "Max Viewing Time", static_cast<platform::DWORD>(std::max(v.maxViewingTime, 0)));
  settings.SetDword(key, "Full Frame", v.fullFrame ? 1 : 0);
  settings.SetDword(key, "Max Connections", static_cast<platform::DWORD>(std::clamp(v.maxConnections, 1, 65535)));
  settings.SetDword(key, "Period", PeriodFromFrameRate(v.frameRate));
  // These two are clamped in v itself, so the caller sees the values that were sent; the limits
  // above apply only to what is stored.
  v.precapture = std::clamp(v.precapture, 0, kMaxPrecaptureFrames);
  v.switchingDelay = std::clamp(v.switchingDelay, 0, kMaxSwitchingDelayMs);
  if (source.screen) settings.SetString(key, "Window", FormatWindowText(v.window).c_str());
  if (source.captureWindow) {
    Notify(source, 4, v.precapture);
    Notify(source, 3, v.switchingDelay);
    if (source.screen) {
      Notify(source, 5, 0);
      // The capture process numbers its sources from 0.
      if (source.captureDevice > 10) Notify(source, 9, std::max(source.input - 1, 0));
    }
  }
  return true;
}

bool SendDriverDialog(const VideoSource& source, int code, int entry) {
  if (!source.captureWindow) return false;
  // The mask keeps the input in the low word, clear of the entry: input 2 with entry 3 and code 10
  // gives 1 | 3 << 16 = 0x30001.
  const platform::DWORD input = static_cast<platform::DWORD>(std::max(source.input - 1, 0)) & 0xFFFF;
  const platform::LPARAM value = code == 10 ? static_cast<platform::LPARAM>(input | (static_cast<platform::DWORD>(entry) << 16))
                                            : static_cast<platform::LPARAM>(input);
  // True means the message was accepted for the window, not that a dialog was shown or confirmed.
  return platform::SendNotifyMessage(source.captureWindow, WM_TAMREL_SET_PARAM, static_cast<platform::WPARAM>(code), value) != 0;
}
