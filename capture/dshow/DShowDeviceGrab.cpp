// The owner's grab: the input switched when it must be, then one frame into the source's channel.
#include <algorithm>

#include "capture/dshow/DShowDeviceInternal.h"

using platform::BYTE;
using platform::DWORD;
using platform::FAILED;
using platform::SUCCEEDED;
using platform::LONG;
using platform::WORD;

// Hands the graph's frame to the source's WriteFrame, the rows packed first where the
// channel cannot take the graph's row step; remembers whether anything was written.
class CDShowDevice::ChannelWriter final : public CSampleWriter {
 public:
  ChannelWriter(CCaptureDevice& target, const FrameRowLayout& layout, std::vector<std::uint8_t>& packed)
      : m_target(target), m_layout(layout), m_packed(packed) {}

  LONG WriteFrame(const BYTE* data, DWORD length) override {
    m_called = true;
    if (m_layout.repack) {
      const std::size_t bytes = PackRows(m_layout, data, length, m_packed);
      m_result = m_target.WriteFrame(m_packed.data(), bytes);
    } else {
      m_result = m_target.WriteFrame(data, length);
    }
    return static_cast<LONG>(m_result);
  }

  // True when the frame went into the channel (a short one padded counts).
  bool Written() const { return m_called && (m_result == kWriteFrameDone || m_result == kWriteFrameShort); }

 private:
  CCaptureDevice& m_target;
  const FrameRowLayout& m_layout;
  std::vector<std::uint8_t>& m_packed;
  bool m_called = false;
  DWORD m_result = 0;
};

int CDShowDevice::GrabFrame(CCaptureDevice* source) {
  if (!source) return 0;
  if (m_mode != Mode::Owner) return 1;
  auto* target = dynamic_cast<CDShowDevice*>(source);
  if (!target || (target != this && target->m_owner != this)) return 1;
  GraphLock lock(*this);
  if (!lock) return 1;
  if (m_held) {
    // A settings dialog has the device: readers keep the last frame.
    target->TouchFrame();
    return 0;
  }
  if (!m_running || !target->m_running) return 1;
  const WORD input = target->m_inputNumber;
  if (input != 0 && !m_tree->WorkingSwitchers().empty() && m_tree->CurrentInputNumber() != input) {
    if (!SwitchTo(input)) return 1;
  }
  return Grab(*target);
}

// The switch, then the precapture frames let pass, then the rest of the settle time.
bool CDShowDevice::SwitchTo(WORD input) {
  if (m_tree->SelectInput(input, SettleWait::No) != 1) return false;
  if (!SkipPrecapture()) return false;
  return m_tree->SelectInput(input, SettleWait::Yes) == 1;
}

// Frame by frame, so that a stop or quit of the thread ends a long precapture.
bool CDShowDevice::SkipPrecapture() {
  const DWORD count = std::min(Parameters().precapture, kMaxPrecapture);
  for (DWORD i = 0; i < count; ++i) {
    if (QuitRequested()) return false;
    if (FAILED(m_graph->SkipFrames(1))) return false;
  }
  return true;
}

int CDShowDevice::Grab(CDShowDevice& source) {
  const std::optional<FrameRowLayout> layout = [this] {
    std::lock_guard<std::mutex> guard(m_layoutLock);
    return m_layout;
  }();
  if (!layout) return 1;
  ChannelWriter writer(source, *layout, m_packed);
  LONG written = 0;
  const platform::HRESULT hr = m_graph->GetFrame(writer, &written);
  // A sample cut to the grab buffer is not written: no new frame, so the source stays pending.
  return SUCCEEDED(hr) && writer.Written() ? 0 : 1;
}
