// The settings-dialog side of CDShowCapture: which dialogs a device offers, opening one, and
// the table of dialog names.

#include "mediasource/DShowCapture.h"

#include <array>
#include <atomic>

using platform::DWORD;
using platform::LONG;
using platform::VideoResult;

namespace {

// Resolves a display name to an opened device, works out from its controls, formats and inputs
// which dialogs it can back, and passes one to the installed dialog UI. Listing and opening both
// go by DialogMask, so a dialog that is not listed is not shown. Each such call opens its own
// device through FindCaptureFilter and lets it go on return. A dialog type serves as a bit
// position in the mask and, less one, as an index into the name table.
constexpr std::array<std::string_view, kSettingsDialogCount> kDialogNames = {
    "Video Format....", "Video Source....",  "Video Display....",      "Video Source...",
    "Video Format...",  "Video Display...",  "Video Crossbar...",      "Second Crossbar...",
    "TV Tuner...",      "Audio Capture Filter...", "Audio Capture Pin...", "TV Audio...",
    "Video Input...",
};

// A borrowed pointer: the atomic covers the swap only, so the installed object must outlive any
// ShowSettingsDialog call that is using it.
std::atomic<CSettingsDialogUi*> g_settingsDialogUi{nullptr};

}  // namespace

std::string_view CDShowCapture::DialogName(int type) {
  if (type < 1 || type > kSettingsDialogCount) return {};
  // Types count from 1, the table from 0: type 5 reads entry 4, "Video Format...".
  return kDialogNames[static_cast<std::size_t>(type - 1)];
}

void CDShowCapture::SetSettingsDialogUi(CSettingsDialogUi* ui) { g_settingsDialogUi.store(ui); }

CSettingsDialogUi* CDShowCapture::SettingsDialogUi() { return g_settingsDialogUi.load(); }

EnumEntry CDShowCapture::EnumDialogNames(int step) {
  if (step == 1) {
    m_dialogIterator = 0;
  } else if (step == 2 && m_dialogIterator >= 0) {
    // Accepted only during a walk, since -1 means none is open. After 1 gives entry 0, twelve
    // steps of 2 reach entry 12; the thirteenth gives End and closes the walk.
    ++m_dialogIterator;
  } else {
    m_dialogIterator = -1;
    return {EnumStatus::NotFound, {}};
  }
  if (m_dialogIterator >= kSettingsDialogCount) {
    m_dialogIterator = -1;
    return {EnumStatus::End, {}};
  }
  return {EnumStatus::Entry, std::string(kDialogNames[static_cast<std::size_t>(m_dialogIterator)])};
}

// The Video for Windows driver dialogs (types 1-3) have no counterpart here, so the listing
// always takes the second branch: the pages the device has something behind.
DWORD CDShowCapture::DialogMask(platform::VideoDevice& device) {
  DWORD mask = 0;
  if (!device.Controls().empty()) mask |= 1u << kDialogSource;
  if (!device.Formats().empty()) mask |= 1u << kDialogFormat;
  const std::vector<platform::VideoInput> inputs = device.Inputs();
  if (inputs.size() > 1) mask |= 1u << kDialogCrossbar;
  for (const platform::VideoInput& input : inputs) {
    // A tuner input counts only when the device also answers for its tuner index; one hit is
    // enough.
    if (input.type == platform::InputType::Tuner && device.Tuner(input.tuner)) {
      mask |= 1u << kDialogTuner;
      break;
    }
  }
  return mask;
}

DWORD CDShowCapture::GetSettingsDialogMask(std::string_view displayName) {
  auto device = FindCaptureFilter(displayName);
  return device ? DialogMask(*device) : 0;
}

std::vector<std::string> CDShowCapture::ListSettingsDialogs(std::string_view displayName) {
  const DWORD mask = GetSettingsDialogMask(displayName);
  std::vector<std::string> names;
  for (int type = 1; type <= kSettingsDialogCount; ++type)
    if ((mask & (1u << type)) != 0) names.emplace_back(DialogName(type));
  return names;
}

int CDShowCapture::ShowSettingsDialog(std::string_view displayName, int type, QWidget* parent, LONG width,
                                      LONG height, std::int64_t avgTimePerFrame, SettingsDialogResult* result) {
  // Cleared before any return, so formatRead stays 0 on every path that reads no format back.
  if (result != nullptr) *result = {};
  auto device = FindCaptureFilter(displayName);
  if (!device) return 1;

  // The dialogs start from the format the media source asks for; a size the device refuses
  // leaves its own, and a device that cannot take any format now (it streams elsewhere)
  // shows nothing.
  platform::StreamFormat wanted;
  wanted.width = width > 0 ? static_cast<std::uint32_t>(width) : 0;
  // A negative height is taken by its magnitude: 640 x -480 asks for 640 x 480. A zero on either
  // side skips SetFormat.
  wanted.height = height != 0 ? static_cast<std::uint32_t>(height < 0 ? -height : height) : 0;
  wanted.interval = platform::IntervalFromAvgTimePerFrame(avgTimePerFrame);
  if (wanted.width != 0 && wanted.height != 0) {
    const VideoResult set = device->SetFormat(wanted, nullptr);
    if (set != VideoResult::Ok && set != VideoResult::Refused) return 1;
  }

  CSettingsDialogUi* ui = SettingsDialogUi();
  const bool hasDialog = type == kDialogSource || type == kDialogFormat || type == kDialogCrossbar || type == kDialogTuner;
  // hasDialog is tested before the shift, so an arbitrary type from the caller never becomes a
  // shift count.
  if (ui == nullptr || !hasDialog || (DialogMask(*device) & (1u << type)) == 0) return 1;
  ui->Show(type, *device, parent);

  if (type == kDialogFormat && result != nullptr) {
    platform::StreamFormat now;
    if (device->GetFormat(now) == VideoResult::Ok && now.width > 0 && now.height > 0) {
      result->formatRead = 1;
      result->width = now.width;
      result->height = now.height;
      // Without a valid interval from the device the requested frame time is passed on, raised to
      // 0 if negative because the result field is unsigned.
      const std::int64_t avg = now.interval.Valid() ? platform::AvgTimePerFrameFromInterval(now.interval)
                                                    : std::max<std::int64_t>(avgTimePerFrame, 0);
      result->AvgTimePerFrame = static_cast<std::uint64_t>(avg);
    }
  }
  return 1;
}

int CDShowCapture::ShowSettingsDialogByName(std::string_view displayName, std::string_view selected, QWidget* parent,
                                            LONG width, LONG height, std::int64_t avgTimePerFrame,
                                            SettingsDialogResult* result) {
  if (selected.empty()) return 1;
  // Exact text keeps "Video Format...." (type 1) apart from "Video Format..." (type 5). Types 1 to
  // 3 still reach ShowSettingsDialog, which may set the format but shows no dialog for them.
  for (int type : {1, 2, 3, 4, 5, 7, 9}) {
    if (DialogName(type) == selected)
      return ShowSettingsDialog(displayName, type, parent, width, height, avgTimePerFrame, result);
  }
  return 1;
}
