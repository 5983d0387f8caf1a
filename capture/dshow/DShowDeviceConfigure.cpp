// The settings dialogs of the card: the graph released while one is open, rebuilt after it.
#include "capture/device/CaptureControl.h"
#include "capture/dshow/DShowDeviceInternal.h"

using platform::DWORD;

namespace {

constexpr int kParamFormatDialog = 1;
constexpr int kParamSourceDialog = 2;
constexpr int kParamOwnerConfigure = 10;
constexpr int kNothingToConfigure = 2;
constexpr int kConfigured = 1;

}  // namespace

platform::LRESULT CDShowDevice::SetParam(int code, DWORD value) {
  if ((code == kParamFormatDialog || code == kParamSourceDialog) && (value >> 16) == 0) {
    const DWORD type = code == kParamFormatDialog ? kDialogFormat : kDialogSource;
    value |= type << 16;
  }
  return CCaptureDevice::SetParam(code, value);
}

int CDShowDevice::Configure(int dialogIndex) {
  if (m_mode == Mode::Dependent) {
    // The settings belong to the owner's graph. Through its SetParam, so that its run is
    // stopped afterwards and its flag keeps a second dialog out.
    if (m_owner) m_owner->SetParam(kParamOwnerConfigure, static_cast<DWORD>(dialogIndex) << 16);
    return kNothingToConfigure;
  }
  if (m_mode != Mode::Owner) return kNothingToConfigure;
  const std::string name = DialogDeviceName();
  if (!Suspend()) return kNothingToConfigure;

  PrivateStructFields p;
  {
    GraphLock lock(*this);
    p = Parameters();
  }
  SettingsDialogResult result;
  // The control window is hidden: the dialog stands on its own at (30, 30) of the screen.
  m_graph->ShowSettingsDialog(name, dialogIndex, nullptr, static_cast<platform::LONG>(p.width),
                              static_cast<platform::LONG>(p.height), static_cast<std::int64_t>(p.avgTimePerFrame),
                              &result);
  if (result.formatRead != 0) {
    GraphLock lock(*this);
    if (lock && m_private) {
      p = Parameters();
      p.width = result.width;
      p.height = result.height;
      p.avgTimePerFrame = result.AvgTimePerFrame;
      p.EncodeInto(*m_private);
      m_tree->SaveActive();
    }
  }
  Resume();
  return kConfigured;
}

std::string CDShowDevice::DialogDeviceName() const {
  GraphLock lock(*this);
  const MediaSourceRecord* record = lock && m_tree ? m_tree->Active().record : nullptr;
  if (!record) return m_friendlyName;
  const std::string text = record->CaptureDevice.Str();
  const std::size_t colon = text.find(':');
  return colon == std::string::npos ? m_friendlyName : text.substr(colon + 1);
}

// The held flag first, so that the capture thread leaves the graph alone, then the graph and
// the dependents really ended and closed: the dialog opens the device on its own.
bool CDShowDevice::Suspend() {
  {
    GraphLock lock(*this);
    if (!lock) return false;
    m_held = true;
    StopGraph();
    CloseGraph();
  }
  NotifyDependents(kDependentEnd);
  NotifyDependents(kDependentClose);
  return true;
}

// The graph built again with the format now stored; the dependents take it. The current run
// (if any) still grabs from nothing until it is stopped; the next run starts the new graph.
void CDShowDevice::Resume() {
  {
    GraphLock lock(*this);
    if (lock) OpenGraph();
  }
  NotifyDependents(kDependentOpen);
  GraphLock lock(*this);
  m_held = false;  // also without the lock: a held device would never grab again
}
